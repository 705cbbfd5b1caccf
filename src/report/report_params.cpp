/*
 * Defines the report's parameters as variables shared across the program; dates and codes start at
 * zero and texts empty, which is what code reading them before any assignment sees.
 */
#include "report/report_params.h"

namespace report {

rtl::TDateTime gDtFecInic = 0;
rtl::TDateTime gDtFecFina = 0;
QString gStNatTran;
std::int32_t gInCodCont = 0;
std::int32_t gInCodIpro = 0;
std::int32_t gInCodUcco = 0;

std::int32_t gInProLibr = 0;
std::int32_t gInProRein = 0;
std::int32_t gInProEmba = 0;
std::int32_t gInProRete = 0;
std::int32_t gInProAvol = 0;
std::int32_t gInProFCon = 0;
std::int32_t gInProDLib = 0;
std::int32_t gInProDApo = 0;
std::int32_t gInProDAVo = 0;
std::int32_t gInProApvo = 0;

QString gStNomFir1, gStNomFir2;
QString gStNomCar1, gStNomCar2;

}  // namespace report
