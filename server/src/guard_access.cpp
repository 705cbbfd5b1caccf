/*
 * Reads one user's rows and decides from them whether the program may run and which companies a
 * session sees. loadUserAccess fills a UserAccess from two queries, with programGranted setting
 * the flag of each company. admit then judges one company against that object, and scope lists the
 * granted ones. Nothing is kept between calls, so an answer is as fresh as its load.
 */
#include "guard_access.h"

#include <QString>

#include <algorithm>

namespace zorsrv::guard {

const char* const kProgramDenied = "El usuario No Tiene Permisos Para Acceder Al programa";

namespace {
std::string upperTrim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    std::string out = s.substr(b, e - b + 1);
    for (auto& ch : out) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}
}  // namespace

// PER_USUA is not trimmed, because the flag is found by position: "NNNNS" grants type C, while
// "NNNN" or a lower-case "s" does not.
bool programGranted(const std::string& userType, const std::string& perUsua) {
    const std::string t = upperTrim(userType);
    if (t == "A" || t == "D") return true;
    // The access flag is the 5th character after the type letter.
    return t == "C" && perUsua.size() >= 5 && perUsua[4] == 'S';
}

bool UserAccess::holds(int company) const {
    return std::any_of(companies.begin(), companies.end(), [&](const Company& c) { return c.code == company; });
}
bool UserAccess::granted(int company) const {
    return exists && active &&
           std::any_of(companies.begin(), companies.end(), [&](const Company& c) { return c.code == company && c.granted; });
}
ClientScope UserAccess::scope() const {
    ClientScope s;
    if (!exists || !active) return s;
    for (const auto& c : companies)
        if (c.granted) s.companies.push_back(c.code);
    return s;
}

// Ended is tested first, so Denied means an active user who holds the company without the program.
Admission admit(const UserAccess& access, int company) {
    if (!access.exists || !access.active || !access.holds(company)) return Admission::Ended;
    return access.granted(company) ? Admission::Admitted : Admission::Denied;
}

UserAccess loadUserAccess(Connection& c, const std::string& user) {
    UserAccess a;
    const rtl::Variant code(QString::fromStdString(upperTrim(user)));
    {
        auto st = c.prepare("SELECT TIP_USUA, IND_ACTI FROM GN_USUAR WHERE UPPER(TRIM(COD_USUA)) = ?1", false);
        st->bind(1, code);
        // If several rows match once trimmed, the last one read sets the type and the active flag.
        while (st->step()) {
            a.exists = true;
            a.type = upperTrim(st->cell(0).s);
            a.active = upperTrim(st->cell(1).s) == "S";
        }
    }
    if (!a.exists) return a;
    auto st = c.prepare("SELECT COD_EMPR, PER_USUA FROM GN_UEMPR WHERE UPPER(TRIM(COD_USUA)) = ?1 ORDER BY COD_EMPR", false);
    st->bind(1, code);
    while (st->step()) {
        const Cell empr = st->cell(0);
        UserAccess::Company co;
        // A code stored as text is converted; text without leading digits becomes 0.
        co.code = int(empr.kind == Cell::Kind::Integer ? empr.i : std::atoll(empr.s.c_str()));
        co.granted = programGranted(a.type, st->cell(1).s);
        a.companies.push_back(co);
    }
    return a;
}

}  // namespace zorsrv::guard
