#pragma once
// The report kinds: one entry per kind, and every part of the program that
// depends on the kind reads it here: the parameter form (its selector, the
// tabs and fields that apply), the processing (the categories and how one
// third party's sum becomes rows), the report module (the layout), the batch
// run and the tests. A new kind is a value of ReportKind, its entry in
// kReportKinds, its layout and the layout's resource line.
#include "report/report_params.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace report {

// In the order of the form's report selector (its item index).
enum class ReportKind : int {
    ThirdParties,           // "Terceros"
    ThirdPartyDetail,       // "Detalle Terceros"
    SocialSecurity,         // "Seg. Social"
    RefundDetail,           // "Detalle Reintegros"
    EmployeesByThirdParty,  // "Detalle Empleados X Tercero"
};

// How the processing turns one third party's sum in a category into rows of
// the result table.
enum class Processing {
    ThirdPartyTotals,  // one row per third party (with the split of one third party's sum)
    EmployeeTotals,    // one row per employee, the accumulations summed (QryNmAcum1)
    EmployeeLines,     // one row per accumulation, with the municipality (QryNmAcum2)
    FundTotals,        // one row per fund, selected by three concepts, and each fund's total
    RefundConcepts,    // one row per refund concept (QryReint)
};

// One category of a kind: its code and name, and the prototype parameter
// whose concepts select its movements, or (social security) three concepts.
struct Category {
    std::int16_t code;
    const char16_t* name;
    ReportParameters::Prototype prototype;  // nullptr: selected by `concepts`
    std::array<std::int16_t, 3> concepts;
};

struct ReportKindInfo {
    ReportKind kind;
    const char16_t* label;      // the item of the form's report selector
    const char16_t* component;  // the report component; its layout is ":/report/layouts/<component>.xml"
    Processing processing;
    std::span<const Category> categories;  // in processing order
    bool prototypesTab;                    // the "Prototipos" tab is shown
    bool unitOptional;                     // the cost-centre unit may be left empty (then every unit counts)
    bool perThirdPartyLists;               // the remittance lists (one file per third party) apply
};

namespace kinds_detail {
using P = ReportParameters;
inline constexpr Category kThirdParties[] = {
    {7, u"Libranzas", &P::gInProDLib, {}},
    {8, u"Aportes", &P::gInProDApo, {}},
    {9, u"Aportes Voluntarios", &P::gInProDAVo, {}},
    {2, u"Reintegros", &P::gInProRein, {}},
    {3, u"Embargos", &P::gInProEmba, {}},
    {4, u"Retención en la Fuente", &P::gInProRete, {}},
    {5, u"Aportes Voluntarios", &P::gInProAvol, {}},
    {6, u"Fomento a la Construcción", &P::gInProFCon, {}},
    {10, u"Aportes Voluntario Fondo Obligatorio Pensión", &P::gInProApvo, {}},
};
inline constexpr Category kThirdPartyDetail[] = {
    {5, u"Aportes Voluntarios", &P::gInProAvol, {}},
    {6, u"Fomento a la Construcción", &P::gInProFCon, {}},
};
inline constexpr Category kSocialSecurity[] = {
    {1, u"AFP", nullptr, {4501, 2501, 3501}},
    {1, u"AFP", nullptr, {4502, 2502, 3502}},
    {1, u"AFP", nullptr, {4503, 2503, 3503}},
    {2, u"EPS", nullptr, {4500, 2500, 3500}},
};
inline constexpr Category kRefunds[] = {{2, u"Reintegros", &P::gInProRein, {}}};
inline constexpr Category kEmployees[] = {
    {7, u"Libranzas", &P::gInProDLib, {}},
    {8, u"Aportes", &P::gInProDApo, {}},
    {9, u"Aportes Voluntarios", &P::gInProDAVo, {}},
};
}  // namespace kinds_detail

inline constexpr std::array kReportKinds{
    ReportKindInfo{ReportKind::ThirdParties, u"Terceros", u"frxRptDulvar", Processing::ThirdPartyTotals,
                   kinds_detail::kThirdParties, true, false, false},
    ReportKindInfo{ReportKind::ThirdPartyDetail, u"Detalle Terceros", u"frxRptDetTerc", Processing::EmployeeTotals,
                   kinds_detail::kThirdPartyDetail, true, false, true},
    ReportKindInfo{ReportKind::SocialSecurity, u"Seg. Social", u"frxRptSegSoci", Processing::FundTotals,
                   kinds_detail::kSocialSecurity, false, false, false},
    ReportKindInfo{ReportKind::RefundDetail, u"Detalle Reintegros", u"frxRptReint", Processing::RefundConcepts,
                   kinds_detail::kRefunds, true, false, false},
    ReportKindInfo{ReportKind::EmployeesByThirdParty, u"Detalle Empleados X Tercero", u"frxRptTerEmpl",
                   Processing::EmployeeLines, kinds_detail::kEmployees, true, true, true},
};
inline constexpr int kNumReportKinds = int(kReportKinds.size());

// The table is in the enum's order: entry i describes ReportKind(i).
consteval bool kindsInOrder() {
    for (int i = 0; i < kNumReportKinds; ++i)
        if (kReportKinds[std::size_t(i)].kind != ReportKind(i)) return false;
    return true;
}
static_assert(kindsInOrder(), "kReportKinds must list the kinds in the order of ReportKind");

constexpr const ReportKindInfo& kindInfo(ReportKind k) { return kReportKinds.at(std::size_t(k)); }
constexpr int kindIndex(ReportKind k) { return int(k); }
// The kind of a selector index; none for an index out of the table.
constexpr std::optional<ReportKind> kindFromIndex(int index) {
    if (index < 0 || index >= kNumReportKinds) return std::nullopt;
    return ReportKind(index);
}
// The kind of a selector index; raises "Tipo de reporte fuera de rango: <index>" for any other.
ReportKind kindOrRaise(int index);

// The labels of the report selector, in kind order.
QStringList kindLabels();
// The report component's name ("frxRptDulvar" ...).
QString componentName(ReportKind k);

// The kinds with remittance lists, by label ("Detalle Terceros y Detalle
// Empleados X Tercero") and by selector index ("1 o 4").
QString kindsWithListsLabels();
QString kindsWithListsIndexes();
// For any other kind: "Las listas por tercero son de los reportes <labels>.".
inline constexpr char16_t kMsgNoLists[] = u"Las listas por tercero son de los reportes %1.";
QString noListsMessage();

}  // namespace report
