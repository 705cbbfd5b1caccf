#pragma once
// The parameters of one report run: written by the parameter form's
// validation before each generation, read by the deductions processing and
// by the report layouts' variables. The form owns the value and hands it to
// the data modules; nothing here is process-wide. The member names are the
// design's (`gDt`/`gSt`/`gIn`: date, text, integer parameter).
#include "platform/rtl/variant.h"

#include <QString>

#include <array>
#include <cstdint>

namespace report {

struct ReportParameters {
    rtl::TDateTime gDtFecInic = 0;  // start of the period
    rtl::TDateTime gDtFecFina = 0;  // end of the period
    QString gStNatTran;             // nature of the movements: "D" (Ingreso) or "C" (Egreso)
    std::int32_t gInCodCont = 0;    // payroll accounting
    std::int32_t gInCodIpro = 0;    // process identifier
    std::int32_t gInCodUcco = 0;    // cost-centre unit (kept when the unit is left empty)

    // The ten prototype codes.
    std::int32_t gInProLibr = 0;  // "Prototipo Libranza" (checked, selects nothing)
    std::int32_t gInProRein = 0;  // refunds
    std::int32_t gInProEmba = 0;  // garnishments
    std::int32_t gInProRete = 0;  // withholding tax
    std::int32_t gInProAvol = 0;  // voluntary pension contributions
    std::int32_t gInProFCon = 0;  // housing fund
    std::int32_t gInProDLib = 0;  // loan detail
    std::int32_t gInProDApo = 0;  // contribution detail
    std::int32_t gInProDAVo = 0;  // voluntary contribution detail
    std::int32_t gInProApvo = 0;  // voluntary contributions to the mandatory pension fund

    // Signatories: full names and positions (" (A)" appended for a head assignment).
    QString gStNomFir1, gStNomFir2;
    QString gStNomCar1, gStNomCar2;

    // A prototype parameter: its member, as the categories and the form's
    // prototype rows name it.
    using Prototype = std::int32_t ReportParameters::*;
    std::int32_t& operator[](Prototype p) { return this->*p; }
    std::int32_t operator[](Prototype p) const { return this->*p; }
};

// The prototype parameters in the order of the form's "Prototipos" tab.
inline constexpr std::array<ReportParameters::Prototype, 10> kPrototypeOrder{
    &ReportParameters::gInProLibr,
    &ReportParameters::gInProRein,
    &ReportParameters::gInProEmba,
    &ReportParameters::gInProRete,
    &ReportParameters::gInProAvol,
    &ReportParameters::gInProFCon,
    &ReportParameters::gInProDLib,
    &ReportParameters::gInProDApo,
    &ReportParameters::gInProDAVo,
    &ReportParameters::gInProApvo,
};

}  // namespace report
