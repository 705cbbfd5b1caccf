#pragma once
// Filter expressions of a data set: comparisons (=, <>, <, >, <=, >=) of
// field names, numbers and 'text' literals, IS [NOT] NULL, AND, OR, NOT and
// parentheses, e.g. "COD_EMPR > 0 AND (IND_ACTI = 'A' OR IND_ACTI IS NULL)".
#include "platform/rtl/variant.h"

#include <QString>

#include <functional>
#include <memory>

namespace db {

class FilterExpr {
public:
    // Field values by name; unknown names raise inside the resolver.
    using Resolver = std::function<rtl::Variant(const QString& fieldName)>;
    // Raises rtl::EDatabaseError naming the position of a syntax error.
    static std::shared_ptr<FilterExpr> parse(const QString& text);
    virtual ~FilterExpr() = default;
    virtual bool evaluate(const Resolver& r, bool caseInsensitive) const = 0;
    // Each field name the expression reads (checked when the filter is set).
    virtual void fieldNames(std::vector<QString>& out) const = 0;
};

}  // namespace db
