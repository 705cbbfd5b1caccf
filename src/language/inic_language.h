#pragma once
// Loading the interface language of a user or a company from the translation
// service and translating forms and data modules with it. Every failure is
// swallowed: the program then simply starts untranslated.
#include "language/klngdefi.h"
#include "language/vortel_client.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace db {
class ClientDataSet;
}

namespace language {

// Provider of the ad-hoc statements: a data set handed over without a
// provider name gets this one.
inline constexpr char kTemporalProvider[] = "DtsPTemporal";
// Service type of the translation service in GN_WEBSE.
inline constexpr char kTranslationServiceType[] = "EML";

// Where the loaded document goes: the shared registry's KLngDefiOrvane and
// the components of the calling form whose class is exactly TKLngDefi.
struct LanguageTargets {
    TKLngDefi* registryComponent = nullptr;
    QObject* form = nullptr;
    vortel::TransportOptions transport;  // time-outs of the service call
};

// The language of a user (by user code) or of a company (by 16-bit company
// code) for a program; then CargarTraduccion.
void InicLanguage(db::ClientDataSet* pCdsTemporal, const QString& gStCodiUsua, const QString& gStNombProg,
                  const LanguageTargets& targets);
void InicLanguage(db::ClientDataSet* pCdsTemporal, std::int16_t gSmCodEmpr, const QString& gStNombProg,
                  const LanguageTargets& targets);

// Fetches the service address (GN_WEBSE, type "EML"), and for a language code
// above 0 and a non-empty address asks the service for the program's document
// and hands it to the targets' language components.
void CargarTraduccion(db::ClientDataSet* pCdsTemporal, int codLang, const QString& gStNombProg,
                      const LanguageTargets& targets);

// The service address of the translation service: the first non-blank
// WES_URLU (trimmed) of type "EML"; empty when none. Raises what the data set raises.
QString translationServiceAddress(db::ClientDataSet& ds);

// Translate of the registry's component on the root, then of every component
// of `form` whose class is exactly TKLngDefi, in component order.
void Traducir(TKLngDefi* registryComponent, QObject* form, QObject* root);

// The components of `form` whose class is exactly TKLngDefi.
std::vector<TKLngDefi*> ownLanguageComponents(QObject* form);

}  // namespace language
