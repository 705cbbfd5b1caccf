/*
 * Turns the text of a filter into a tree of conditions that can be evaluated against a record. The
 * text is first cut into tokens, then a recursive-descent parser builds the tree from them, so
 * malformed text raises an error before any record is looked at. Evaluation walks the tree and
 * asks the caller's resolver for field values, which keeps the tree free of any record and
 * reusable for the next one. The nodes hold their own copies of names and literals and do not
 * change after construction.
 */
#include "filter.h"

#include "platform/rtl/exceptions.h"

#include <vector>

namespace db {

namespace {

// Keywords get kinds of their own, so the parser compares kinds and not spellings.
enum class Tok { End,
                 Ident,
                 Number,
                 String,
                 Op,
                 LParen,
                 RParen,
                 And,
                 Or,
                 Not,
                 Is,
                 Null };

// `pos` is the zero-based start in the filter text, kept for error messages. `text` is already
// cleaned: no enclosing quotes or brackets, but the sign of a negative number stays.
struct Token {
    Tok kind;
    QString text;
    int pos;
};

// Positions are zero-based inside and shown from 1, so an error at the first character reads as
// position 1. Being noreturn lets callers omit a return after it.
[[noreturn]] void syntax(const QString& text, int pos, const QString& what) {
    throw rtl::EDatabaseError(QStringLiteral("Error en el filtro '%1' en la posición %2: %3").arg(text).arg(pos + 1).arg(what));
}

// One pass from left to right; each branch must move `i` past what it consumed, or the loop would
// not end.
std::vector<Token> lex(const QString& s) {
    std::vector<Token> out;
    int i = 0;
    const int n = int(s.size());
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        const int start = i;
        if (c == QLatin1Char('\'')) {
            QString v;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == QLatin1Char('\'')) {
                    // A doubled quote stands for one quote inside the text: 'O''Hara' gives
                    // O'Hara. It has to be tested before the closing quote, else the literal would
                    // end after the O.
                    if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
                        v += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                v += s[i++];
            }
            // Reports the opening quote, since the scan has already run to the end of the text.
            if (!closed) syntax(s, start, QStringLiteral("texto sin cerrar"));
            out.push_back({Tok::String, v, start});
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s[i + 1].isDigit())) {
            while (i < n && (s[i].isDigit() || s[i] == QLatin1Char('.'))) ++i;
            // The scan accepts several points, so 1.2.3 arrives here as one token and is refused
            // later, when the parser converts it.
            out.push_back({Tok::Number, s.mid(start, i - start), start});
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            while (i < n && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('_') || s[i] == QLatin1Char('.'))) ++i;
            const QString w = s.mid(start, i - start);
            // Keywords match in either case, while the token keeps the word as written.
            const QString u = w.toUpper();
            Tok k = Tok::Ident;
            if (u == QLatin1String("AND")) k = Tok::And;
            else if (u == QLatin1String("OR"))
                k = Tok::Or;
            else if (u == QLatin1String("NOT"))
                k = Tok::Not;
            else if (u == QLatin1String("IS"))
                k = Tok::Is;
            else if (u == QLatin1String("NULL"))
                k = Tok::Null;
            out.push_back({k, w, start});
        } else if (c == QLatin1Char('[')) {
            const int end = s.indexOf(QLatin1Char(']'), i);
            if (end < 0) syntax(s, start, QStringLiteral("nombre de campo sin cerrar"));
            // Brackets take everything up to the first ']' as a name, with spaces and without the
            // keyword test: [Order Date] and [Null] are both fields.
            out.push_back({Tok::Ident, s.mid(i + 1, end - i - 1), start});
            i = end + 1;
        } else if (c == QLatin1Char('(')) {
            out.push_back({Tok::LParen, c, start});
            ++i;
        } else if (c == QLatin1Char(')')) {
            out.push_back({Tok::RParen, c, start});
            ++i;
        } else if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('=')) {
            QString op = c;
            ++i;
            // Takes the longer operator where there is one, so A>=5 gives >= and not > followed by
            // a stray =.
            if (i < n && ((c == QLatin1Char('<') && (s[i] == QLatin1Char('>') || s[i] == QLatin1Char('='))) ||
                          (c == QLatin1Char('>') && s[i] == QLatin1Char('='))))
                op += s[i++];
            out.push_back({Tok::Op, op, start});
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1].isDigit()) {
            // A minus counts only as the sign directly before a digit; there is no arithmetic, so
            // A-5 becomes a field followed by the number -5 and the parser refuses it.
            ++i;
            while (i < n && (s[i].isDigit() || s[i] == QLatin1Char('.'))) ++i;
            out.push_back({Tok::Number, s.mid(start, i - start), start});
        } else {
            syntax(s, start, QStringLiteral("carácter inesperado '%1'").arg(c));
        }
    }
    // The end marker lets the parser look at the current token without a bounds check, and gives
    // errors at the end a position.
    out.push_back({Tok::End, {}, n});
    return out;
}

