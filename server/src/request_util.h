#pragma once
// Small helpers of the request handling shared by the server's source files:
// errors answered to the client, texts, the members of a request, the
// server's own statements and the clock.
#include "appserver.h"
#include "sqltext.h"

#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

namespace zorsrv::request {

using rtl::Variant;
using rtl::VariantArray;

[[noreturn]] inline void fail(int status, const std::string& msg, const std::string& cls = "EOleException") {
    throw HttpError{status, cls, msg};
}

inline std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
inline std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
inline std::string str(const Variant& v) { return v.isEmptyOrNull() ? std::string() : v.toString().toStdString(); }
inline Variant text(const std::string& s) { return Variant(QString::fromStdString(s)); }

inline std::int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }
inline std::string nowIso() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString(); }

// Runs a server statement with positional parameters, calling `row` per row.
template <class F>
void query(Connection& c, const std::string& sql, const VariantArray& params, F row) {
    auto st = c.prepare(sql, false);
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(int(i) + 1, params[i]);
    while (st->step()) row(*st);
}
// Runs a server statement that writes; the count of rows it changed.
inline std::int64_t execute(Connection& c, const std::string& sql, const VariantArray& params) {
    auto st = c.prepare(sql, false);
    for (std::size_t i = 0; i < params.size(); ++i) st->bind(int(i) + 1, params[i]);
    while (st->step()) {}
    return st->changes();
}

// A company code argument (a number, or a list whose first item is one).
inline int toCompany(const Variant& v) {
    try {
        const Variant& x = v.isArray() ? (v.arrayLength() ? v[0] : Variant()) : v;
        if (x.isEmptyOrNull()) throw rtl::EConvertError(QString());
        const std::int64_t n = x.toInt64();
        if (n < INT16_MIN || n > INT16_MAX) throw rtl::EConvertError(QString());
        return int(n);
    } catch (const rtl::Exception&) {
        fail(400, "Código de empresa inválido");
    }
}

inline const json& member(const json& req, const char* name) {
    if (!req.contains(name)) fail(400, std::string("Solicitud mal formada: falta el miembro '") + name + "'");
    return req[name];
}
inline std::string stringMember(const json& req, const char* name, bool required) {
    if (!req.contains(name) || req[name].is_null()) {
        if (required) fail(400, std::string("Solicitud mal formada: falta el miembro '") + name + "'");
        return {};
    }
    if (!req[name].is_string()) fail(400, std::string("Solicitud mal formada: el miembro '") + name + "' debe ser un texto");
    return req[name].get<std::string>();
}

// A plain JSON cell of a delta whose field the request did not describe.
inline Variant plainCell(const json& j) {
    if (j.is_null()) return Variant::null();
    if (j.is_boolean()) return Variant(j.get<bool>());
    // An integer beyond 64 bits (nlohmann keeps those as unsigned) is refused, never wrapped.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        throw rtl::EConvertError(QStringLiteral("número entero fuera de rango"));
    if (j.is_number_integer()) return Variant(std::int64_t(j.get<std::int64_t>()));
    if (j.is_number()) return Variant(j.get<double>());
    if (j.is_string()) return text(j.get<std::string>());
    throw rtl::EConvertError(QStringLiteral("valor de celda no admitido"));
}

inline std::string quoteIdent(const std::string& s) { return "\"" + s + "\""; }

// The table a delta applies to: the request's "table", else the first table
// after FROM of its statement.
inline std::string mainTableOf(const json& req, const std::string& sql) {
    std::string t = upper(trim(stringMember(req, "table", false)));
    if (t.empty()) t = sqltext::firstTableAfterFrom(sql);
    return t;
}

}  // namespace zorsrv::request
