// The answer of a provider open decoded as the parser reads it: the field
// descriptions are small and become a JSON tree; the rows, which can be
// hundreds of thousands, go straight from the parser's events into typed
// cells, with no tree in between.
#include "wire.h"

#include "platform/rtl/exceptions.h"

#include <limits>

namespace wire {

namespace {

[[noreturn]] void bad(const QString& what) { throw rtl::EConvertError(QStringLiteral("Paquete de datos inválido: %1").arg(what)); }

class OpenAnswerSax : public nlohmann::json_sax<json> {
public:
    OpenAnswerSax(std::vector<FieldDesc>& fields, std::vector<std::vector<rtl::Variant>>& rows) : fields_(fields), rows_(rows) {}

    bool complete() const { return haveFields_ && haveRows_ && depth_ == 0; }

    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
    bool string(string_t& v) override {
        if (mode_ == Mode::Rows && inRow_) return cell(json::value_t::string, 0, 0, 0.0, false, &v);
        return scalar(json(std::move(v)));
    }
    bool binary(binary_t&) override { bad(QStringLiteral("valor binario")); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) { depth_ = 1; return true; }
        if (mode_ == Mode::Rows) bad(QStringLiteral("un objeto dentro de las filas"));
        openContainer(json::object());
        return true;
    }
    bool end_object() override {
        if (mode_ == Mode::Dom) return closeContainer();
        depth_ = 0;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) bad(QStringLiteral("se esperaba un objeto"));
        if (mode_ == Mode::Rows) {
            if (!inRows_) { inRows_ = true; return true; }
            if (inRow_) bad(QStringLiteral("una lista dentro de una celda"));
            inRow_ = true;
            row_.clear();
            row_.reserve(fields_.size());
            return true;
        }
        openContainer(json::array());
        return true;
    }
    bool end_array() override {
        if (mode_ == Mode::Rows) {
            if (inRow_) {
                if (row_.size() != fields_.size()) bad(QStringLiteral("fila con un número de celdas distinto al de campos"));
                rows_.push_back(std::move(row_));
                row_ = {};
                inRow_ = false;
                return true;
            }
            inRows_ = false;
            mode_ = Mode::Top;
            haveRows_ = true;
            return true;
        }
        return closeContainer();
    }
    bool key(string_t& k) override {
        if (mode_ == Mode::Dom) { pendingKey_ = std::move(k); return true; }
        // A member of the answer itself.
        topKey_ = std::move(k);
        if (topKey_ == "rows") {
            if (!haveFields_) bad(QStringLiteral("las filas llegan antes que los campos"));
            mode_ = Mode::Rows;
            rows_.clear();
        } else {
            mode_ = Mode::Dom;
            stack_.clear();
        }
        return true;
    }
    bool parse_error(std::size_t pos, const std::string&, const nlohmann::detail::exception& e) override {
        bad(QStringLiteral("JSON en la posición %1: %2").arg(pos).arg(QString::fromUtf8(e.what())));
    }

private:
    enum class Mode { Top, Dom, Rows };

    bool scalar(json v) {
        if (mode_ == Mode::Rows) {
            if (!inRow_) bad(QStringLiteral("una fila que no es una lista"));
            switch (v.type()) {
                case json::value_t::null: return cell(json::value_t::null, 0, 0, 0.0, false, nullptr);
                case json::value_t::boolean: return cell(json::value_t::boolean, 0, 0, 0.0, v.get<bool>(), nullptr);
                case json::value_t::number_integer: return cell(json::value_t::number_integer, v.get<std::int64_t>(), 0, 0.0, false, nullptr);
                case json::value_t::number_unsigned: return cell(json::value_t::number_unsigned, 0, v.get<std::uint64_t>(), 0.0, false, nullptr);
                case json::value_t::number_float: return cell(json::value_t::number_float, 0, 0, v.get<double>(), false, nullptr);
                default: bad(QStringLiteral("celda"));
            }
        }
        if (mode_ != Mode::Dom) bad(QStringLiteral("valor fuera de un miembro"));
        if (stack_.empty()) { finishMember(std::move(v)); return true; }
        json& top = *stack_.back();
        if (top.is_array()) top.push_back(std::move(v));
        else top[pendingKey_] = std::move(v);
        return true;
    }

