#pragma once
// Report data module of the deductions report: one printed report per report
// kind (report_kinds.h), the report data sets they read (the result table, the
// company query, the form's company table), the report variables and the
// callback that supplies their values when the report runs.
#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "platform/db/clientdataset.h"
#include "platform/reports/db/clientdatasource.h"
#include "platform/reports/definition.h"
#include "platform/reports/preview.h"
#include "platform/reports/report.h"
#include "platform/vcl/forms.h"
#include "report/report_kinds.h"
#include "report/report_params.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace report {

// The parameter form's texts and the run's parameters that the report
// variables read, at the moment the report runs.
class TReporteControles {
public:
    virtual ~TReporteControles() = default;
    virtual const ReportParameters& runParameters() const = 0;  // the last validated run's
    virtual QString pnlProgramaTexto() const = 0;               // the program panel
    virtual QString EdtTituloTexto() const = 0;                 // report title
    virtual QString EdtNomUccoTexto() const = 0;                // cost-centre unit's name
    virtual QString EdtCdpTexto() const = 0;                    // budget availability certificate
    virtual QString EdtFecInicTexto() const = 0;                // start of the period, as typed
};

// A report data set: a client data set as the layouts see it, under the
// component's name.
class TfrxDBDataset : public QObject {
    Q_OBJECT
public:
    explicit TfrxDBDataset(const QString& name, QObject* parent = nullptr);
    ~TfrxDBDataset() override;

    void setDataSet(db::DataSet* ds);
    db::DataSet* dataSet() const { return dataSet_; }
    // The rows as the report reads them; nullptr while no data set is set.
    const reports::DataSource* source() const { return source_.get(); }

private:
    QPointer<db::DataSet> dataSet_;
    std::unique_ptr<reports::ClientDataSource> source_;
};

// A report component: one layout, loaded from the program's resources. The
// language component finds it by the "Report" and "ReportDefinition"
// properties and rewrites its memo texts in place.
class TfrxReport : public QObject {
    Q_OBJECT
    Q_PROPERTY(reports::ReportDefinition* ReportDefinition READ reportDefinition)
    Q_PROPERTY(reports::Report* Report READ report)
public:
    TfrxReport(const QString& name, const QString& layout, QObject* parent = nullptr);
    ~TfrxReport() override;

    reports::Report* report() const { return report_.get(); }
    reports::ReportDefinition* reportDefinition() const { return &report_->definition(); }

private:
    std::unique_ptr<reports::Report> report_;
};

class TDtmReporte : public vcl::DataModule {
    Q_OBJECT
public:
    // The layout of a kind, as a resource of the program.
    static QString layoutResource(ReportKind kind);

    explicit TDtmReporte(QObject* parent = nullptr);
    ~TDtmReporte() override;

    // The parameter form's application-server connection; QryEmpresa runs on it.
    void setConnection(data::SDCOMConnection* connection);
    // Where the variables read the form's texts; without one they read as empty.
    void setControles(const TReporteControles* controles) { controles_ = controles; }
    // The data sets the reports print: the result table CdsDulvar of the
    // deductions module and the form's company table CdsGnEmpre.
    void setResultado(db::DataSet* cdsDulvar);
    void setEmpresas(db::DataSet* cdsGnEmpre);
    // Reopens QryEmpresa on the company (the form's company change).
    void AbrirEmpresa(std::int16_t pSmCodEmpr);

    // The report component of a kind.
    TfrxReport* Reporte(ReportKind pInReporte) const;
    // The reports of every kind, in kind order (for the preview set-up of the form).
    std::vector<reports::Report*> Reportes() const;

    // The value of a report variable: sets Value for the names of the
    // variable list and leaves any other name untouched. Raises the runtime's
    // date conversion error when the start date no longer parses.
    void frxRptDulvarGetValue(const QString& VarName, rtl::Variant& Value) const;

    // The client's version date in the session's date format (the page
    // footer); empty when the host gave none.
    static QString fechaVersion();

    // Lays out the pages of kind pInReporte afresh.
    reports::PreparedReport Preparar(ReportKind pInReporte) const;
    // The preview window over freshly prepared pages, set up by the report's
    // OnPreview (caption and border icons).
    std::unique_ptr<reports::PreviewWindow> Previsualizar(ReportKind pInReporte, QWidget* parent = nullptr) const;
    // Prepares and previews modally (through the modal-window layer).
    void Mostrar(ReportKind pInReporte, QWidget* parent = nullptr) const;
    // Prepares and prints through the print dialog; false when cancelled.
    bool Imprimir(ReportKind pInReporte, QWidget* parent = nullptr) const;
    // Prepares and writes the file pStRuta; the extension chooses the kind:
    // ".pdf", ".xlsx" or ".xml" (spreadsheet XML). Other extensions raise.
    void Exportar(ReportKind pInReporte, const QString& pStRuta) const;
    // Writes pages already prepared (what a preview showed) the same way.
    static void Exportar(const reports::PreparedReport& pages, const QString& pStRuta);

    // Remittance lists: one PDF and one XLSX per third party of the result
    // table (the kinds whose entry allows them), each the report of its own rows with the same
    // layout and signatures, named "<NIT>_<NAME>" (file-name safe), and
    // "resumen_terceros.csv" with NIT, type, name, category and total per
    // third party and category. Every file is written to a temporary file in
    // pStCarpeta and renamed into place. tipos: the type of each third party
    // (the detail rows carry the employee's). Answers the files written;
    // raises for another kind or a folder that cannot be written.
    struct ListaTercero {
        double nit = 0;
        QString tipo, nombre, categoria;
        std::int64_t centavos = 0;
    };
    static bool admiteListas(ReportKind pInReporte) { return kindInfo(pInReporte).perThirdPartyLists; }
    QStringList ExportarPorTercero(ReportKind pInReporte, const QString& pStCarpeta, const std::map<double, QString>& tipos,
                                   std::vector<ListaTercero>* resumen = nullptr) const;
    // "800600001_COOPERATIVA_COOMEVA": digits of the NIT, the name without
    // accents, letters and digits joined by "_".
    static QString nombreArchivoTercero(double nit, const QString& nombre);

    data::SClientDataSet* QryEmpresa;
    TfrxDBDataset* frxDBDtsIMPEmpresa;
    TfrxDBDataset* frxDBDtsEmpresa;
    TfrxDBDataset* frxDBDtsDulvar;

private:
    TfrxReport* crearReporte(ReportKind kind);
    void enlazar(reports::Report& r) const;

    const TReporteControles* controles_ = nullptr;
    // The report component of each kind, in kind order (children of the module).
    std::array<TfrxReport*, kNumReportKinds> reportes_{};
};

}  // namespace report
