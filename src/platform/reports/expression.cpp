/*
 * Parses the bracket expressions of memo texts into Expr trees and computes their values.
 * parseMemoText cuts a text into literal runs and bracketed parts and gives each bracketed part to
 * a Parser, a recursive descent parser whose methods follow operator precedence; parseExpression
 * does the same for one expression without brackets. Syntax errors travel as ParseError and leave
 * as EReportError, which names the object. evaluate then walks a finished tree and asks the
 * EvalContext for whatever depends on the report, such as fields, variables, aggregates and page
 * numbers.
 */
#include "expression.h"

#include "definition.h"

#include <cmath>

namespace reports {

bool Expr::usesTotalPages() const {
    if (kind == Kind::TotalPages) return true;
    for (auto& a : args)
        if (a->usesTotalPages()) return true;
    return false;
}

namespace {

// Carries only the reason. Both functions that run a Parser catch it and add the expression text
// and the object name through exprError.
struct ParseError {
    QString why;
};

// Keeps a reference to the text, not a copy, so the string must outlive the parser. Each parse
// method starts at pos_ and leaves it just after what it consumed. The caller owns the returned
// nodes, and a throw frees the partial tree.
class Parser {
public:
    explicit Parser(const QString& s) : s_(s) {}

    std::unique_ptr<Expr> parseAll() {
        auto e = parseSum();
        skipWs();
        // A valid start is not enough: "1 2" parses as 1 and stops here, with "2" reported as left
        // over.
        if (pos_ < s_.size()) fail(QStringLiteral("sobra \"%1\"").arg(s_.mid(pos_)));
        return e;
    }

private:
    [[noreturn]] void fail(const QString& why) { throw ParseError{why}; }
    void skipWs() {
        while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
    }
    // Blanks are skipped even when the character does not match, so after a false result pos_ is
    // on the next non-blank character, which is where expect quotes the text from.
    bool eat(QChar c) {
        skipWs();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void expect(QChar c) {
        if (!eat(c)) fail(pos_ < s_.size() ? QStringLiteral("se esperaba '%1' y se encontró \"%2\"").arg(c).arg(s_.mid(pos_))
                                           : QStringLiteral("se esperaba '%1' al final").arg(c));
    }
    static std::unique_ptr<Expr> binary(Expr::Kind k, std::unique_ptr<Expr> a, std::unique_ptr<Expr> b) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }
    // Loops instead of recursing on the right side, which makes the operators left associative:
    // "10-4-3" becomes (10-4)-3 = 3. The operands come from parseProduct, so "2+3*4" gives 14.
    std::unique_ptr<Expr> parseSum() {
        auto left = parseProduct();
        for (;;) {
            if (eat('+')) left = binary(Expr::Kind::Add, std::move(left), parseProduct());
            else if (eat('-'))
                left = binary(Expr::Kind::Sub, std::move(left), parseProduct());
            else
                return left;
        }
    }
    std::unique_ptr<Expr> parseProduct() {
        auto left = parseUnary();
        for (;;) {
            if (eat('*')) left = binary(Expr::Kind::Mul, std::move(left), parseUnary());
            else if (eat('/'))
                left = binary(Expr::Kind::Div, std::move(left), parseUnary());
            else
                return left;
        }
    }
    // The sign binds tighter than * and /, and it nests: "--2" becomes two Neg nodes around 2.
    std::unique_ptr<Expr> parseUnary() {
        if (eat('-')) {
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::Neg;
            e->args.push_back(parseUnary());
            return e;
        }
        return parsePrimary();
    }
    // Returns an empty string, without an error, when no name starts here; callers must check. One
    // trailing '#' belongs to the name, which is how PAGE# and LINE# stay one word.
    QString ident() {
        skipWs();
        int start = pos_;
        if (pos_ < s_.size() && (s_[pos_].isLetter() || s_[pos_] == '_')) {
            ++pos_;
            while (pos_ < s_.size() && (s_[pos_].isLetterOrNumber() || s_[pos_] == '_')) ++pos_;
            if (pos_ < s_.size() && s_[pos_] == '#') ++pos_;
        }
        return s_.mid(start, pos_ - start);
    }
    QString quotedName() {
        skipWs();
        if (pos_ >= s_.size() || s_[pos_] != '"') fail("se esperaba un nombre de campo entre comillas");
        int end = s_.indexOf('"', pos_ + 1);
        if (end < 0) fail("falta la comilla de cierre del nombre de campo");
        QString n = s_.mid(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (n.isEmpty()) fail("nombre de campo vacío");
        return n;
    }
    // name, name."FIELD"
    std::unique_ptr<Expr> reference(const QString& name) {
        auto e = std::make_unique<Expr>();
        // The dot is tested before the reserved words, so a data set called Date still works as
        // Date."FIELD".
        if (eat('.')) {
            e->kind = Expr::Kind::Field;
            e->text = name;
            e->field = quotedName();
            return e;
        }
        const QString up = name.toUpper();
        if (up == "PAGE#") e->kind = Expr::Kind::Page;
        else if (up == "TOTALPAGES#")
            e->kind = Expr::Kind::TotalPages;
        else if (up == "LINE#")
            e->kind = Expr::Kind::Line;
        else if (up == "DATE")
            e->kind = Expr::Kind::Date;
        else if (up == "TIME")
            e->kind = Expr::Kind::Time;
        else {
            // The '#' ending is kept for the built-in names, so an unknown one fails now. Other
            // unknown names become Name nodes and are looked up through the context's variable()
            // at evaluation.
            if (name.endsWith('#')) fail(QStringLiteral("nombre desconocido \"%1\"").arg(name));
            e->kind = Expr::Kind::Name;
            e->text = name;
        }
        return e;
    }
    std::unique_ptr<Expr> parsePrimary() {
        skipWs();
        if (pos_ >= s_.size()) fail("expresión incompleta");
        QChar c = s_[pos_];
        if (c == '(') {
            ++pos_;
            auto e = parseSum();
            expect(')');
            return e;
        }
        if (c == '<') {
            ++pos_;
            QString name = ident();
            if (name.isEmpty()) fail("se esperaba un nombre después de '<'");
            auto e = reference(name);
            expect('>');
            return e;
        }
        if (c == '\'') {
            QString out;
            ++pos_;
            for (;;) {
                if (pos_ >= s_.size()) fail("falta la comilla de cierre del texto");
                if (s_[pos_] == '\'') {
                    // Two quotes in a row stand for one: 'it''s' gives it's.
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                        out += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                out += s_[pos_++];
            }
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::String;
            e->text = out;
            return e;
        }
        if (c.isDigit()) {
            int start = pos_;
            while (pos_ < s_.size() && s_[pos_].isDigit()) ++pos_;
            // "12." is accepted as 12, but ".5" is not, as a number must start with a digit. A
            // minus sign is left to parseUnary.
            if (pos_ < s_.size() && s_[pos_] == '.') {
                ++pos_;
                while (pos_ < s_.size() && s_[pos_].isDigit()) ++pos_;
            }
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::Number;
            e->number = s_.mid(start, pos_ - start).toDouble();
            return e;
        }
        QString name = ident();
        if (name.isEmpty()) fail(QStringLiteral("símbolo inesperado \"%1\"").arg(c));
        if (eat('(')) {
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::Call;
            e->text = name;
            if (!eat(')')) {
                do {
                    // A band name as the last argument of an aggregate is a bare name.
                    e->args.push_back(parseSum());
                } while (eat(','));
                expect(')');
            }
            static const QStringList known = {"UPPERCASE", "LOWERCASE", "TRIM", "SUM", "COUNT"};
            const QString up = name.toUpper();
            if (!known.contains(up)) fail(QStringLiteral("función desconocida \"%1\"").arg(name));
            const bool aggregate = up == "SUM" || up == "COUNT";
            const size_t minArgs = up == "COUNT" ? 1 : aggregate ? 2
                                                                 : 1;
            const size_t maxArgs = up == "COUNT" ? 2 : aggregate ? 3
                                                                 : 1;
            if (e->args.size() < minArgs || e->args.size() > maxArgs)
                fail(QStringLiteral("número de argumentos inválido para %1").arg(name));
            if (aggregate) {
                // COUNT has the band as its first argument and SUM as its second; both take one
                // more optional argument. The kind test stops a call such as SUM(a, 1+2) at
                // parsing, before any data is read.
                Expr& band = *e->args[up == "COUNT" ? 0 : 1];
                if (band.kind != Expr::Kind::Name) fail(QStringLiteral("%1 espera el nombre de una banda de datos").arg(name));
            }
            return e;
        }
        return reference(name);
    }

    const QString& s_;
    int pos_ = 0;
};

[[noreturn]] void exprError(const QString& text, const QString& object, const QString& why) {
    throw EReportError(QStringLiteral("Error en la expresión \"%1\" del objeto %2: %3").arg(text, object, why));
}

}  // namespace

std::unique_ptr<Expr> parseExpression(const QString& text, const QString& objectName) {
    try {
        return Parser(text).parseAll();
    } catch (const ParseError& e) {
        exprError(text, objectName, e.why);
    }
}

// "Total: [PAGE#]" gives a literal segment "Total: " and an expression segment whose source is
// "[PAGE#]". Empty literals are not stored, so a text that is just one bracketed part has exactly
// one segment, as isSingleExpression expects. An empty text gives no segments.
MemoTemplate parseMemoText(const QString& text, const QString& objectName) {
    MemoTemplate t;
    QString literal;
    int i = 0;
    const int n = text.size();
    while (i < n) {
        QChar c = text[i];
        if (c != '[') {
            // Literal text has no escape for brackets; a closing bracket can be written as a
            // quoted string inside an expression, as in [']'].
            if (c == ']') exprError(text, objectName, "']' sin '[' de apertura");
            literal += c;
            ++i;
            continue;
        }
        // Find the closing bracket outside quotes.
        int j = i + 1;
        QChar quote;
        for (; j < n; ++j) {
            QChar d = text[j];
            if (!quote.isNull()) {
                // A doubled quote closes and reopens at once, so the bracket in 'it''s ]' still
                // counts as quoted.
                if (d == quote) quote = QChar();
            } else if (d == '\'' || d == '"') {
                quote = d;
            } else if (d == '[') {
                exprError(text, objectName, "'[' dentro de una expresión");
            } else if (d == ']') {
                break;
            }
        }
        if (j >= n) exprError(text, objectName, "falta ']'");
        if (!literal.isEmpty()) t.segments.push_back({literal, nullptr, {}});
        literal.clear();
        const QString inner = text.mid(i + 1, j - i - 1);
        if (inner.trimmed().isEmpty()) exprError(text, objectName, "expresión vacía");
        MemoTemplate::Segment seg;
        try {
            seg.expr = Parser(inner).parseAll();
        } catch (const ParseError& e) {
            exprError("[" + inner + "]", objectName, e.why);
        }
        seg.source = "[" + inner + "]";
        // Must come before the move below, which leaves seg.expr null.
        t.usesTotalPages = t.usesTotalPages || seg.expr->usesTotalPages();
        t.segments.push_back(std::move(seg));
        i = j + 1;
    }
    if (!literal.isEmpty()) t.segments.push_back({literal, nullptr, {}});
    return t;
}

namespace {

bool isText(const rtl::Variant& v) { return v.type() == rtl::VarType::String; }

// Null and empty values count as 0 in arithmetic. A text that does not convert becomes an error
// that names the object.
double num(const rtl::Variant& v, EvalContext& ctx) {
    if (v.isEmptyOrNull()) return 0;
    try {
        return v.toDouble();
    } catch (const rtl::Exception& e) {
        throw EReportError(QStringLiteral("Valor no numérico en el objeto %1: %2").arg(ctx.objectName(), e.message()));
    }
}

}  // namespace

// Works from the leaves up. The parser guarantees the number of args for each kind, so they are
// indexed without a check; a tree built elsewhere must keep the same counts.
rtl::Variant evaluate(const Expr& e, EvalContext& ctx) {
    using K = Expr::Kind;
    switch (e.kind) {
        case K::Number: return rtl::Variant(e.number);
        case K::String: return rtl::Variant(e.text);
        case K::Field: return ctx.field(e);
        case K::Name: return ctx.variable(e);
        case K::Page: return rtl::Variant(std::int32_t(ctx.page()));
        case K::TotalPages:
            // Not known yet while a preparation goes on (filled in at its end).
            if (ctx.totalPages() <= 0) return rtl::Variant(QString());
            return rtl::Variant(std::int32_t(ctx.totalPages()));
        case K::Line: return rtl::Variant(std::int32_t(ctx.line()));
        // A date-time is a day number plus a fraction of a day: 45000.75 gives 45000 for DATE and
        // 0.75 (18:00) for TIME.
        case K::Date: return rtl::Variant::dateTime(std::floor(ctx.now().toDateTime()));
        case K::Time: {
            double t = ctx.now().toDateTime();
            return rtl::Variant::dateTime(t - std::floor(t));
        }
        case K::Neg: return rtl::Variant(-num(evaluate(*e.args[0], ctx), ctx));
        case K::Add: {
            rtl::Variant a = evaluate(*e.args[0], ctx), b = evaluate(*e.args[1], ctx);
            // One text operand is enough to make + join instead of add: '2' + 3 is a text, not 5.
            if (isText(a) || isText(b)) return rtl::Variant(a.toString() + b.toString());
            return rtl::Variant(num(a, ctx) + num(b, ctx));
        }
        case K::Sub: return rtl::Variant(num(evaluate(*e.args[0], ctx), ctx) - num(evaluate(*e.args[1], ctx), ctx));
        case K::Mul: return rtl::Variant(num(evaluate(*e.args[0], ctx), ctx) * num(evaluate(*e.args[1], ctx), ctx));
        case K::Div: {
            double a = num(evaluate(*e.args[0], ctx), ctx), b = num(evaluate(*e.args[1], ctx), ctx);
            // A null divisor has become 0 in num, so it also ends here.
            if (b == 0) throw EReportError(QStringLiteral("División por cero en el objeto %1").arg(ctx.objectName()));
            return rtl::Variant(a / b);
        }
        case K::Call: {
            const QString up = e.text.toUpper();
            // SUM and COUNT hand over their node unevaluated; their arguments are left to the
            // context.
            if (up == "SUM" || up == "COUNT") return ctx.aggregate(e);
            rtl::Variant a = evaluate(*e.args[0], ctx);
            QString s = a.isEmptyOrNull() ? QString() : a.toString();
            if (up == "UPPERCASE") return rtl::Variant(s.toUpper());
            if (up == "LOWERCASE") return rtl::Variant(s.toLower());
            if (up == "TRIM") return rtl::Variant(s.trimmed());
            break;
        }
    }
    throw EReportError(QStringLiteral("Expresión no soportada en el objeto %1").arg(ctx.objectName()));
}

}  // namespace reports
