#pragma once
// The list-of-values window behind every lookup button, and its entry point
// CapturarValores. One window exists per loaded plug-in (object name
// "Captura"); every lookup reuses it.
#include "controls/knavegador.h"
#include "controls/kscmbcodigo.h"
#include "controls/orvanedbgrid.h"
#include "data/sclientdataset.h"
#include "platform/db/widgets/datasource.h"
#include "platform/vcl/component.h"
#include "platform/vcl/controls.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace controls {

class TKPField;

// What the window asks of its query-by-example button KSDBQbe1. The
// query-by-example subsystem supplies the real button through
// setCapturaQbeFactory (see CapturaQbeAdapter); until one is registered the
// window uses a plain query button that runs the list statement with the
// criterion appended and offers no criteria dialog.
class TCapturaQbe {
public:
    virtual ~TCapturaQbe() = default;
    // The button widget placed on the window (object name "KSDBQbe1").
    virtual QWidget* widget() = 0;
    virtual void setDataset(data::SClientDataSet* ds) = 0;
    virtual void setTag(int tag) = 0;
    virtual int tag() const = 0;
    virtual void setFormatoFecha(const QString& f) = 0;
    virtual void setRefrescar(bool v) = 0;
    virtual void setFlat(bool v) = 0;
    virtual void Inicializar(bool auditor) = 0;
    // Runs the kept statement with pStConsulta appended.
    virtual void Kquery(const QString& pStConsulta) = 0;
    // What a click does: the criteria dialog, then the query.
    virtual void Click() = 0;
};

using CapturaQbeFactory = std::function<std::unique_ptr<TCapturaQbe>(QWidget* parent)>;
// Replaces the query button of windows created from now on (empty: the plain one).
void setCapturaQbeFactory(CapturaQbeFactory factory);

// Adapts a query button class with the members setDataset, setTagValue,
// tagValue, setFormatoFecha, setRefrescar, setAutoRaise, Inicializar(bool),
// Kquery(const QString&) and Click(). Register it once:
//   controls::setCapturaQbeFactory(controls::CapturaQbeAdapter<qbe::TKSDBQbe>::factory());
template <class Button>
class CapturaQbeAdapter : public TCapturaQbe {
public:
    explicit CapturaQbeAdapter(QWidget* parent) : b_(new Button(parent)) { b_->setObjectName(QStringLiteral("KSDBQbe1")); }
    QWidget* widget() override { return b_; }
    void setDataset(data::SClientDataSet* ds) override { b_->setDataset(ds); }
    void setTag(int t) override { b_->setTagValue(t); }
    int tag() const override { return b_->tagValue(); }
    void setFormatoFecha(const QString& f) override { b_->setFormatoFecha(f); }
    void setRefrescar(bool v) override { b_->setRefrescar(v); }
    void setFlat(bool v) override { b_->setAutoRaise(v); }
    void Inicializar(bool auditor) override { b_->Inicializar(auditor); }
    void Kquery(const QString& c) override { b_->Kquery(c); }
    void Click() override { b_->Click(); }
    Button* button() const { return b_; }
    static CapturaQbeFactory factory() {
        return [](QWidget* parent) { return std::unique_ptr<TCapturaQbe>(new CapturaQbeAdapter<Button>(parent)); };
    }

private:
    Button* b_;
};

class TCaptura : public QDialog, public vcl::Owner {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
public:
    explicit TCaptura(QWidget* parent = nullptr);
    ~TCaptura() override;

    // The window of the process: the one created last and still alive.
    static TCaptura* current();
    // current(), created (without owner) when there is none.
    static TCaptura* instance();

    // The whole lookup: prepares from the button, shows modally, answers
    // whether a row was accepted (then the button's Valores hold its values).
    bool Capturar(TKPField& button);

    // Components (object names are the component names).
    vcl::Label* Label3;
    TKsCmbCodigo* CmbCampos;
    vcl::Label* Label4;
    vcl::Edit* edtBusqueda;
    vcl::Label* Label5;
    vcl::Edit* edtValor;
    vcl::SpeedButton* SpeedButton1;
    TOrvaneDBgrid* DBGrid1;
    TKNavegador* KNavegador1;
    vcl::Panel* Panel2;
    vcl::BitBtn* BitBtnAceptar;
    vcl::BitBtn* BitBtn2;
    vcl::BitBtn* BitBtn3;
    vcl::Panel* sistemas;
    vcl::Image* ImgOrvane;
    vcl::Label* LblVersion;
    vcl::Label* LblNmVersion;
    vcl::DataSource* Datos1;
    data::SClientDataSet* CdsTmp;
    TCapturaQbe* KSDBQbe1;

    // Collected on acceptance.
    const QStringList& FVariables() const { return variables_; }
    const QStringList& FValores() const { return valores_; }
    bool FBoAbrir() const { return abrir_; }
    bool acceptedByDoubleClick() const;

    // Handlers (public so that the window's wiring is visible and testable).
    void BitBtnAceptarClick();
    void DBGrid1DblClick();
    void CmbCamposClick();
    void edtBusquedaKeyPress();
    void edtBusquedaChange();
    void SpeedButton1Click();

protected:
    QObject* ownerObject() const override { return const_cast<TCaptura*>(this); }

private:
    void prepareShow();
    void afterOpen();
    void dataChange();
    void collectValues();

    std::unique_ptr<TCapturaQbe> qbe_;
    QStringList variables_, valores_;
    QStringList titulos_;
    bool abrir_ = true;
    bool collected_ = false;
};

// The list of values for a lookup button, on the process's window.
bool CapturarValores(TKPField& button);
bool CapturarValores(TKPField* button);

// The incremental search's conversion of a typed text to a column's value
// type; false when the text does not fit (letters for a number ...).
bool searchValueFits(const QString& text, db::FieldType type);
// "Versión 26.0 2026" for a date in 2026.
QString versionLabel(int year);

}  // namespace controls
