#pragma once
// The common ancestor of the suite's client forms: remote functions by name,
// the interface language, the option-selection dialog and small helpers for
// control trees.
#include "framework/klistcomponents.h"
#include "framework/remotefunction.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/forms.h"

#include <QStringList>

#include <cstdint>
#include <functional>

namespace data {
class SDCOMConnection;
class SClientDataSet;
}
namespace vcl {
class PageControl;
}

namespace framework {

// The translation service's Especificacion call: address, input [language
// (16-bit), program], output, error text -> status (0 success). The language
// subsystem installs its client here; without one no service is contacted.
using LanguageService = std::function<int(const QString& url, const rtl::Variant& in, rtl::Variant& out, QString& error)>;
void setLanguageService(LanguageService service);

// Statements of the language look-up (lines joined by CR LF).
QString languageOfUserSql();
QString languageOfCompanySql();
QString languageServiceSql();

class TFrmCliAncestro : public vcl::Form {
    Q_OBJECT
public:
    explicit TFrmCliAncestro(QWidget* parent = nullptr);
    ~TFrmCliAncestro() override;

    int ExecRemoteFunction(data::SDCOMConnection* DCOMConn, const QString& FunctionName, const rtl::Variant& pDataIn,
                           rtl::Variant& pDataOut, QString& pStError);

    void ExportarConDetalle_Agregar(db::ClientDataSet* aDataSet, const QString& aTitulo,
                                    std::function<void(QObject*)> aOnBeforeExport = {});
    void ExportarConDetalle_Eliminar(db::ClientDataSet* aDataSet);

    // Loads the interface language of a user or of a company for a program.
    // A missing data set does nothing; errors of the service are ignored.
    void InicLanguage(data::SClientDataSet* pCdsTemporal, const QString& gStCodiUsua, const QString& gStNombProg);
    void InicLanguage(data::SClientDataSet* pCdsTemporal, std::int16_t gSmCodEmpr, const QString& gStNombProg);
    // Translate of the registry's KLngDefiOrvane, then of every language
    // component this form owns, on the form or data module.
    void Traducir(QObject* aFormOrDataModule);

    // The option dialog: the selected index on OK (-1 when none), else -1.
    int InputOptionSelect(const QString& caption, const QStringList& options, const QString& groupCaption,
                          int defaultIndex);
    static QString CopyFromTo(const QString& S, const QString& A, const QString& B, bool IncludeAB) {
        return framework::CopyFromTo(S, A, B, IncludeAB);
    }

    static rtl::Variant ValOfVarArray(const rtl::Variant& Value, int ValIndex, const rtl::Variant& DefaultValue = {}) {
        return framework::ValOfVarArray(Value, ValIndex, DefaultValue);
    }
    static void CenterControl(QWidget* aControl, QWidget* aParent, bool doVertical);
    static void PropagateEnable(QWidget* pControl, bool Value, vcl::TColor aClEnabled, vcl::TColor aClDisabled);
    static void PropagateEnable(const std::vector<QWidget*>& pControls, bool Value, vcl::TColor aClEnabled,
                                vcl::TColor aClDisabled);
    static void SetPageControlTab(vcl::PageControl* aPageControl, int aPageIndex, bool ActivePageTabVisible,
                                  bool HideTabs);

    // Whether obj is a language component (class TKLngDefi exactly).
    static bool isLanguageComponent(const QObject* obj);

private:
    void CargarTraduccion(data::SClientDataSet* cds, std::int16_t language, const QString& program);
};

}  // namespace framework
