#pragma once
// What the query button reads from its data set's statement, and the field
// catalogue it offers the dialog.
#include "qbe/catalogue.h"

#include <QStringList>

namespace qbe {

struct StatementAnalysis {
    QString tabEmpr;       // GStTabEmpr: alias of the first table, else its name
    bool join = false;     // FExJoin: the FROM part lists several tables
    bool alias = false;    // FExAlias: the first table has an alias
    bool nmContr = false;  // FBoNmContr: the FROM part names NM_CONTR
    bool biEmple = false;  // FBoBiEmple: the FROM part names BI_EMPLE
    QStringList campos;    // FCampos: select items of a joined statement, in order
    QString fromPart;      // from the first FROM up to its first WHERE

    friend bool operator==(const StatementAnalysis&, const StatementAnalysis&) = default;
};

StatementAnalysis analyzeStatement(const QString& sql);

enum class FieldKind { Data,
                       Calculated,
                       Lookup };

// What the catalogue needs of one data set field.
struct FieldInfo {
    QString name;
    QString displayLabel;
    FieldType type = FieldType::String;
    bool visible = true;
    FieldKind kind = FieldKind::Data;
};

struct CatalogueOptions {
    bool auditor = false;  // offer ACT_USUA, ACT_HORA, ACT_ESTA
};

// Builds the catalogue for the data set's fields, in field order. CAS_CONT is
// added to or removed from `excluded` according to its visibility; the
// criteria of `previous` are kept for columns of the same name.
Catalogue buildCatalogue(const QList<FieldInfo>& fields, const StatementAnalysis& analysis,
                         const Catalogue& previous, QStringList& excluded, const CatalogueOptions& options);

// The name under which a column's criterion is remembered: upper case,
// trimmed, without its table qualifier.
QString criterionKey(const QString& columnReference);

}  // namespace qbe
