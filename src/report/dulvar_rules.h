#pragma once
// The decisions of the deductions processing, apart from the data module that
// wires them: the statements of each query for a set of options, the
// categories of each report kind, and the money rules (exact sums in cents,
// the split of one third party's deductions, the per-fund totals).
#include "platform/rtl/variant.h"
#include "report/report_kinds.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace report::dulvar {

// What the statements depend on.
struct QueryOptions {
    ReportKind kind = ReportKind::ThirdParties;
    bool unitEmpty = false;        // the cost-centre unit edit is empty
    bool withDocument = false;     // a document number was given
    bool retroactiveOnly = false;  // only retroactive accumulations
};

// The unit condition is left out only for a kind whose unit is optional, with an empty unit.
bool usesUnit(ReportKind kind, bool unitEmpty);

// The lines of each processing statement (each fragment one line).
QStringList sqlTerce(const QueryOptions& o);
QStringList sqlNmAcum1(const QueryOptions& o);
QStringList sqlNmAcum2(const QueryOptions& o);
QStringList sqlReint(const QueryOptions& o);

// --- money: amounts are kept as whole cents.
using Cents = std::int64_t;
// The value of an amount column as cents (a sum of two-decimal amounts read
// back as a binary double is rounded to the nearest cent).
Cents centsOf(const rtl::Variant& v);
double toReal(Cents c);
// num / den rounded to the nearest integer, halves to the even neighbour (den > 0).
std::int64_t divideHalfEven(std::int64_t num, std::int64_t den);

// The third party whose deductions are split, and the one that receives the share.
inline constexpr double kSplitThirdParty = 860512377.0;
inline constexpr double kReceivingThirdParty = 899304128.0;
// Whether a third party's sum is split in a category (third-party totals only).
bool splitApplies(bool checksThirdParty, std::int16_t categoria, double codTerc);
struct Split {
    Cents principal;  // 95 %, rounded to a whole amount, halves to even
    Cents receiver;   // 5 %, rounded the same way on its own
};
Split splitShares(Cents sum);

// Name of a third party: for type "N" the surname field alone, otherwise
// surname field, a blank and name field.
QString composedName(const QString& tipTerc, const QString& nomTerc, const QString& apeTerc);
// Prefix of a social-security row by the first concept of its category.
QString socialSecurityPrefix(std::int16_t firstConcept);

// Per-fund totals of the social-security rows, given in index order
// (category, third party): the sum of each run of rows with the same category
// and third party, on the run's last row; nullopt on the other rows.
struct TotalRow {
    std::int16_t categoria;
    double codTerc;
    Cents valor;
};
std::vector<std::optional<Cents>> totalsByFund(const std::vector<TotalRow>& rows);

}  // namespace report::dulvar
