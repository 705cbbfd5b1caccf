// libFuzzer target: the request decoder of the server's front half (JSON body,
// typed variants, named parameters rewritten into placeholders) and the
// client's data-packet reader. Built only with -DZOR_FUZZ=ON (clang).
#include "sqltext.h"

#include "platform/remote/wire.h"
#include "platform/rtl/exceptions.h"

#include <cstdint>
#include <string>

namespace sqltext = zorsrv::sqltext;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The parameter rewriter on any SQL text.
    try {
        const auto refs = sqltext::findParams(text);
        (void)sqltext::rewrite(text, refs, [](int k) { return "$" + std::to_string(k); });
        (void)sqltext::refusal(text, sqltext::Dialect::Sqlite);
    } catch (const std::exception&) {
    }
    // Typed variants of a request body.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded()) {
        try { (void)wire::decodeVariant(j); } catch (const rtl::Exception&) {}
        try { (void)wire::decodeArray(j); } catch (const rtl::Exception&) {}
    }
    // The data-packet reader.
    try {
        std::vector<wire::FieldDesc> fields;
        std::vector<std::vector<rtl::Variant>> rows;
        wire::decodeOpenAnswer(text, fields, rows);
    } catch (const rtl::Exception&) {
    }
    return 0;
}
