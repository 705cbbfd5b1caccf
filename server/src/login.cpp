// Log-in: the menu log-in, ProgramLogin, the password check and the count of
// failed attempts (LoginGuard). A password hash is verified with no database
// connection held: the user's row is read, the connection given back, the
// hash verified (tens of milliseconds and of MiB), and only then a connection
// taken again to open the session.
#include "appserver.h"
#include "login.h"
#include "request_util.h"

#include "platform/remote/wire.h"

#include <sodium.h>

#include <QDateTime>

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace zorsrv {

// ---- LoginGuard -----------------------------------------------------------

LoginGuard::LoginGuard(int maxFailures, int lockSeconds, std::size_t maxEntries)
    : maxFailures_(std::max(1, maxFailures)), lockSeconds_(std::max(0, lockSeconds)), maxEntries_(std::max<std::size_t>(16, maxEntries)) {}

namespace {
std::string pairKey(const std::string& user, const std::string& address) { return user + '\n' + address; }
constexpr auto kForget = std::chrono::hours(24);  // a pair without failures this long starts afresh
constexpr auto kLongestLock = std::chrono::hours(24);
}  // namespace

void LoginGuard::touch(const std::string& key, Entry& e) {
    if (e.listed) order_.erase(e.pos);
    order_.push_front(key);
    e.pos = order_.begin();
    e.listed = true;
}

void LoginGuard::evict(Clock::time_point now) {
    // Forgotten first: pairs whose last failure is old and that hold no lock.
    while (!order_.empty()) {
        auto it = entries_.find(order_.back());
        const Entry& e = it->second;
        if (e.inFlight > 0 || e.lockedUntil > now || now - e.lastFailure < kForget) break;
        entries_.erase(it);
        order_.pop_back();
    }
    if (entries_.size() < maxEntries_) return;
    // Still full: the least recently used pair without a lock or an attempt
    // in progress; failing that, the least recently used of all.
    for (auto rit = order_.rbegin(); rit != order_.rend(); ++rit) {
        auto it = entries_.find(*rit);
        if (it->second.inFlight == 0 && it->second.lockedUntil <= now) {
            order_.erase(std::next(rit).base());
            entries_.erase(it);
            return;
        }
    }
    for (auto rit = order_.rbegin(); rit != order_.rend(); ++rit) {
        auto it = entries_.find(*rit);
        if (it->second.inFlight == 0) {
            order_.erase(std::next(rit).base());
            entries_.erase(it);
            return;
        }
    }
}

bool LoginGuard::begin(const std::string& user, const std::string& address, std::chrono::seconds* retry) {
    const std::string key = pairKey(user, address);
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto now = now_();
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            evict(now);
            it = entries_.emplace(key, Entry{}).first;
        }
        Entry& e = it->second;
        touch(key, e);
        if (e.lockouts > 0 && e.lockedUntil <= now && now - e.lastFailure >= kForget) e.lockouts = 0;
        if (e.lockedUntil > now) {
            if (retry) *retry = std::chrono::ceil<std::chrono::seconds>(e.lockedUntil - now);
            return false;
        }
        // Attempts being verified count as failures until they end: when they
        // are as many as the attempts left, this one waits for one of them
        // (a right password of the same user is never refused for it).
        if (e.failures + e.inFlight < maxFailures_) {
            ++e.inFlight;
            return true;
        }
        ended_.wait(lock);
    }
}

void LoginGuard::end(const std::string& user, const std::string& address, bool ok) {
    const auto now = now_();
    const std::string key = pairKey(user, address);
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    ended_.notify_all();
    Entry& e = it->second;
    if (e.inFlight > 0) --e.inFlight;
    if (ok) {
        if (e.inFlight == 0) {
            order_.erase(e.pos);
            entries_.erase(it);
        } else {
            e.failures = 0;
            e.lockouts = 0;
        }
        return;
    }
    e.lastFailure = now;
    if (++e.failures >= maxFailures_) {
        e.failures = 0;
        ++e.lockouts;
        auto lock = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(lockSeconds_));
        for (int i = 1; i < e.lockouts && lock < kLongestLock; ++i) lock *= 2;
        e.lockedUntil = now + std::min<Clock::duration>(lock, kLongestLock);
    }
}

