#pragma once
// The query-by-example button: bound to one client data set, it analyses the
// data set's statement, offers its columns to the dialog TKQBE and re-runs the
// statement with the company condition and the criteria appended.
#include "qbe/catalogue.h"
#include "qbe/query_statement.h"
#include "qbe/statement_analysis.h"
#include "platform/db/clientdataset.h"
#include "platform/vcl/controls.h"

#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace qbe {

class TKSDBQbe : public vcl::SpeedButton {
    Q_OBJECT
    Q_PROPERTY(bool PermiteFiltro READ permiteFiltro WRITE setPermiteFiltro)
    Q_PROPERTY(QString FormatoFecha READ formatoFecha WRITE setFormatoFecha)
    Q_PROPERTY(QObject* Dataset READ datasetObject WRITE setDatasetObject)
    Q_PROPERTY(bool Refrescar READ refrescar WRITE setRefrescar)
    Q_PROPERTY(bool Restingir READ restingir WRITE setRestingir)
    Q_PROPERTY(bool PregTodo READ pregTodo WRITE setPregTodo)
    Q_PROPERTY(bool SQLUpperCase READ sqlUpperCase WRITE setSQLUpperCase)
    Q_PROPERTY(QStringList ExcluirCampos READ excluirCampos WRITE setExcluirCampos)
public:
    explicit TKSDBQbe(QWidget* parent = nullptr, const QString& name = {});
    ~TKSDBQbe() override;

    bool permiteFiltro() const { return permiteFiltro_; }
    void setPermiteFiltro(bool v) { permiteFiltro_ = v; }
    QString formatoFecha() const { return formatoFecha_; }
    void setFormatoFecha(const QString& v) { formatoFecha_ = v; }
    // The client data set whose statement (command text) is queried.
    db::ClientDataSet* Dataset() const { return dataset_; }
    void setDataset(db::ClientDataSet* ds) { dataset_ = ds; }
    QObject* datasetObject() const;
    void setDatasetObject(QObject* o);
    bool refrescar() const { return refrescar_; }
    void setRefrescar(bool v) { refrescar_ = v; }
    bool restingir() const { return restingir_; }
    void setRestingir(bool v) { restingir_ = v; }
    bool pregTodo() const { return pregTodo_; }
    void setPregTodo(bool v) { pregTodo_ = v; }
    // Read by owners that build statements themselves; the button ignores it.
    bool sqlUpperCase() const { return sqlUpperCase_; }
    void setSQLUpperCase(bool v) { sqlUpperCase_ = v; }
    // Column names never offered in the catalogue (edited in place).
    QStringList& ExcluirCampos() { return excluirCampos_; }
    QStringList excluirCampos() const { return excluirCampos_; }
    void setExcluirCampos(const QStringList& l) { excluirCampos_ = l; }

    // Raised after the statement is built and before the data set opens, so
    // that the owner can set its parameters.
    std::function<void()> OnSetupParametros;

    // The session company as text; blank or "0": no company condition.
    QString FCodEmpr;
    // Text of the last query error.
    QString FMensajeError;

    // Empties the catalogue, keeps the auditor flag, analyses the statement
    // (unless Refrescar) and keeps it as the statement to query.
    void Inicializar(bool Auditor);
    // Runs the kept statement with the company condition and pStConsulta.
    // A database error while opening raises rtl::EDatabaseError carrying the
    // database message, "Criterio de Busqueda :" and the statement.
    void Kquery(const QString& pStConsulta);
    // Runs the join form of the kept statement (contracts and personal data)
    // with pStConsulta.
    void KqueryJoin(const QString& pStConsulta);
    // The owner's OnClick, then the dialog and the query. Errors reach the
    // caller; a click of the user runs this through the guard.
    void Click();

    // State, for owners and tests.
    bool inicializado() const { return inicializo_; }
    bool auditor() const { return auditor_; }
    const StatementAnalysis& analysis() const { return analysis_; }
    const QString& GStTabEmpr() const { return analysis_.tabEmpr; }
    const QString& FSQLOrig() const { return sqlOrig_; }
    const Catalogue& gArCampos() const { return campos_; }
    std::int16_t gSiCantCampos() const { return std::int16_t(campos_.size()); }
    // Employee states, the additional filters and their flags, kept between
    // uses of the dialog.
    JoinFilters& filters() { return filters_; }
    const JoinFilters& filters() const { return filters_; }
    // The database engine the join is written for ("MSSQL").
    const QString& gStDriver() const { return driver_; }

    // Builds the field catalogue from the data set's fields (keeps the
    // criteria typed for columns that keep their name).
    void rebuildCatalogue();

private:
    void analyse();
    void runQuery();
    void ensureInitialised();
    void openWith(const QString& statement);
    KqueryInput kqueryInput() const;

    bool permiteFiltro_ = false;
    QString formatoFecha_;
    QPointer<db::ClientDataSet> dataset_;
    bool refrescar_ = false;
    bool restingir_ = false;
    bool pregTodo_ = false;
    bool sqlUpperCase_ = false;
    QStringList excluirCampos_;

    bool auditor_ = false;
    bool inicializo_ = false;
    QString sqlOrig_;
    StatementAnalysis analysis_;
    Catalogue campos_;
    JoinFilters filters_;
    QString driver_;
};

}  // namespace qbe
