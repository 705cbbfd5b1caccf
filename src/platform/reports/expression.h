#pragma once
// Bracket expressions of memo texts: "Total: [SUM(<ds."VAL">, MasterData1)]".
#include "platform/rtl/variant.h"

#include <QString>

#include <memory>
#include <vector>

namespace reports {

struct Expr {
    enum class Kind { Number,
                      String,
                      Field,
                      Name,
                      Call,
                      Add,
                      Sub,
                      Mul,
                      Div,
                      Neg,
                      Page,
                      TotalPages,
                      Date,
                      Time,
                      Line };
    Kind kind = Kind::Number;
    double number = 0;
    QString text;   // string literal, data set name, variable or function name
    QString field;  // field name of a Field
    std::vector<std::unique_ptr<Expr>> args;
    // Filled by the engine when it binds the expression to the report.
    int dataSet = -1, fieldIndex = -1;
    bool usesTotalPages() const;
};

// A memo text split into literal runs and expressions.
struct MemoTemplate {
    struct Segment {
        QString literal;
        std::unique_ptr<Expr> expr;  // null for a literal segment
        QString source;              // the bracketed text, for messages
    };
    std::vector<Segment> segments;
    bool usesTotalPages = false;
    bool isSingleExpression() const { return segments.size() == 1 && segments[0].expr; }
};

// Raises EReportError "Error en la expresión "<text>" del objeto <name>: <why>".
MemoTemplate parseMemoText(const QString& text, const QString& objectName);
// One expression without brackets (group conditions).
std::unique_ptr<Expr> parseExpression(const QString& text, const QString& objectName);

class EvalContext {
public:
    virtual ~EvalContext() = default;
    virtual rtl::Variant field(const Expr& e) = 0;
    virtual rtl::Variant variable(const Expr& e) = 0;
    virtual rtl::Variant aggregate(const Expr& e) = 0;
    virtual int page() const = 0;
    virtual int totalPages() const = 0;
    virtual int line() const = 0;
    virtual rtl::Variant now() const = 0;  // a date-time
    virtual QString objectName() const = 0;
};

rtl::Variant evaluate(const Expr& e, EvalContext& ctx);

}  // namespace reports
