/*
 * Gives a column its type letter and turns the field catalogue into criteria grid rows, one row
 * for each entry and in catalogue order.
 */
#include "qbe/catalogue.h"

namespace qbe {

QString tipoCampo(FieldType type) {
    switch (type) {
        case FieldType::String:
        case FieldType::FixedChar:
            return QStringLiteral("S");
        case FieldType::Date:
        case FieldType::DateTime:
            return QStringLiteral("D");
        case FieldType::Memo:
            return QStringLiteral("M");
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Float:
        case FieldType::Currency:
        case FieldType::Boolean:
        case FieldType::Blob:
            break;
    }
    return QStringLiteral("I");
}

CriteriaRows criteriaRowsFor(const Catalogue& catalogue, const QString& dateMask) {
    CriteriaRows rows;
    rows.reserve(catalogue.size());
    for (const TArCampos& c : catalogue) {
        QString criterion = c.lStValoCampo;
        // A date entry without a criterion takes the mask: with dd/mm/yyyy an untouched date row
        // reads dd/mm/yyyy, while a stored 15/03/2024 is kept.
        if (c.lStTipoCampo == QLatin1String("D") && criterion.isEmpty())
            criterion = dateMask;
        rows.append({c.lStDescCampo, criterion, c.lStTipoCampo, c.lStNombCampo});
    }
    return rows;
}

}  // namespace qbe
