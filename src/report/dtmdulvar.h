#pragma once
// Data module of the deductions report: the queries with which the parameter
// form checks its codes, the customer flags, and the processing that sums the
// payroll movements of a period by category and third party into the result
// table CdsDulvar, which the report layouts print.
#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "platform/db/clientdataset.h"
#include "platform/db/widgets/datasource.h"
#include "platform/vcl/forms.h"
#include "report/dulvar_rules.h"
#include "report/report_kinds.h"
#include "report/report_params.h"
#include "support/frminfop50_1.h"

#include <functional>
#include <QSet>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace report {

// The fields, index and settings of the deductions' result table (CdsDulvar),
// on an empty data set; the benchmarks and tests build their tables with it.
void defineResultTable(db::ClientDataSet& table, const QString& index = QStringLiteral("COD_TERN"));

// The parameter form's controls that the processing reads.
class TDulvarControles {
public:
    virtual ~TDulvarControles() = default;
    virtual bool EdtCodUccoVacio() const = 0;     // the cost-centre unit edit is empty
    virtual QString EdtNumDocuTexto() const = 0;  // the document number edit
    virtual bool ChkValSintMarcado() const = 0;   // "Valida Tercero SintraKOVE"
};

class TDtmDulvar : public vcl::DataModule {
    Q_OBJECT
    Q_PROPERTY(bool gBoRetro MEMBER gBoRetro)
public:
    explicit TDtmDulvar(QObject* parent = nullptr);
    ~TDtmDulvar() override;

    // The parameter form's application-server connection, handed to every query.
    void setConnection(data::SDCOMConnection* connection);
    data::SDCOMConnection* connection() const { return connection_; }
    // Where the processing reads the form's controls; without one the unit
    // counts as given, no document number and the split box unchecked.
    void setControles(const TDulvarControles* controles) { controles_ = controles; }

    // Published field: only retroactive accumulations in the employee detail.
    bool gBoRetro = false;

    // The customer flag pStCodVari for the current company ("N" when absent).
    QString VerBrelFlags(const QString& pStCodVari);
    // Empties CdsDulvar, processes the categories of report kind pInReporte
    // with the run's parameters and answers whether CdsDulvar holds rows.
    bool ProceData(ReportKind pInReporte, const ReportParameters& run);
    // The type (TIP_TERC) of each third party of the last generation, by
    // code: the employee rows of the detail kinds carry the employee's instead.
    const std::map<double, QString>& tiposTercero() const { return tiposTercero_; }
    // Called after each third party of a category: the category's name, the
    // third parties done and their count (a batch run shows it).
    std::function<void(const QString& categoria, int hechos, int total)> OnProgreso;

    // Check and lookup queries.
    data::SClientDataSet* QryDulvar;
    data::SClientDataSet* QryNmNccon;
    data::SClientDataSet* QryNmNcipr;
    data::SClientDataSet* QryNmUccos;
    data::SClientDataSet* QryProLibr;
    data::SClientDataSet* QryProRein;
    data::SClientDataSet* QryProEmba;
    data::SClientDataSet* QryProRete;
    data::SClientDataSet* QryProAvol;
    data::SClientDataSet* QryProFCon;
    data::SClientDataSet* QryProDLib;
    data::SClientDataSet* QryProDApo;
    data::SClientDataSet* QryProDAVo;
    data::SClientDataSet* QryProApvo;
    data::SClientDataSet* QryFirm1;
    data::SClientDataSet* QryFirm2;
    data::SClientDataSet* QryNmJedes;
    data::SClientDataSet* QryNmCarel;
    data::SClientDataSet* QryGnBrelf;
    data::SClientDataSet* QryGnEmpre;
    data::SClientDataSet* QryNomTerc;
    // Processing queries, assembled before each generation.
    data::SClientDataSet* QryTerce;
    data::SClientDataSet* QryNmAcum1;
    data::SClientDataSet* QryNmAcum2;
    data::SClientDataSet* QryReint;
    // Result table.
    db::ClientDataSet* CdsDulvar;

    // Data sources of the check queries, bound to the form's hidden edits
    // (named as the query with "Dts" for "Qry"; DtsProDAvo for QryProDAVo).
    vcl::DataSource* dataSource(const QString& name) const;

    // The progress window the processing drives (owned by the module).
    support::TFrmInfoP50_1* FrmInfoP50_1() const { return frmInfo_.get(); }

    // The ten prototype queries in the form's order (Libr, Rein, Emba, Rete,
    // Avol, FCon, DLib, DApo, DAVo, Apvo).
    std::vector<data::SClientDataSet*> prototipos() const;

    // Whether the processing asks for the next answer (the next third party's
    // detail rows, the next category's third parties) while it copies the
    // current one (on by default).
    bool pedirAdelantado = true;
    // The answers of the last generation that had been asked for ahead.
    int detallesAdelantados() const { return detallesAdelantados_; }

private:
    // An open of a provider: what a request ahead is sent with and matched by.
    struct PedidoDetalle {
        QString provider, sql, table;
        std::vector<db::ParamValue> params;
    };
    class Adelanto;
    std::unique_ptr<Adelanto> adelanto_;
    int detallesAdelantados_ = 0;
    std::map<double, QString> tiposTercero_;
    // Texts repeated over the detail rows (an employee's name in each
    // category, a municipality's code and name) stored once in the result
    // table while it is built.
    QSet<QString> textos_;
    const QString& compartido(const QString& texto) { return *textos_.insert(texto); }
    data::SClientDataSet* consulta(const QString& name, const QString& provider, const QString& sql = {});
    void fuente(const QString& name, db::DataSet* ds);
    void ArmarConsultas(ReportKind reporte);
    // `siguiente`: the category processed next (none for the last).
    void ProcesarCategoria(const Category& cat, bool inicio, const Category* siguiente);
    void InsertarFila(std::int16_t codTern, const QString& nomTern, const QString& tipTerc, double codTerc, double codEmpl,
                      const QString& nomTerc, const QString& nomEmpl, const QString& codMpio, const QString& nomMpio,
                      dulvar::Cents valTran, dulvar::Cents totTran);
    QString NombreTercero(double codTerc);
    void TotalesSegSocial();
    void enlazarComunes(db::Params& ps);
    // Binds the parameters of the detail query of `cat` (accumulations or
    // refund concepts) for third party `codTerc`.
    void LigarDetalle(db::Params& ps, const Category& cat, double codTerc);
    // Binds the parameters of the third-party query of `cat`.
    void LigarTerceros(db::Params& ps, const Category& cat);
    // The request `q` would send with its parameters as `ligar` binds them on
    // a copy (none when a parameter does not convert).
    std::optional<PedidoDetalle> pedidoDe(data::SClientDataSet* q, const std::function<void(db::Params&)>& ligar);
    std::int16_t empresa() const;

    bool unitEmpty() const;
    QString numeroDocumento() const;
    bool checksThirdParty() const;

    data::SDCOMConnection* connection_ = nullptr;
    const TDulvarControles* controles_ = nullptr;
    // The kind and parameters of the run ProceData is processing.
    ReportKind reporte_ = ReportKind::ThirdParties;
    const ReportParameters* run_ = nullptr;
    std::unique_ptr<support::TFrmInfoP50_1> frmInfo_;
};

}  // namespace report
