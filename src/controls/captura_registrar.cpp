// Makes the plug-in's load create the real list-of-values window.
#include "controls/captura.h"
#include "host/plugin.h"

namespace {
const host::FactoryRegistrar registerCaptura(host::ObjectKind::Captura,
                                             [] { return std::unique_ptr<QObject>(new controls::TCaptura); });
}