// One side of a comparison. `text` is the field name or the literal, and `number` counts only for
// the Number kind.
struct Operand {
    enum Kind { Field,
                Number,
                Text,
                Null } kind;
    QString text;
    double number = 0;
};

// Fields are resolved anew at each evaluation; literals come from the operand itself.
rtl::Variant valueOf(const Operand& o, const FilterExpr::Resolver& r) {
    switch (o.kind) {
        case Operand::Field: return r(o.text);
        case Operand::Number: return o.number;
        case Operand::Text: return o.text;
        case Operand::Null: return rtl::Variant::null();
    }
    return {};
}

// Booleans count as numbers, so they take the numeric path in compare().
bool numericLike(const rtl::Variant& v) { return v.isNumeric() || v.type() == rtl::VarType::Boolean; }

// -1, 0, 1; nullopt when either side is null (the comparison is false).
std::optional<int> compare(const rtl::Variant& a, const rtl::Variant& b, bool ci) {
    if (a.isEmptyOrNull() || b.isEmptyOrNull()) return std::nullopt;
    // One date is enough to compare both sides as dates. If a side cannot be converted there is no
    // order, and the condition is false even for <>.
    if (a.type() == rtl::VarType::DateTime || b.type() == rtl::VarType::DateTime) {
        double x, y;
        try {
            x = a.toDateTime();
            y = b.toDateTime();
        } catch (const rtl::Exception&) {
            return std::nullopt;
        }
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // One number is enough to compare by value: the text '10' against 9 is greater, although as
    // text it would sort first.
    if (numericLike(a) || numericLike(b)) {
        double x, y;
        try {
            x = a.toDouble();
            y = b.toDouble();
        } catch (const rtl::Exception&) {
            // Unlike dates, a side that is no number falls back to comparing both as text.
            const int c = QString::compare(a.toString(), b.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = QString::compare(a.toString(), b.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

class Compare : public FilterExpr {
public:
    Compare(Operand l, QString op, Operand r) : l_(std::move(l)), op_(std::move(op)), r_(std::move(r)) {}
    bool evaluate(const Resolver& res, bool ci) const override {
        const auto c = compare(valueOf(l_, res), valueOf(r_, res), ci);
        // No order means false for every operator, so A = NULL and A <> NULL both match nothing;
        // IS NULL is the test for that.
        if (!c) return false;
        if (op_ == QLatin1String("=")) return *c == 0;
        if (op_ == QLatin1String("<>")) return *c != 0;
        if (op_ == QLatin1String("<")) return *c < 0;
        if (op_ == QLatin1String(">")) return *c > 0;
        if (op_ == QLatin1String("<=")) return *c <= 0;
        // The lexer yields six operators and five are handled above, so >= is what remains.
        return *c >= 0;
    }
    void fieldNames(std::vector<QString>& out) const override {
        if (l_.kind == Operand::Field) out.push_back(l_.text);
        if (r_.kind == Operand::Field) out.push_back(r_.text);
    }

private:
    Operand l_;
    QString op_;
    Operand r_;
};

class IsNull : public FilterExpr {
public:
    IsNull(Operand o, bool negate) : o_(std::move(o)), negate_(negate) {}
    // `negate_` flips the result: for a null value IS NULL gives true != false, true, and IS NOT
    // NULL gives true != true, false.
    bool evaluate(const Resolver& r, bool) const override { return valueOf(o_, r).isEmptyOrNull() != negate_; }
    void fieldNames(std::vector<QString>& out) const override {
        if (o_.kind == Operand::Field) out.push_back(o_.text);
    }

private:
    Operand o_;
    bool negate_;
};

class Logic : public FilterExpr {
public:
    enum Kind { And,
                Or,
                Not };
    // `b` is null for Not, which has a single operand; And and Or need both.
    Logic(Kind k, std::shared_ptr<FilterExpr> a, std::shared_ptr<FilterExpr> b) : k_(k), a_(std::move(a)), b_(std::move(b)) {}
    bool evaluate(const Resolver& r, bool ci) const override {
        switch (k_) {
            // The right side is not evaluated when the left one decides, so its fields are then
            // not resolved.
            case And: return a_->evaluate(r, ci) && b_->evaluate(r, ci);
            case Or: return a_->evaluate(r, ci) || b_->evaluate(r, ci);
            // Plain two-valued negation: when A is null, A = 1 is false and NOT A = 1 is therefore
            // true.
            case Not: return !a_->evaluate(r, ci);
        }
        return false;
    }
    // Names come in text order and with repeats: A > 1 AND A < 5 lists A twice.
    void fieldNames(std::vector<QString>& out) const override {
        a_->fieldNames(out);
        if (b_) b_->fieldNames(out);
    }

private:
    Kind k_;
    std::shared_ptr<FilterExpr> a_, b_;
};

// One method per precedence level, from OR, the loosest, through AND and NOT to a single
// condition. A=1 OR B=2 AND C=3 thus groups as A=1 OR (B=2 AND C=3).
class Parser {
public:
    Parser(const QString& text) : text_(text), toks_(lex(text)) {}
    std::shared_ptr<FilterExpr> parseAll() {
        auto e = parseOr();
        // Without this check, text left over after a complete condition, as in A=1 B=2, would be
        // silently ignored.
        if (peek().kind != Tok::End) syntax(text_, peek().pos, QStringLiteral("se esperaba el fin de la expresión"));
        return e;
    }

private:
    const Token& peek() const { return toks_[pos_]; }
    // Must not step past the end marker: callers check the kind first, except operand(), which
    // raises an error on it.
    Token take() { return toks_[pos_++]; }
    std::shared_ptr<FilterExpr> parseOr() {
        auto l = parseAnd();
        while (peek().kind == Tok::Or) {
            take();
            // The tree so far becomes the left side, so a chain groups from the left and is
            // evaluated in written order.
            l = std::make_shared<Logic>(Logic::Or, l, parseAnd());
        }
        return l;
    }
    std::shared_ptr<FilterExpr> parseAnd() {
        auto l = parseNot();
        while (peek().kind == Tok::And) {
            take();
            l = std::make_shared<Logic>(Logic::And, l, parseNot());
        }
        return l;
    }
    std::shared_ptr<FilterExpr> parseNot() {
        if (peek().kind == Tok::Not) {
            take();
            // Calls itself, so NOT may be repeated, and it covers just the next condition: NOT A=1
            // AND B=2 is (NOT A=1) AND B=2.
            return std::make_shared<Logic>(Logic::Not, parseNot(), nullptr);
        }
        return parsePrimary();
    }
    std::shared_ptr<FilterExpr> parsePrimary() {
        if (peek().kind == Tok::LParen) {
            take();
            // Parentheses restart at the loosest level. They enclose conditions, not values: (A) =
            // 1 fails at the ')' because an operator is expected there.
            auto e = parseOr();
            if (peek().kind != Tok::RParen) syntax(text_, peek().pos, QStringLiteral("se esperaba ')'"));
            take();
            return e;
        }
        Operand l = operand();
        if (peek().kind == Tok::Is) {
            take();
            bool neg = false;
            if (peek().kind == Tok::Not) {
                take();
                neg = true;
            }
            if (peek().kind != Tok::Null) syntax(text_, peek().pos, QStringLiteral("se esperaba NULL"));
            take();
            return std::make_shared<IsNull>(l, neg);
        }
        if (peek().kind != Tok::Op) syntax(text_, peek().pos, QStringLiteral("se esperaba un operador de comparación"));
        const QString op = take().text;
        Operand r = operand();
        return std::make_shared<Compare>(l, op, r);
    }
    // Takes its token before checking it, so a missing value, as in A =, ends in the error of the
    // default branch.
    Operand operand() {
        const Token t = take();
        switch (t.kind) {
            case Tok::Ident: return {Operand::Field, t.text};
            case Tok::String: return {Operand::Text, t.text};
            case Tok::Null: return {Operand::Null, {}};
            case Tok::Number: {
                bool ok = false;
                const double d = t.text.toDouble(&ok);
                if (!ok) syntax(text_, t.pos, QStringLiteral("número inválido '%1'").arg(t.text));
                return {Operand::Number, t.text, d};
            }
            default: syntax(text_, t.pos, QStringLiteral("se esperaba un campo o un valor"));
        }
    }

    QString text_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
};

}  // namespace

// The parser is a temporary; the returned tree shares nothing with it and may outlive both it and
// `text`.
std::shared_ptr<FilterExpr> FilterExpr::parse(const QString& text) { return Parser(text).parseAll(); }

}  // namespace db
