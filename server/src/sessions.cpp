// Sessions: the check of a call's session (and of its user's rights, at
// every check: guard_access.h), the cache of recent checks, opening a
// session, the hashes of tokens and passwords.
#include "appserver.h"

#include "guard_access.h"
#include "request_util.h"

#include <sodium.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace zorsrv {

using namespace request;
using rtl::Variant;

// Sessions are opened, checked and briefly cached here, with the database row in SV_SESSI and the
// cache entry both keyed by the token's hash. newSession stores that hash and hands the plain
// token to the caller. requireSession takes the token back, tries the cache if allowed, and
// otherwise checks the row, its idle time and the user's rights before it caches the result.
// Access to sessions_ goes through cacheMutex_, and a check that fails on the row or the rights
// also drops the cached entry.
std::string tokenHash(const std::string& token) {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
    // Two hex digits per byte plus the terminating NUL: a 32-byte hash needs 65 characters.
    char hex[sizeof out * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return hex;
}

// The result carries its own random salt and cost settings, so hashing the same password twice
// gives different strings: check a password with crypto_pwhash_str_verify, not by comparing
// hashes.
std::string hashPassword(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("No hay memoria suficiente para calcular el hash de la clave");
    return out;
}

std::optional<AppServer::Session> AppServer::cachedSession(const std::string& token) {
    if (token.empty() || cfg_.sessionCacheSeconds <= 0) return std::nullopt;
    const std::string hash = tokenHash(token);
    const auto steadyNow = std::chrono::steady_clock::now();
    std::shared_ptr<const Session> found;
    {
        std::lock_guard lock(cacheMutex_);
        auto it = sessions_.find(hash);
        // Copying the shared pointer keeps the session alive after the lock is released, even if
        // another thread erases the entry. An expired entry counts as a miss and stays in the map.
        if (it != sessions_.end() && steadyNow < it->second.until) found = it->second.session;
    }
    if (!found) return std::nullopt;
    return *found;
}

AppServer::Session AppServer::requireSession(Connection& c, const std::string& token, bool cached) {
    if (token.empty()) fail(401, "Sesión no válida o vencida");
    // A hit skips the row, idle and rights checks below; a caller that needs the rights as they
    // stand now passes false.
    if (cached)
        if (auto s = cachedSession(token)) return *s;
    Session s;
    s.hash = tokenHash(token);
    // Taken before the queries, so time spent on them shortens the cache entry's life rather than
    // extending it.
    const auto steadyNow = std::chrono::steady_clock::now();
    // Stays -1 when no row matches, which tells an unknown token from an idle session.
    std::int64_t last = -1;
    query(c, "SELECT COD_USUA, COD_EMPR, COD_PROG, FEC_ULTI FROM SV_SESSI WHERE TOK_HASH = ?1 AND TIP_SESI = 'P'",
          {text(s.hash)}, [&](Statement& st) {
              s.user = st.cell(0).s;
              s.company = int(st.cell(1).i);
              s.program = st.cell(2).s;
              last = st.cell(3).i;
          });
    const std::int64_t now = nowSeconds();
    // With idleMinutes at 30, a session last used 1800 seconds ago still passes and one at 1801
    // ends.
    if (last < 0 || now - last > std::int64_t(cfg_.idleMinutes) * 60) {
        forgetSession(s.hash);
        if (last >= 0) execute(c, "DELETE FROM SV_SESSI WHERE TOK_HASH = ?1", {text(s.hash)});
        fail(401, "Sesión no válida o vencida");
    }
    // The session follows its user: it ends once the user is inactive or
    // gone, or no longer holds the company it works in; while the user is
    // denied the program in that company it serves nothing.
    const guard::UserAccess access = guard::loadUserAccess(c, s.user);
    switch (guard::admit(access, s.company)) {
        case guard::Admission::Admitted: break;
        case guard::Admission::Ended:
            forgetSession(s.hash);
            execute(c, "DELETE FROM SV_SESSI WHERE TOK_HASH = ?1", {text(s.hash)});
            fail(401, "Sesión no válida o vencida");
        case guard::Admission::Denied:
            // Only the cache entry goes; the row stays, so the same token works again once the
            // program is allowed.
            forgetSession(s.hash);
            fail(403, guard::kProgramDenied);
    }
    s.scope = access.scope();
    // The last use is written at most every 15 seconds (it only has to bound
    // the idle time); a cached check never outlives the next write.
    constexpr std::int64_t kTouchSeconds = 15;
    if (now - last >= kTouchSeconds) {
        execute(c, "UPDATE SV_SESSI SET FEC_ULTI = ?1 WHERE TOK_HASH = ?2", {Variant(now), text(s.hash)});
        last = now;
    }
    if (cfg_.sessionCacheSeconds > 0) {
        // With a cache time of 30 and a last write 10 seconds ago, the entry lives 5 seconds;
        // right after a write it lives 15.
        const std::int64_t keep = std::min<std::int64_t>(cfg_.sessionCacheSeconds, last + kTouchSeconds - now);
        auto shared = std::make_shared<const Session>(s);
        std::lock_guard lock(cacheMutex_);
        if (sessions_.size() >= 100000) {  // bounded: drop what has run out, then everything
            for (auto it = sessions_.begin(); it != sessions_.end();) it = it->second.until <= steadyNow ? sessions_.erase(it) : std::next(it);
            if (sessions_.size() >= 100000) sessions_.clear();
        }
        if (keep > 0) sessions_[s.hash] = {std::move(shared), steadyNow + std::chrono::seconds(keep)};
    }
    return s;
}

void AppServer::forgetSession(const std::string& hash) {
    std::lock_guard lock(cacheMutex_);
    sessions_.erase(hash);
}

std::string AppServer::newSession(Connection& c, char kind, const std::string& user, int company,
                                  const std::string& program, const std::string& ip) {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    const std::string token = hex;
    const std::int64_t now = nowSeconds();
    // Only kind 'M' has a fixed expiry; a 'P' session ends by idle time, counted from FEC_ULTI.
    const Variant expires = kind == 'M' ? Variant(now + std::int64_t(cfg_.menuSessionMinutes) * 60) : Variant::null();
    // Each opening also clears out ended sessions, using the same idle bound for 'P' rows as
    // requireSession.
    execute(c, "DELETE FROM SV_SESSI WHERE (TIP_SESI = 'M' AND FEC_VENC < ?1) OR (TIP_SESI = 'P' AND FEC_ULTI < ?2)",
            {Variant(now), Variant(now - std::int64_t(cfg_.idleMinutes) * 60)});
    execute(c,
            "INSERT INTO SV_SESSI (TOK_HASH, TIP_SESI, COD_USUA, COD_EMPR, COD_PROG, DIR_IPCL, FEC_CREA, FEC_ULTI, FEC_VENC) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?8)",
            {text(tokenHash(token)), text(std::string(1, kind)), text(user), Variant(std::int32_t(company)), text(program),
             text(ip), Variant(now), expires});
    return token;
}

bool AppServer::userHasCompany(Connection& c, const std::string& user, int company) {
    // Reads the rights anew on each call, without the session cache.
    return guard::loadUserAccess(c, user).granted(company);
}

}  // namespace zorsrv
