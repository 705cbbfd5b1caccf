#pragma once
// The parameter form of the report "Reporte Descuentos Nómina Terceros": the
// window the host embeds. Its body (three tabs) is the Designer form
// frmdulvar.ui; the title, company selector, output buttons and the start-up
// come from the report form base. The decisions it takes (validation order,
// list statements, link programs, title text) live in frmdulvar_rules.h.
#include "framework/frmformareporte.h"
#include "report/dtmdulvar.h"
#include "report/dtmreporte.h"
#include "report/frmdulvar_rules.h"

#include <QPointer>

#include <array>
#include <memory>

namespace Ui {
class FrmDulvarCuerpo;
}
namespace controls {
class TKPField;
class TKsFecha;
}
namespace support {
class TKInfoAyuda;
}
namespace vcl {
class DBEdit;
}

namespace report {

class TFrmDulvar : public framework::TfrmFormaReporte, public TDulvarControles, public TReporteControles {
    Q_OBJECT
public:
    // The data modules are those the load created before the form (found
    // among the application's data modules by name); a form made without
    // them (a test) creates its own.
    explicit TFrmDulvar(QWidget* parent = nullptr);
    TFrmDulvar(TDtmDulvar* dtmDulvar, TDtmReporte* dtmReporte, QWidget* parent = nullptr);
    ~TFrmDulvar() override;

    TDtmDulvar* DtmDulvar() const { return dtmDulvar_; }
    TDtmReporte* DtmReporte() const { return dtmReporte_; }

    // --- handlers ---
    void FormCreate() override;
    void cmbEmpresaChange() override;
    void FormResize() override;
    void KPFContabClick();
    void KPFieldCodIproClick();
    void KPfCodUccoClick();
    void KPFldProtoClick(QObject* sender);
    void KPFldFirmaClick(QObject* sender);
    void EdtCodContExit();
    void EdtCodIproExit();
    void EdtCodUccoExit();
    void EdtProtoExit(QObject* sender);
    void EdtCodFirmaExit(QObject* sender);
    void KsFecInicMouseDown();
    void KsFecInicClick();
    void KsFecFinaMouseDown();
    void KsFecFinaClick();
    void RdgReportClick();
    void BitBtnGenerarClick();
    void BitBtnPreliminClick(QObject* sender);
    void ValidarDatos();
    void MarcarTiposNomina(const QStringList& banderas);
    void LeerTitulo();
    void GuardarTitulo();
    // Whether a validation stores the title as the company's default (a
    // batch run stores it only when asked).
    void setGuardarTitulo(bool v) { guardarTitulo_ = v; }
    // Exportar > "Listas por Tercero": asks where, then writes one PDF and
    // one XLSX per third party and the summary (the kinds with remittance lists).
    void ListasPorTerceroClick();
    vcl::MenuItem* ListasTercero1 = nullptr;

    // --- the controls the processing and the layouts read ---
    bool EdtCodUccoVacio() const override;
    QString EdtNumDocuTexto() const override;
    bool ChkValSintMarcado() const override;
    QString pnlProgramaTexto() const override;
    QString EdtTituloTexto() const override;
    QString EdtNomUccoTexto() const override;
    QString EdtCdpTexto() const override;
    QString EdtFecInicTexto() const override;
    // The parameters of the run: written by ValidarDatos (and the
    // accounting's exit check), read by the processing and the layouts.
    const ReportParameters& runParameters() const override { return run_; }
    // The kind chosen in RdgReport; raises for an index outside the kinds.
    ReportKind reporte() const;

