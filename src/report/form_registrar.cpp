// Makes the plug-in's load create the report's real data modules and form.
#include "host/plugin.h"
#include "report/dtmdulvar.h"
#include "report/dtmreporte.h"
#include "report/frmdulvar.h"

namespace {
// These objects register their factories from their constructors, while the plug-in loads. Each
// factory returns a new parentless object that the caller owns.
const host::FactoryRegistrar registerDtmDulvar(host::ObjectKind::DtmDulvar,
                                               [] { return std::unique_ptr<QObject>(new report::TDtmDulvar); });
const host::FactoryRegistrar registerDtmReporte(host::ObjectKind::DtmReporte,
                                                [] { return std::unique_ptr<QObject>(new report::TDtmReporte); });
// Without arguments the form looks up both modules by name, creating its own if missing.
const host::FactoryRegistrar registerFrmDulvar(host::ObjectKind::FrmDulvar,
                                               [] { return std::unique_ptr<QObject>(new report::TFrmDulvar); });
}  // namespace
