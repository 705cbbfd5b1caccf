#pragma once
// What a delta may write, decided by the server before the engine sees it:
//
//  * the tables (and columns) of an allow-list: by default the notes' tables
//    GN_NOTAS, GN_NFILE and GN_CONOT, the only ones the program applies
//    deltas to; the setting `delta-tables` replaces it. GN_USUAR, GN_UEMPR,
//    the server's SV_ tables, the engine's catalogs and the secret columns
//    (CLA_HASH, PAS_MBOX) are never writable, whatever the setting says;
//  * each cell a value of its column's declared type (a text where a number
//    is declared, a number where a date is, a text longer than its column:
//    refused);
//  * on a table with COD_EMPR, rows of the session's companies only: the new
//    company and the original one must both be in the scope.
//
// A refusal of a row is that row's reconcile error; nothing of it is written.
#include "backend.h"

#include "platform/rtl/variant.h"

#include <map>
#include <set>
#include <string>

namespace zorsrv {

class DeltaPolicy {
public:
    // "GN_NOTAS, GN_NFILE, T_MOVIM(VAL_MOVI DES_MOVI)": tables, each with all
    // its columns or with the columns in parentheses. Empty: the default.
    // Raises std::runtime_error with a Spanish text when malformed.
    static DeltaPolicy parse(const std::string& setting);
    static const char* defaultSetting() { return "GN_NOTAS, GN_NFILE, GN_CONOT"; }

    // "" when deltas may write the table, else the reason.
    std::string tableRefusal(const std::string& table) const;
    // "" when deltas may write the column of an allowed table, else the reason.
    std::string columnRefusal(const std::string& table, const std::string& column) const;

private:
    std::map<std::string, std::set<std::string>> tables_;  // upper-case; empty set: every column
};

// "" when the value fits the column's declared type, else the reason (names
// the column; quotes at most the start of the value).
std::string cellRefusal(const std::string& column, const std::string& declType, const rtl::Variant& value);

// The company of a cell (COD_EMPR); false when it is not a whole number.
bool companyOf(const rtl::Variant& value, int& company);

}  // namespace zorsrv