    void openContainer(json empty) {
        if (mode_ != Mode::Dom) bad(QStringLiteral("valor fuera de un miembro"));
        if (stack_.empty()) {
            member_ = std::move(empty);
            stack_.push_back(&member_);
            return;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(empty));
            stack_.push_back(&top.back());
        } else {
            json& slot = top[pendingKey_];
            slot = std::move(empty);
            stack_.push_back(&slot);
        }
    }
    bool closeContainer() {
        stack_.pop_back();
        if (stack_.empty()) finishMember(std::move(member_));
        return true;
    }
    void finishMember(json v) {
        mode_ = Mode::Top;
        if (topKey_ != "fields") return;  // members the client does not know are skipped
        if (!v.is_array()) bad(QStringLiteral("paquete de datos sin campos o filas"));
        fields_.clear();
        fields_.reserve(v.size());
        for (const auto& f : v) fields_.push_back(decodeFieldDesc(f));
        haveFields_ = true;
    }

    // One cell of the current row, typed by its field.
    bool cell(json::value_t kind, std::int64_t i, std::uint64_t u, double r, bool b, std::string* s) {
        const std::size_t col = row_.size();
        if (col >= fields_.size()) bad(QStringLiteral("fila con un número de celdas distinto al de campos"));
        const FieldType t = fields_[col].type;
        if (kind == json::value_t::null) { row_.push_back(rtl::Variant::null()); return true; }
        const bool isInt = kind == json::value_t::number_integer || kind == json::value_t::number_unsigned;
        const bool isNum = isInt || kind == json::value_t::number_float;
        auto wrong = [&]() -> bool {
            bad(QStringLiteral("celda de tipo '%1' con un valor de otro tipo").arg(QString::fromLatin1(fieldTypeName(t))));
        };
        auto integer = [&]() -> std::int64_t {
            if (kind == json::value_t::number_integer) return i;
            if (kind == json::value_t::number_unsigned) {
                if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) bad(QStringLiteral("entero fuera de rango"));
                return std::int64_t(u);
            }
            if (!(r >= -9.2e18 && r <= 9.2e18)) bad(QStringLiteral("entero fuera de rango"));
            return std::int64_t(r);
        };
        switch (t) {
            case FieldType::String: case FieldType::FixedChar: case FieldType::Memo:
                if (!s) wrong();
                row_.emplace_back(QString::fromUtf8(s->data(), qsizetype(s->size())));
                return true;
            case FieldType::SmallInt: {
                if (!isNum) wrong();
                const auto v = integer();
                if (v < INT16_MIN || v > INT16_MAX) bad(QStringLiteral("entero de 16 bits fuera de rango"));
                row_.emplace_back(std::int16_t(v));
                return true;
            }
            case FieldType::Integer: {
                if (!isNum) wrong();
                const auto v = integer();
                if (v < INT32_MIN || v > INT32_MAX) bad(QStringLiteral("entero de 32 bits fuera de rango"));
                row_.emplace_back(std::int32_t(v));
                return true;
            }
            case FieldType::LargeInt:
                if (!isNum) wrong();
                row_.emplace_back(integer());
                return true;
            case FieldType::Float:
                if (!isNum) wrong();
                row_.emplace_back(kind == json::value_t::number_float ? r : double(integer()));
                return true;
            case FieldType::Currency:
                if (!isNum) wrong();
                row_.emplace_back(rtl::Currency{integer()});
                return true;
            case FieldType::Boolean:
                if (kind != json::value_t::boolean) wrong();
                row_.emplace_back(b);
                return true;
            case FieldType::DateTime: case FieldType::Date:
                if (!s) wrong();
                row_.push_back(rtl::Variant::dateTime(dateTimeFromIso(*s)));
                return true;
            case FieldType::Blob:
                if (!s) wrong();
                row_.push_back(decodeCell(json(std::move(*s)), t));
                return true;
        }
        return wrong();
    }

    std::vector<FieldDesc>& fields_;
    std::vector<std::vector<rtl::Variant>>& rows_;
    Mode mode_ = Mode::Top;
    int depth_ = 0;
    std::string topKey_, pendingKey_;
    json member_;
    std::vector<json*> stack_;
    bool haveFields_ = false, haveRows_ = false, inRows_ = false, inRow_ = false;
    std::vector<rtl::Variant> row_;
};

}  // namespace

void decodeOpenAnswer(std::string_view body, std::vector<FieldDesc>& fields, std::vector<std::vector<rtl::Variant>>& rows) {
    fields.clear();
    rows.clear();
    OpenAnswerSax sax(fields, rows);
    if (!json::sax_parse(body.begin(), body.end(), &sax) || !sax.complete())
        bad(QStringLiteral("paquete de datos sin campos o filas"));
}

}  // namespace wire