std::size_t LoginGuard::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// ---- the log-in calls -----------------------------------------------------

namespace {

using namespace request;
using rtl::Variant;
using rtl::VariantArray;

// Company names joined for the login array. A name holding a comma or a
// double quote is enclosed in double quotes with inner quotes doubled (the
// comma-text rule), so the list never splits inside a name.
std::string commaItem(const std::string& s) {
    if (s.find_first_of(",\"") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// The date format setting ("dd/mm/yyyy") applied to a date.
std::string formatDate(const QDate& d, const std::string& fmt) {
    QString f = QString::fromStdString(fmt).toLower();
    f.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    return d.toString(f).toStdString();
}

// Verifications at once: each takes tens of MiB, so a flood of log-ins
// waits here instead of taking the memory of the machine.
class Verifications {
public:
    Verifications() : free_(int(std::clamp(std::thread::hardware_concurrency(), 2u, 64u))) {}
    void acquire() {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return free_ > 0; });
        --free_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    int free_;
};

bool verifyHash(const std::string& hash, const std::string& password) {
    static Verifications verifying;
    verifying.acquire();
    const bool ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    verifying.release();
    return ok;
}

}  // namespace

bool AppServer::verifyUser(const std::string& userIn, const std::string& password, const std::string& address, UserRow& row,
                           std::string& error) {
    const std::string user = upper(trim(userIn));
    static const std::string badCredentials = "Usuario o clave incorrectos";
    if (user.empty() || password.empty()) {
        error = "Debe indicar el usuario y la clave";
        return false;
    }
    if (!logins_.begin(user, address)) {
        error = "Usuario bloqueado temporalmente por intentos fallidos; intente de nuevo en unos minutos";
        return false;
    }
    // The reservation made by begin() is always ended, also by an exception.
    struct Outcome {
        LoginGuard& guard;
        const std::string &user, &address;
        bool ok = false;
        ~Outcome() { guard.end(user, address, ok); }
    } outcome{logins_, user, address};

    std::string hash;
    bool found = false;
    {
        auto lease = pool_.acquire();
        query(*lease, "SELECT COD_USUA, CLA_HASH, TIP_USUA, IND_ACTI FROM GN_USUAR WHERE UPPER(TRIM(COD_USUA)) = ?1", {text(user)},
              [&](Statement& st) {
                  found = true;
                  row.code = trim(st.cell(0).s);
                  hash = st.cell(1).s;
                  row.type = upper(trim(st.cell(2).s));
                  row.active = upper(trim(st.cell(3).s));
              });
    }  // the connection goes back before the slow part
    // An unknown user costs the same verification as a known one.
    static const std::string dummy = hashPassword("\x01zor-dummy-password");
    const std::string& against = found && !hash.empty() ? hash : dummy;
    outcome.ok = verifyHash(against, password) && found && !hash.empty();
    if (!outcome.ok) error = badCredentials;
    return outcome.ok;
}

Response AppServer::menuLogin(const json& req, const std::string& address) {
    const std::string user = stringMember(req, "user", true);
    const std::string password = stringMember(req, "password", true);
    UserRow row;
    std::string error;
    if (!verifyUser(user, password, address, row, error)) fail(401, error);
    if (row.active != "S") fail(403, "El usuario " + row.code + " está inactivo");
    auto lease = pool_.acquire();
    return {200, {{"session", newSession(*lease, 'M', row.code, 0, std::string(), std::string())}}};
}

Response AppServer::programLogin(const VariantArray& args, const std::string& address) {
    auto answer = [](int status, const VariantArray& result, const std::string& error, const std::string& token) {
        Response r{200, {{"result", wire::encodeVariant(Variant(std::int32_t(status)))}, {"out", json::array({wire::encodeVariant(Variant(result)), wire::encodeVariant(text(error))})}}};
        if (!token.empty()) r.body["session"] = token;
        return r;
    };
    if (args.empty() || !args[0].isArray() || args[0].arrayLength() < 6)
        fail(400, "Solicitud mal formada: ProgramLogin espera la lista de 8 datos de ingreso");
    const auto& items = args[0].toArray();
    auto item = [&](std::size_t i) { return i < items.size() ? str(items[i]) : std::string(); };
    const std::string menuKey = trim(item(0)), user = item(1), password = item(2), program = trim(item(5)), ip = item(6);
    int wanted = 0;
    try {
        wanted = items[4].isEmptyOrNull() ? 0 : items[4].toInt();
    } catch (const rtl::Exception&) { wanted = 0; }

    UserRow row;
    std::string error;
    if (!verifyUser(user, password, address, row, error)) return answer(1, {}, error, {});

    auto lease = pool_.acquire();
    Connection& c = *lease;
    struct Company {
        int code;
        std::string name, flags;
    };
    std::vector<Company> companies;
    query(c,
          "SELECT E.COD_EMPR, E.NOM_EMPR, U.PER_USUA FROM GN_UEMPR U JOIN GN_EMPRE E ON E.COD_EMPR = U.COD_EMPR "
          "WHERE UPPER(TRIM(U.COD_USUA)) = ?1 ORDER BY E.COD_EMPR",
          {text(upper(row.code))}, [&](Statement& st) {
              companies.push_back({int(st.cell(0).i), trim(st.cell(1).s), trim(st.cell(2).s)});
          });
    std::string denied;
    if (row.active != "S") denied = "El usuario " + row.code + " está inactivo. Bloqueado el acceso.";
    else if (companies.empty())
        denied = "El usuario " + row.code + " no tiene empresas asignadas. Bloqueado el acceso.";

    const Company* chosen = nullptr;
    for (const auto& co : companies)
        if (co.code == wanted) chosen = &co;
    if (!chosen && !companies.empty()) chosen = &companies.front();
    std::string codes, names;
    for (const auto& co : companies) {
        if (!codes.empty()) {
            codes += ',';
            names += ',';
        }
        codes += std::to_string(co.code);
        names += commaItem(co.name);
    }
    const QDateTime now = QDateTime::currentDateTime();
    VariantArray result = {
        text(backend_->engineCode()),
        text(backend_->databaseName()),
        text(cfg_.description),
        text(denied),
        Variant(!denied.empty()),
        Variant(false),
        Variant(!companies.empty()),
        text(codes),
        text(names),
        text(ZOR_SERVER_VERSION),
        text(formatDate(now.date(), cfg_.dateFormat)),
        text(chosen ? std::to_string(chosen->code) + row.type + chosen->flags : std::string()),
        Variant(std::int32_t(0)),
        text(cfg_.dateFormat),
        Variant(std::int16_t(std::min(cfg_.threads, 32767))),
        Variant(false),
    };
    if (!denied.empty()) return answer(0, result, std::string(), {});

    bool fromMenu = false;
    if (!menuKey.empty()) {
        query(c, "SELECT COD_USUA, FEC_VENC FROM SV_SESSI WHERE TOK_HASH = ?1 AND TIP_SESI = 'M'", {text(tokenHash(menuKey))},
              [&](Statement& st) {
                  fromMenu = upper(trim(st.cell(0).s)) == upper(row.code) && st.cell(1).i > QDateTime::currentSecsSinceEpoch();
              });
    }
    const std::string token = newSession(c, 'P', row.code, chosen ? chosen->code : 0, program, ip);
    return answer(fromMenu ? 0 : 2, result, std::string(), token);
}

}  // namespace zorsrv
