#pragma once
// Who may run the program and whose rows a session sees: the server's own
// decision, read from the suite's tables at every session check (never taken
// from the client).
//
// A user holds the companies of GN_UEMPR. For each, the profile is the user
// type (GN_USUAR.TIP_USUA) followed by PER_USUA; the program is granted as
// the client decides it: type "A" (auditor) and "D" (director) always, type
// "C" only when the 5th character of PER_USUA (the access flag) is "S".
#include "backend.h"

#include <string>
#include <utility>
#include <vector>

namespace zorsrv::guard {

// The text of a session whose user is denied the program.
extern const char* const kProgramDenied;

bool programGranted(const std::string& userType, const std::string& perUsua);

struct UserAccess {
    bool exists = false;
    bool active = false;
    std::string type;  // upper-case, trimmed
    struct Company {
        int code = 0;
        bool granted = false;
    };
    std::vector<Company> companies;

    bool holds(int company) const;
    bool granted(int company) const;
    // The companies held with the program granted: the client's scope.
    ClientScope scope() const;
};

// What a session check makes of its user's access for the session's
// company: the session serves; it ends (the user is inactive or gone, or no
// longer holds the company); or it stays but serves nothing (the program is
// denied in that company).
enum class Admission { Admitted,
                       Ended,
                       Denied };
Admission admit(const UserAccess& access, int company);

// Reads the user's row and companies (server statements). `user` is the
// session's code; letter case and blanks do not matter.
UserAccess loadUserAccess(Connection& c, const std::string& user);

}  // namespace zorsrv::guard
