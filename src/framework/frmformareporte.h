#pragma once
// The base form of the suite's report programs: the start-up (session,
// connection, program login, menu hand-off, user and permissions, companies),
// the company change, and the form's services (hints, help, grid colours,
// text export, preview set-up, error hook, modal windows, about box, closing,
// keyboard and size).
#include "framework/frmcliancestro.h"
#include "platform/os/library.h"
#include "platform/rtl/variant.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/dialogs.h"

#include <QPointer>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace data {
class SDCOMConnection;
class SClientDataSet;
}
namespace db {
class ClientDataSet;
class DataSet;
}
namespace reports {
class Report;
class PreviewWindow;
}
namespace vcl {
class DataSource;
class Label;
class DBText;
}
namespace controls {
class TKsCmbCodigo;
class TOrvaneDBgrid;
}
namespace notes {
class TKNotas;
}

namespace framework {

// The resting caption of PnlHint.
inline constexpr char16_t kRestingHint[] = u"Orvane HCM";

// Process-wide: the grid colours were changed in this session.
extern bool gBoColoresCambiados;

// Writes the data set to `fileName` as text: one line per record, the
// exported fields' texts separated by tabs, lines ended by CR LF, in the
// Windows-1252 code page (Latin-1 where it has no character). The cursor
// position is restored and controls enabled again, also on an error.
void exportDataSetToText(db::DataSet& ds, const QString& fileName, bool auditor, bool upperCaseNames);

class TfrmFormaReporte : public TFrmCliAncestro {
    Q_OBJECT
public:
    explicit TfrmFormaReporte(QWidget* parent = nullptr);
    ~TfrmFormaReporte() override;

    // --- start-up and company (runs once when the form is first shown) ---
    // The whole start-up in its order; errors propagate to the caller. A
    // denial (no session user, access denied by the server, no permission)
    // shows its message, requests termination and ends the start-up there.
    virtual void FormCreate();
    // What showing the form runs: FormCreate, and when it raises, the error
    // is shown and termination requested. A termination requested during the
    // start-up closes the form once the start-up has ended (the plug-in's
    // load then answers no window); one requested later closes it at once.
    void runStartup();
    // The start-up raised or requested termination.
    bool startupFailed() const { return startupFailed_; }
    virtual void cmbEmpresaChange();
    int ExecRemoteFunction(const QString& FunctionName, const rtl::Variant& pDataIn, rtl::Variant& pDataOut,
                           QString& pStError);
    bool startupDone() const { return startupDone_; }

    // --- services ---
    void ObjectMouseEnter(QObject* sender);
    void ObjectMouseLeave(QObject* sender);
    void BitBtnAyudaClick();
    void BitBtnCancelarClick() { Close(); }
    void ImgOrvaneClick();
    void NotasOrvaneClick();
    void QBE1Click();
    void ActivarQBE() { QBE1Click(); }
    void MostrarAdmonTareas();
    void ColorFoco1Click() { CustomColor(QLatin1Char('F')); }
    void ColorFilaA1Click() { CustomColor(QLatin1Char('A')); }
    void ColorFilaB1Click() { CustomColor(QLatin1Char('B')); }
    void CustomColor(QChar item);
    void ColoresDefault1Click();
    void DesactivarColores1Click();
    void Texto1Click();
    // Sets the preview hook of every report the data modules hold.
    void DwAsignarRptPreview(const std::vector<reports::Report*>& reports);
    void DwRptPreview(reports::PreviewWindow& preview);
    // The error hook proper: raises when the error library cannot be loaded.
    void AppException(QObject* sender, std::exception_ptr error);
    void ApplicationEventsModalBegin();
    void ApplicationEventsModalEnd();
    void FormClose(vcl::CloseAction& action);
    void FormKeyPress(QChar& key);
    virtual void FormResize();
    void CambiarAltura(int Alto);
    void CambiarTamano(int Alto, int Ancho);
    // The notes picture from ExistenNotas.
    void updateNotesGlyph();

    // --- components (the form definition's names) ---
    data::SDCOMConnection* DCOMCnction = nullptr;
    data::SClientDataSet* QryGnUempr = nullptr;
    data::SClientDataSet* CdsGnEmpre = nullptr;
    vcl::DataSource* DtsGnEmpre = nullptr;
    vcl::DataSource* DtsFrm = nullptr;
    controls::TKsCmbCodigo* cmbEmpresa = nullptr;
    notes::TKNotas* NotasOrvane = nullptr;
    vcl::SpeedButton* DBQbe1 = nullptr;
    vcl::Panel *PnlHint = nullptr, *pnlEmpresa = nullptr, *pnlUsuario = nullptr, *pnlPrograma = nullptr,
               *pnlMotor = nullptr, *PnlOkCancel = nullptr, *PnlSuperior = nullptr;
    vcl::DBText* dbtEmpresa = nullptr;
    vcl::Label* LblTitulo = nullptr;
    vcl::Edit* EdtTitulo = nullptr;
    vcl::BitBtn *BitBtnPrelimin = nullptr, *BitBtnImprimir = nullptr, *BitBtnAyuda = nullptr, *BitBtnCancelar = nullptr;
    controls::TOrvaneDBgrid* DBGFrm = nullptr;
    vcl::Image* ImgOrvane = nullptr;
    vcl::MainMenu* MnPrincipal = nullptr;
    vcl::MenuItem *Archivo1 = nullptr, *Exportar1 = nullptr, *Texto1 = nullptr, *Dbase1 = nullptr, *Paradox1 = nullptr,
                  *InfoBde = nullptr, *AdmonTareas1 = nullptr, *QBE1 = nullptr;
    vcl::ColorDialog* ColorGrilla = nullptr;
    vcl::PopupMenu* PpMGrilla = nullptr;
    vcl::SaveDialog* Exportar = nullptr;
    QObject* KLngDefiOrvane = nullptr;

    // The area between the title and the buttons, for the derived forms.
    QVBoxLayout* cuerpo() const { return body_; }

    // --- private fields of the form definition, readable by tests and derived forms ---
    bool gBoTraza = false;
    QString gStSvrVersion, gStSvrDate;
    os::LibHandle gHZorError = nullptr;
    QString gStMaquina;
    std::int16_t gSmCantHilos = 1;
    bool auditor() const { return auditor_; }
    const rtl::VariantArray& loginResult() const { return loginResult_; }
    int loginStatus() const { return loginStatus_; }

protected:
    void GnParaRepFormCreate();
    void FormDestroy();
    void assignGlyphs();
    void addMenus();

private:
    void buildComponents();
    void installApplicationEvents();
    void removeApplicationEvents();

    void terminationRequested();
    void closeAfterTermination();

    bool startupDone_ = false;
    bool startupRunning_ = false;
    bool startupFailed_ = false;
    bool auditor_ = false;
    int loginStatus_ = -1;
    rtl::VariantArray loginResult_;
    std::unique_ptr<TKListComponents> componentes_;
    QVBoxLayout* body_ = nullptr;
    QChar colorItem_;
    std::vector<QPointer<QWidget>> disabledByModal_;
    int modalDepth_ = 0;
    bool ownsAppEvents_ = false;
};

}  // namespace framework
