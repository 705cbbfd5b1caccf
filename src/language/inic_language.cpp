/*
 * Finds the language code of a user or company in the database, asks a web service for the
 * matching translation document and hands it to the language components. Both InicLanguage
 * overloads end in CargarTraduccion, and the caller's single data set serves the language query
 * first and the address query second, so each result is read and closed before the next statement.
 * Traducir is the separate, later step that applies the loaded documents to a form or data module.
 */
#include "language/inic_language.h"

#include "platform/db/clientdataset.h"
#include "platform/rtl/strutils.h"

#include <typeinfo>

namespace language {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

QStringList lines(std::initializer_list<const char*> l) {
    QStringList out;
    for (const char* s : l) out << QString::fromLatin1(s);
    return out;
}

void prepare(db::ClientDataSet& ds, const QStringList& sql) {
    // The set may still be open from the caller or from a read that raised, so it is closed before
    // its statement changes.
    ds.close();
    if (ds.providerName().isEmpty()) ds.setProviderName(QString::fromLatin1(kTemporalProvider));
    ds.setCommandText(sql.join(kCrLf));
}

int readLanguage(db::ClientDataSet& ds) {
    ds.open();
    const int lang = ds.fieldByName(QStringLiteral("COD_LANG")).asInteger();
    ds.close();
    return lang;
}

}  // namespace

std::vector<TKLngDefi*> ownLanguageComponents(QObject* form) {
    std::vector<TKLngDefi*> out;
    for (QObject* o : componentsOf(form))
        if (typeid(*o) == typeid(TKLngDefi)) out.push_back(static_cast<TKLngDefi*>(o));
    return out;
}

QString translationServiceAddress(db::ClientDataSet& ds) {
    prepare(ds, lines({"SELECT WES_URLU", "FROM GN_WEBSE", "WHERE UPPER(TIP_SERV) = :PST_TIP_SERV"}));
    ds.ParamByName(QStringLiteral("PST_TIP_SERV")).setAsString(QString::fromLatin1(kTranslationServiceType));
    ds.open();
    QString address;
    for (ds.first(); !ds.eof(); ds.next()) {
        const QString u = rtl::trim(ds.fieldByName(QStringLiteral("WES_URLU")).asString());
        if (!u.isEmpty()) {
            address = u;
            break;
        }
    }
    ds.close();
    return address;
}

void InicLanguage(db::ClientDataSet* ds, const QString& gStCodiUsua, const QString& gStNombProg,
                  const LanguageTargets& targets) {
    if (!ds) return;
    try {
        prepare(*ds, lines({"SELECT COD_LANG", "FROM GN_USUAR", "WHERE UPPER(COD_USUA) = :PST_COD_USUA"}));
        ds->ParamByName(QStringLiteral("PST_COD_USUA")).setAsString(gStCodiUsua);
        // readLanguage runs while the arguments are evaluated, so the data set is closed again
        // when CargarTraduccion puts the address query into it.
        CargarTraduccion(ds, readLanguage(*ds), gStNombProg, targets);
    } catch (...) {
        // The program starts untranslated.
    }
}

void InicLanguage(db::ClientDataSet* ds, std::int16_t gSmCodEmpr, const QString& gStNombProg,
                  const LanguageTargets& targets) {
    if (!ds) return;
    try {
        prepare(*ds, lines({"SELECT COD_LANG", "FROM GN_EMPRE", "WHERE UPPER(COD_EMPR) = :PSM_COD_EMPR"}));
        ds->ParamByName(QStringLiteral("PSM_COD_EMPR")).setAsSmallInt(gSmCodEmpr);
        CargarTraduccion(ds, readLanguage(*ds), gStNombProg, targets);
    } catch (...) {
    }
}

void CargarTraduccion(db::ClientDataSet* ds, int codLang, const QString& gStNombProg, const LanguageTargets& targets) {
    if (!ds) return;
    try {
        const QString address = translationServiceAddress(*ds);
        // The test below sees the narrowed value: 40000 becomes -25536 and ends the load just as 0
        // does.
        const auto lang = static_cast<std::int16_t>(codLang);
        if (lang <= 0 || address.isEmpty()) return;
        TKLngDefi* shared = targets.registryComponent;
        vortel::TVORTELClientObject client;
        client.setUrl(address);
        client.setTransportOptions(targets.transport);
        // The answer is expected in element 0 of a one-element array; the request carries the
        // language code and the program name, in that order.
        rtl::Variant out(rtl::VariantArray(1));
        QString error;
        const rtl::Variant in(rtl::VariantArray{rtl::Variant(lang), rtl::Variant(gStNombProg)});
        if (client.Especificacion(in, out, error) != 0) return;
        // An answer that is no array, or an empty one, gives an empty document, which is still
        // handed on and replaces the earlier one.
        const QString doc = out.isArray() && out.arrayLength() > 0 ? out[0].toString() : QString();
        // The registry's component first; without it the document goes nowhere.
        if (!shared) return;
        shared->setJsonText(doc);
        for (TKLngDefi* own : ownLanguageComponents(targets.form))
            if (own != shared) own->setJsonText(doc);
    } catch (...) {
    }
}

void Traducir(TKLngDefi* registryComponent, QObject* form, QObject* root) {
    if (registryComponent) registryComponent->Translate(root);
    // The registry's component may itself belong to the form, so it is skipped here to avoid
    // translating twice. Each Translate starts from the program's own texts, not from the result
    // of the call before.
    for (TKLngDefi* own : ownLanguageComponents(form))
        if (own != registryComponent) own->Translate(root);
}

}  // namespace language
