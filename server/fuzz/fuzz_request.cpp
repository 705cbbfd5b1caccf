// libFuzzer target: the pieces of the request decoder that take raw text. The
// input is used as SQL text (lexer of both dialects, parameter finder and
// rewriter, refusal rules), as a JSON body (typed variants, field
// descriptions, cells) and as the answer of a provider open (the client's
// data-packet reader), and as the head of an HTTP request (the front end's
// refusals). The whole server path is zor_fuzz_appserver.
#include "http_limits.h"
#include "sqltext.h"

#include "platform/remote/wire.h"
#include "platform/rtl/exceptions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace sqltext = zorsrv::sqltext;

namespace {

// The lexer's promise: tokens cover the text whole, in order.
void checkTokens(const std::string& text, sqltext::Dialect d) {
    std::size_t at = 0;
    for (const auto& t : sqltext::tokenize(text, d)) {
        if (t.offset != at || t.length == 0) std::abort();
        at += t.length;
    }
    if (at != text.size()) std::abort();
}

void sqlText(const std::string& text, sqltext::Dialect d) {
    checkTokens(text, d);
    const auto refs = sqltext::findParams(text, d);
    for (const auto& r : refs)
        if (r.offset + r.length > text.size() || text[r.offset] != ':') std::abort();
    (void)sqltext::rewrite(text, refs, [](int k) { return "$" + std::to_string(k); });
    (void)sqltext::rewritePositional(text, d, "$");
    (void)sqltext::replaceWord(text, d, "BLOB", "BYTEA");
    (void)sqltext::isBlankTail(text, d);
    (void)sqltext::refusal(text, d);
}

// A number decoded as an integer is the number sent, less its fraction: never
// a wrapped or saturated value.
void checkInteger(const rtl::Variant& v, const nlohmann::json& sent) {
    if (!sent.is_number()) return;
    const double got = v.type() == rtl::VarType::Currency ? double(v.toCurrency().scaled) : double(v.toInt64());
    if (!(std::fabs(got - sent.get<double>()) < 1.0)) std::abort();
}

bool isIntegerCell(wire::FieldType t) {
    return t == wire::FieldType::SmallInt || t == wire::FieldType::Integer || t == wire::FieldType::LargeInt ||
           t == wire::FieldType::Currency;
}

constexpr wire::FieldType kTypes[] = {
    wire::FieldType::String,
    wire::FieldType::FixedChar,
    wire::FieldType::Memo,
    wire::FieldType::SmallInt,
    wire::FieldType::Integer,
    wire::FieldType::LargeInt,
    wire::FieldType::Float,
    wire::FieldType::Currency,
    wire::FieldType::Boolean,
    wire::FieldType::DateTime,
    wire::FieldType::Date,
    wire::FieldType::Blob,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // SQL text, both dialects.
    sqlText(text, sqltext::Dialect::Sqlite);
    sqlText(text, sqltext::Dialect::Postgres);
    (void)sqltext::firstTableAfterFrom(text);
    (void)sqltext::isIdentifier(text);
    // A JSON body: typed variants, field descriptions, cells of each type.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded()) {
        try {
            const rtl::Variant v = wire::decodeVariant(j);
            const std::string t = j.value("t", std::string());
            if (t == "i2" || t == "i4" || t == "i8" || t == "cy") checkInteger(v, j["v"]);
        } catch (const rtl::Exception&) {
        }
        try {
            (void)wire::decodeArray(j);
        } catch (const rtl::Exception&) {}
        try {
            const wire::FieldDesc f = wire::decodeFieldDesc(j);
            if (j.contains("size") && !(std::fabs(f.size - j["size"].get<double>()) < 1.0)) std::abort();
        } catch (const rtl::Exception&) {
        }
        for (const auto t : kTypes) {
            try {
                const rtl::Variant v = wire::decodeCell(j, t);
                if (isIntegerCell(t) && !v.isEmptyOrNull()) checkInteger(v, j);
            } catch (const rtl::Exception&) {
            }
        }
    }
    // A request's head: accepted only within the limits, refused with a
    // client-error status and a text.
    {
        zorsrv::http::Limits limits;
        limits.maxBody = 4096;
        limits.maxHeaders = 16;
        limits.maxHeaderBytes = 2048;
        zorsrv::http::Head head;
        const auto r = zorsrv::http::parseHead(text, limits, head);
        if (r) {
            if (r.status < 400 || r.status > 599 || r.message.empty()) std::abort();
        } else {
            if (head.contentLength > limits.maxBody || int(head.headers.size()) > limits.maxHeaders ||
                text.size() > limits.maxHeaderBytes || head.target.empty() || head.target[0] != '/')
                std::abort();
            if (head.method == "POST" && head.header("content-type").empty()) std::abort();
        }
    }
    // The data-packet reader.
    try {
        std::vector<wire::FieldDesc> fields;
        std::vector<std::vector<rtl::Variant>> rows;
        wire::decodeOpenAnswer(text, fields, rows);
        for (const auto& r : rows)
            if (r.size() != fields.size()) std::abort();
    } catch (const rtl::Exception&) {
    }
    return 0;
}