    // --- components (the form definition's names) ---
    vcl::PageControl* PageControl1 = nullptr;
    vcl::TabSheet *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr;
    vcl::Label *LblCdp = nullptr, *LblConta = nullptr, *LblIdeProc = nullptr, *LblUccos = nullptr, *LblFir1 = nullptr,
               *LblFir2 = nullptr;
    vcl::Edit *EdtCdp = nullptr, *EdtFecInic = nullptr, *EdtFecFina = nullptr, *EdtCodCont = nullptr,
              *EdtNomCont = nullptr, *EdtCodIpro = nullptr, *EdtNomIpro = nullptr, *EdtCodUcco = nullptr,
              *EdtNomUcco = nullptr, *EdtNumDocu = nullptr;
    controls::TKsFecha *KsFecInic = nullptr, *KsFecFina = nullptr;
    controls::TKPField *KPFContab = nullptr, *KPFieldCodIpro = nullptr, *KPfCodUcco = nullptr;
    vcl::CheckBox *ChkValSint = nullptr, *chkRetro = nullptr;
    vcl::RadioGroup *RdgReport = nullptr, *RdgTiprepo = nullptr;
    vcl::GroupBox* GrBxtip_nomiCh = nullptr;
    vcl::CheckBox *CbxNCh = nullptr, *CbxECh = nullptr, *CbxACh = nullptr, *CbxDCh = nullptr, *CbxCCh = nullptr,
                  *CbxVCh = nullptr, *CbxPCh = nullptr, *CbxKCh = nullptr;
    vcl::DBEdit *DBEdit1 = nullptr, *DBEdit2 = nullptr, *DBEdit3 = nullptr;
    // Prototype rows in table order.
    struct FilaPrototipo {
        vcl::Edit* codigo = nullptr;
        vcl::Edit* nombre = nullptr;
        controls::TKPField* lookup = nullptr;
        vcl::Label* label = nullptr;
        vcl::DBEdit* dbEdit = nullptr;
        data::SClientDataSet* query = nullptr;
    };
    std::array<FilaPrototipo, frmdulvar::kNumPrototipos> Prototipos;
    // Signatory rows 1 and 2 (index 0 and 1).
    struct FilaFirma {
        vcl::Edit *codigo = nullptr, *nombre = nullptr, *codCargo = nullptr, *nomCargo = nullptr;
        controls::TKPField* lookup = nullptr;
        vcl::Label* label = nullptr;
        vcl::DBEdit* dbEdit = nullptr;
        data::SClientDataSet* query = nullptr;
    };
    std::array<FilaFirma, 2> Firmas;
    vcl::Edit *EdtCodFir1 = nullptr, *EdtCodFir2 = nullptr, *EdtNomFir1 = nullptr, *EdtNomFir2 = nullptr,
              *EdtCodCar1 = nullptr, *EdtNomCar1 = nullptr, *EdtCodCar2 = nullptr, *EdtNomCar2 = nullptr;
    controls::TKPField *KPFldFir1 = nullptr, *KPFldFir2 = nullptr;
    vcl::BitBtn* BitBtnGenerar = nullptr;
    support::TKInfoAyuda* KInfoAyuda1 = nullptr;

    // True when the signatory's position comes from a current head assignment.
    bool gBoAsigFirm1 = false;
    bool gBoAsigFirm2 = false;

    // The ten prototype codes typed now, in table order.
    std::array<QString, frmdulvar::kNumPrototipos> textosPrototipos() const;
    // What the validation reads from the form.
    frmdulvar::Input input() const;
    // The check query of a catalogue (`fila`: the prototype row), its code
    // parameter and its name field.
    struct CatalogueQuery {
        data::SClientDataSet* query = nullptr;
        const char* parametro = nullptr;
        const char* nameField = nullptr;
    };
    CatalogueQuery catalogueQuery(frmdulvar::Catalogue catalogo, int fila) const;

private:
    void construir(TDtmDulvar* dtmDulvar, TDtmReporte* dtmReporte);
    void conectar();
    int empresa() const;
    // Reopens a check query on the company and a code; answers whether it found a row.
    bool abrirConsulta(data::SClientDataSet* q, const char* parametro, std::int32_t codigo);
    // The exit check of a catalogue's code edit (frmdulvar::checkExists,
    // as the validation runs it): fills the name, or clears it, moves the focus
    // and raises the catalogue's message. Answers the code (0 for an empty edit).
    std::int32_t leaveCodeEdit(frmdulvar::Catalogue catalogo, int fila, vcl::Edit* codigo, vcl::Edit* nombre);
    // The signatory check of row 1 or 2; false (after clearing the row and
    // moving the focus) when the employee is no head.
    bool comprobarFirmante(int fila);
    int filaPrototipo(QObject* sender) const;
    int filaFirma(QObject* sender) const;
    void fechaMouseDown(controls::TKsFecha* boton, vcl::Edit* edit);
    void fechaClick(controls::TKsFecha* boton, vcl::Edit* edit);
    void habilitarSalidas(bool habilitar);
    QStringList tiposDeConsulta(data::SClientDataSet* q) const;

    bool guardarTitulo_ = true;
    ReportParameters run_;
    // The existence checks' database: the check queries on the current company.
    std::unique_ptr<frmdulvar::Checker> checker_;
    std::unique_ptr<Ui::FrmDulvarCuerpo> ui_;
    QPointer<TDtmDulvar> dtmDulvar_;
    QPointer<TDtmReporte> dtmReporte_;
    std::unique_ptr<TDtmDulvar> propioDulvar_;
    std::unique_ptr<TDtmReporte> propioReporte_;
};

}  // namespace report
