#pragma once
// The field catalogue of query by example and the rows of its criteria grid,
// as plain data: the dialog shows them, the translator reads them.
#include <QList>
#include <QString>

namespace qbe {

// One column offered to the user.
struct TArCampos {
    QString lStNombCampo;  // column reference as written in SQL
    QString lStDescCampo;  // caption shown to the user
    QString lStTipoCampo;  // "S" text, "D" date, "M" long text, "I" anything else
    QString lStValoCampo;  // criterion last typed for the column

    friend bool operator==(const TArCampos&, const TArCampos&) = default;
};
using Catalogue = QList<TArCampos>;

// One data row of the criteria grid (the title row is not kept): the four
// columns "DESCRIPCION", "EXPRESION QBE", "TIPO", "CAMPO".
struct CriteriaRow {
    QString descripcion;
    QString expresion;
    QString tipo;
    QString campo;

    friend bool operator==(const CriteriaRow&, const CriteriaRow&) = default;
};
using CriteriaRows = QList<CriteriaRow>;

// Data type of a data set column, one value per wire::FieldType.
enum class FieldType { String,
                       FixedChar,
                       Memo,
                       SmallInt,
                       Integer,
                       LargeInt,
                       Float,
                       Currency,
                       Boolean,
                       DateTime,
                       Date,
                       Blob };

// Type letter of a column: "S" for fixed or variable character columns, "D"
// for dates and date-times, "M" for memos, "I" for every other type.
QString tipoCampo(FieldType type);

// The grid rows the dialog shows for a catalogue: an empty date criterion
// shows the date mask.
CriteriaRows criteriaRowsFor(const Catalogue& catalogue, const QString& dateMask);

}  // namespace qbe
