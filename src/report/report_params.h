#pragma once
// Report parameters: process-wide values that the parameter form's
// validation writes before each generation and that the deductions
// processing and the report layouts read. One thread touches them (the
// user-interface thread), so they need no locking.
#include "platform/rtl/variant.h"

#include <QString>

#include <cstdint>

namespace report {

extern rtl::TDateTime gDtFecInic;  // start of the period
extern rtl::TDateTime gDtFecFina;  // end of the period
extern QString gStNatTran;         // nature of the movements: "D" (Ingreso) or "C" (Egreso)
extern std::int32_t gInCodCont;    // payroll accounting
extern std::int32_t gInCodIpro;    // process identifier
extern std::int32_t gInCodUcco;    // cost-centre unit (kept when the unit is left empty)

// The ten prototype codes.
extern std::int32_t gInProLibr;  // "Prototipo Libranza" (checked, selects nothing)
extern std::int32_t gInProRein;  // refunds
extern std::int32_t gInProEmba;  // garnishments
extern std::int32_t gInProRete;  // withholding tax
extern std::int32_t gInProAvol;  // voluntary pension contributions
extern std::int32_t gInProFCon;  // housing fund
extern std::int32_t gInProDLib;  // loan detail
extern std::int32_t gInProDApo;  // contribution detail
extern std::int32_t gInProDAVo;  // voluntary contribution detail
extern std::int32_t gInProApvo;  // voluntary contributions to the mandatory pension fund

// Signatories: full names and positions (" (A)" appended for a head assignment).
extern QString gStNomFir1, gStNomFir2;
extern QString gStNomCar1, gStNomCar2;

}  // namespace report
