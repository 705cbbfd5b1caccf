/*
 * Runs the parameter form of the deductions report, from typing the parameters to previewing,
 * printing or exporting the result. Construction builds the controls and ties them to the two data
 * modules, then creates the checker, then connects the handlers; FormCreate later brings in the
 * session and the company. Leaving a code edit opens its check query on the current company, and
 * generating validates all the input again into run_ before the deductions module fills CdsDulvar.
 * A successful generation enables the output buttons and a changed parameter disables them, so
 * they also tell whether the table still answers the form. Both modules read the controls through
 * a pointer to the form, which the destructor withdraws.
 */
#include "report/frmdulvar.h"

#include "ui_frmdulvar.h"

#include "controls/captura.h"
#include "controls/kpfield.h"
#include "controls/ksfecha.h"
#include "host/session.h"
#include "notes/knotas.h"
#include "platform/db/widgets/dbcontrols.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/application.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/guard.h"
#include "support/kinfoayuda.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>

namespace report {

using namespace frmdulvar;
using rtl::Variant;
using rtl::VariantArray;

namespace {

// The text must end in a zero character, as no length is passed.
QString s(const char16_t* t) { return QString::fromUtf16(t); }

// Both the object name and the class must match, and the first such module wins. A null answer is
// a normal case: construir then creates a module owned by the form.
template <class T>
T* moduloDeLaAplicacion(const char* name) {
    for (vcl::DataModule* d : vcl::application().dataModules())
        if (d && d->objectName() == QLatin1String(name))
            if (auto* t = qobject_cast<T*>(d)) return t;
    return nullptr;
}

// Runs a handler on the mouse press of a widget, before its click.
class MouseDown : public QObject {
public:
    // The watched widget becomes the parent and deletes this object with itself, which is why
    // conectar creates these filters and keeps no pointer to them.
    MouseDown(QWidget* target, std::function<void()> handler) : QObject(target), handler_(std::move(handler)) {
        target->installEventFilter(this);
    }
    // Answering false lets the press go on to the widget, so its own click still follows after the
    // handler has run.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) vcl::guard(handler_, watched);
        return false;
    }

private:
    std::function<void()> handler_;
};

}  // namespace

namespace {

// The form's database behind the existence checks and the validation: the
// check queries reopened on the current company.
class FormChecker : public Checker {
public:
    FormChecker(TFrmDulvar& f, std::function<bool(data::SClientDataSet*, const char*, std::int32_t)> abrir,
                std::function<bool(int)> firmante)
        : f_(f), abrir_(std::move(abrir)), firmante_(std::move(firmante)) {}
    // Leaves the query open on the row it found. leaveCodeEdit depends on that, because it reads
    // the name from the same query afterwards.
    bool exists(Catalogue c, int fila, std::int32_t codigo) override {
        const TFrmDulvar::CatalogueQuery q = f_.catalogueQuery(c, fila);
        return abrir_(q.query, q.parametro, codigo);
    }
    // Rows count from 1 here and from 0 in comprobarFirmante. The code passed in is not used: the
    // check reads the row's own edit, fills in the name and position edits, and the answer is then
    // taken from those edits and from the assignment flag of that row.
    std::optional<Signatory> signatory(int fila, double) override {
        if (!firmante_(fila - 1)) return std::nullopt;
        const auto& r = f_.Firmas.at(std::size_t(fila - 1));
        return Signatory{r.nombre->text(), r.nomCargo->text(), fila == 1 ? f_.gBoAsigFirm1 : f_.gBoAsigFirm2};
    }

private:
    TFrmDulvar& f_;
    std::function<bool(data::SClientDataSet*, const char*, std::int32_t)> abrir_;
    std::function<bool(int)> firmante_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TFrmDulvar::TFrmDulvar(QWidget* parent)
    : TFrmDulvar(moduloDeLaAplicacion<TDtmDulvar>("DtmDulvar"), moduloDeLaAplicacion<TDtmReporte>("DtmReporte"), parent) {}

// The order is fixed: construir sets the control pointers that conectar dereferences. Since the
// handlers are connected last, the values set while building trigger none of them.
TFrmDulvar::TFrmDulvar(TDtmDulvar* dtmDulvar, TDtmReporte* dtmReporte, QWidget* parent)
    : framework::TfrmFormaReporte(parent), ui_(std::make_unique<Ui::FrmDulvarCuerpo>()) {
    construir(dtmDulvar, dtmReporte);
    checker_ = std::make_unique<FormChecker>(
        *this, [this](data::SClientDataSet* q, const char* par, std::int32_t n) { return abrirConsulta(q, par, n); },
        [this](int fila) { return comprobarFirmante(fila); });
    conectar();
}

// A module found in the application can live on after the form and holds a plain pointer to it.
// Modules owned by the form are still alive at this point, since members are destroyed after this
// body.
TFrmDulvar::~TFrmDulvar() {
    // The modules outlive nothing of the form's: they stop reading its controls.
    if (dtmDulvar_) dtmDulvar_->setControles(nullptr);
    if (dtmReporte_) dtmReporte_->setControles(nullptr);
}

void TFrmDulvar::construir(TDtmDulvar* dtmDulvar, TDtmReporte* dtmReporte) {
    setObjectName(QStringLiteral("FrmDulvar"));
    setCaption(s(kCaption));
    NotasOrvane->setTituloForma(s(kTituloForma));

    // Each module is settled on its own, so one may come from the application while the other
    // belongs to the form.
    if (!dtmDulvar) {
        propioDulvar_ = std::make_unique<TDtmDulvar>();
        dtmDulvar = propioDulvar_.get();
    }
    if (!dtmReporte) {
        propioReporte_ = std::make_unique<TDtmReporte>();
        dtmReporte = propioReporte_.get();
    }
    dtmDulvar_ = dtmDulvar;
    dtmReporte_ = dtmReporte;
    dtmDulvar_->setConnection(DCOMCnction);
    dtmDulvar_->setControles(this);
    dtmReporte_->setConnection(DCOMCnction);
    dtmReporte_->setControles(this);
    // The report prints the table of whichever deductions module was chosen above, so this line
    // must follow that choice.
    dtmReporte_->setResultado(dtmDulvar_->CdsDulvar);
    dtmReporte_->setEmpresas(CdsGnEmpre);

    // The body: the Designer form between the title and the buttons.
    auto* cuerpoForma = new QWidget(this);
    ui_->setupUi(cuerpoForma);
    cuerpo()->addWidget(cuerpoForma, 1);
    DBGFrm->setVisible(false);
    DBQbe1->setVisible(false);

    // From here on the members are shortcuts to controls that belong to the widget tree; the form
    // must not delete them.
    PageControl1 = ui_->PageControl1;
    TabSheet1 = ui_->TabSheet1;
    TabSheet2 = ui_->TabSheet2;
    TabSheet3 = ui_->TabSheet3;
    LblCdp = ui_->LblCdp;
    LblConta = ui_->LblConta;
    LblIdeProc = ui_->LblIdeProc;
    LblUccos = ui_->LblUccos;
    LblFir1 = ui_->LblFir1;
    LblFir2 = ui_->LblFir2;
    EdtCdp = ui_->EdtCdp;
    EdtFecInic = ui_->EdtFecInic;
    EdtFecFina = ui_->EdtFecFina;
    EdtCodCont = ui_->EdtCodCont;
    EdtNomCont = ui_->EdtNomCont;
    EdtCodIpro = ui_->EdtCodIpro;
    EdtNomIpro = ui_->EdtNomIpro;
    EdtCodUcco = ui_->EdtCodUcco;
    EdtNomUcco = ui_->EdtNomUcco;
    EdtNumDocu = ui_->EdtNumDocu;
    KsFecInic = ui_->KsFecInic;
    KsFecFina = ui_->KsFecFina;
    KPFContab = ui_->KPFContab;
    KPFieldCodIpro = ui_->KPFieldCodIpro;
    KPfCodUcco = ui_->KPfCodUcco;
    ChkValSint = ui_->ChkValSint;
    chkRetro = ui_->chkRetro;
    RdgReport = ui_->RdgReport;
    // The items come before the index, which has to point to an existing item. OnClick is not
    // connected yet, so this first choice does not run RdgReportClick.
    RdgReport->setItems(kindLabels());
    RdgReport->setItemIndex(kindIndex(ReportKind::ThirdParties));
    RdgTiprepo = ui_->RdgTiprepo;
    GrBxtip_nomiCh = ui_->GrBxtip_nomiCh;
    CbxNCh = ui_->CbxNCh;
    CbxECh = ui_->CbxECh;
    CbxACh = ui_->CbxACh;
    CbxDCh = ui_->CbxDCh;
    CbxCCh = ui_->CbxCCh;
    CbxVCh = ui_->CbxVCh;
    CbxPCh = ui_->CbxPCh;
    CbxKCh = ui_->CbxKCh;
    // These boxes only mirror the flags of the accounting code; MarcarTiposNomina sets them.
    for (vcl::CheckBox* c : {CbxNCh, CbxECh, CbxACh, CbxDCh, CbxCCh, CbxVCh, CbxPCh, CbxKCh}) c->setDisplayOnly(true);
    DBEdit1 = ui_->DBEdit1;
    DBEdit2 = ui_->DBEdit2;
    DBEdit3 = ui_->DBEdit3;
    EdtCodFir1 = ui_->EdtCodFir1;
    EdtCodFir2 = ui_->EdtCodFir2;
    EdtNomFir1 = ui_->EdtNomFir1;
    EdtNomFir2 = ui_->EdtNomFir2;
    EdtCodCar1 = ui_->EdtCodCar1;
    EdtNomCar1 = ui_->EdtNomCar1;
    EdtCodCar2 = ui_->EdtCodCar2;
    EdtNomCar2 = ui_->EdtNomCar2;
    KPFldFir1 = ui_->KPFldFir1;
    KPFldFir2 = ui_->KPFldFir2;

    // The prototype rows in the order of kPrototipos (and of the tab).
    const Ui::FrmDulvarCuerpo& u = *ui_;
    // The position in this array is the row number used by filaPrototipo, by the Prototype
    // catalogue and by the texts handed to the validation. A new row must be added at the same
    // place in kPrototipos and in the module's query list.
    Prototipos = {{
        {u.EdtProLibr, u.EdtNomPLib, u.KPFldProLibr, u.LblProLibr, u.DBEdtProLibr},
        {u.EdtProRein, u.EdtNomPRei, u.KPFldProRein, u.LblProRein, u.DBEdtProRein},
        {u.EdtProEmba, u.EdtNomPEmb, u.KPFldProEmba, u.LblProEmba, u.DBEdtProEmba},
        {u.EdtProRete, u.EdtNomPRet, u.KPFldProRete, u.LblProRete, u.DBEdtProRete},
        {u.EdtProAvol, u.EdtNomPAvo, u.KPFldProAvol, u.LblProAvol, u.DBEdtProAvol},
        {u.EdtProFCon, u.EdtNomPFCo, u.KPFldProFCon, u.LblProFCon, u.DBEdtProFCon},
        {u.EdtProDLib, u.EdtNomPDLi, u.KPFldProDLib, u.LblProDLib, u.DBEdtProDLib},
        {u.EdtProDApo, u.EdtNomPDAp, u.KPFldProDApo, u.LblProDApo, u.DBEdtProDApo},
        {u.EdtProDAVo, u.EdtNomPDAV, u.KPFldProDAVo, u.LblProDAVo, u.DBEdtProDAVo},
        {u.EdtProApvo, u.EdtNomApvo, u.KPFldProApvo, u.LblProApvo, u.DBEdtProApvo},
    }};
    for (int i = 0; i < kNumPrototipos; ++i) {
        const auto& d = kPrototipos[std::size_t(i)];
        auto& f = Prototipos[std::size_t(i)];
        // The rules name the rows' controls (a failed check's focus): both lists must agree.
        if (f.codigo->objectName() != s(d.edit))
            throw rtl::Exception(QStringLiteral("La fila %1 de prototipos no es %2").arg(i).arg(s(d.edit)));
        // The query is matched by position alone, with no check of its name, so the module's list
        // has to keep the order of kPrototipos. The data source, in contrast, is looked up by
        // name.
        f.query = dtmDulvar_->prototipos().at(std::size_t(i));
        f.dbEdit->setDataSource(dtmDulvar_->dataSource(s(d.fuente)));
    }
    // Index 0 is the first signatory and index 1 the second; comprobarFirmante chooses between
    // gBoAsigFirm1 and gBoAsigFirm2 by this index.
    Firmas[0] = {EdtCodFir1, EdtNomFir1, EdtCodCar1, EdtNomCar1, KPFldFir1, LblFir1, ui_->DBEdtFir1,
                 dtmDulvar_->QryFirm1};
    Firmas[1] = {EdtCodFir2, EdtNomFir2, EdtCodCar2, EdtNomCar2, KPFldFir2, LblFir2, ui_->DBEdtFir2,
                 dtmDulvar_->QryFirm2};
    DBEdit1->setDataSource(dtmDulvar_->dataSource(QStringLiteral("DtsNmNccon")));
    DBEdit2->setDataSource(dtmDulvar_->dataSource(QStringLiteral("DtsNmNcipr")));
    DBEdit3->setDataSource(dtmDulvar_->dataSource(QStringLiteral("DtsNmUccos")));
    Firmas[0].dbEdit->setDataSource(dtmDulvar_->dataSource(QStringLiteral("DtsFirm1")));
    Firmas[1].dbEdit->setDataSource(dtmDulvar_->dataSource(QStringLiteral("DtsFirm2")));

    // "&Generar" leads the base's button panel and is the default button.
    BitBtnGenerar = new vcl::BitBtn(PnlOkCancel, QStringLiteral("BitBtnGenerar"));
    BitBtnGenerar->setCaption(QStringLiteral("&Generar"));
    BitBtnGenerar->setHint(QStringLiteral("Generar Reporte"));
    // The preview button gives up the default role before the new button takes it, so that Enter
    // generates.
    BitBtnPrelimin->setDefault(false);
    BitBtnGenerar->setDefault(true);
    // The button is already a child of the panel; this only puts it first in the row, and is
    // skipped when the panel's layout is not a box layout.
    if (auto* box = qobject_cast<QBoxLayout*>(PnlOkCancel->layout())) box->insertWidget(0, BitBtnGenerar);
    BitBtnGenerar->OnMouseEnter = [this](QObject* o) { ObjectMouseEnter(o); };
    BitBtnGenerar->OnMouseLeave = [this](QObject* o) { ObjectMouseLeave(o); };

    KInfoAyuda1 = new support::TKInfoAyuda(this, QStringLiteral("KInfoAyuda1"));

    // The menu entry is added for every report kind; its handler turns down the kinds that have no
    // lists.
    ListasTercero1 = Exportar1->add(QStringLiteral("ListasTercero1"), QStringLiteral("Listas por Tercero ..."),
                                    [this](QObject*) { ListasPorTerceroClick(); });
}

void TFrmDulvar::conectar() {
    KPFContab->OnClick = [this](QObject*) { KPFContabClick(); };
    KPFieldCodIpro->OnClick = [this](QObject*) { KPFieldCodIproClick(); };
    KPfCodUcco->OnClick = [this](QObject*) { KPfCodUccoClick(); };
    EdtCodCont->OnExit = [this](QObject*) { EdtCodContExit(); };
    EdtCodIpro->OnExit = [this](QObject*) { EdtCodIproExit(); };
    EdtCodUcco->OnExit = [this](QObject*) { EdtCodUccoExit(); };
    // All rows share the same two handlers, which find their row from the sender.
    for (auto& f : Prototipos) {
        f.lookup->OnClick = [this](QObject* o) { KPFldProtoClick(o); };
        f.codigo->OnExit = [this](QObject* o) { EdtProtoExit(o); };
    }
    for (auto& f : Firmas) {
        f.lookup->OnClick = [this](QObject* o) { KPFldFirmaClick(o); };
        f.codigo->OnExit = [this](QObject* o) { EdtCodFirmaExit(o); };
    }
    // The press runs before the click, so the date button already holds the typed date when its
    // click is handled.
    new MouseDown(KsFecInic, [this] { KsFecInicMouseDown(); });
    new MouseDown(KsFecFina, [this] { KsFecFinaMouseDown(); });
    KsFecInic->OnClick = [this](QObject*) { KsFecInicClick(); };
    KsFecFina->OnClick = [this](QObject*) { KsFecFinaClick(); };
    RdgReport->OnClick = [this](QObject*) { RdgReportClick(); };
    BitBtnGenerar->OnClick = [this](QObject*) { BitBtnGenerarClick(); };
    // Preview and print share one handler, which tells them apart by the sender.
    BitBtnPrelimin->OnClick = [this](QObject* o) { BitBtnPreliminClick(o); };
    BitBtnImprimir->OnClick = [this](QObject* o) { BitBtnPreliminClick(o); };
    // The result table answers the parameters of its generation: once any of
    // them changes, the outputs wait for the next generation (as a change of
    // kind does), so no report shows old figures under new headings.
    const auto parametroCambiado = [this] { habilitarSalidas(false); };
    // textChanged also fires when the program sets the text, so a value picked in a lookup or a
    // title read from the server counts as a change too.
    for (vcl::Edit* e : {EdtTitulo, EdtCdp, EdtFecInic, EdtFecFina, EdtCodCont, EdtCodIpro, EdtCodUcco, EdtNumDocu})
        connect(e, &QLineEdit::textChanged, this, parametroCambiado);
    for (auto& f : Prototipos) connect(f.codigo, &QLineEdit::textChanged, this, parametroCambiado);
    // Watching the codes is enough, because the names and positions beside them are derived from
    // the codes.
    for (auto& f : Firmas) connect(f.codigo, &QLineEdit::textChanged, this, parametroCambiado);
    for (vcl::CheckBox* c : {ChkValSint, chkRetro}) connect(c, &QCheckBox::toggled, this, parametroCambiado);
    connect(RdgTiprepo, &vcl::RadioGroup::itemIndexChanged, this, parametroCambiado);
    connect(cmbEmpresa, &QComboBox::currentIndexChanged, this, parametroCambiado);
}

// The company is kept in the application's tag, not in the form, so it is read again at each use.
// The queries bind it as a 16-bit value.
int TFrmDulvar::empresa() const { return vcl::application().tag(); }

// ---------------------------------------------------------------------------
// Start-up and company

void TFrmDulvar::FormCreate() {
    // The form's data set and the query-by-example panel work on QryDulvar; the session knows the program.
    DtsFrm->setDataSet(dtmDulvar_->QryDulvar);
    // The property is set by name at run time, so a change of that name would not be noticed when
    // compiling.
    vcl::setProp(DBQbe1, "Dataset", QVariant::fromValue<QObject*>(dtmDulvar_->QryDulvar));
    session::current().gStCodProg = s(kCodProg);

    // The base start-up (it runs cmbEmpresaChange once).
    TfrmFormaReporte::FormCreate();
    // The base start-up may have ended the application or left it without a connection, and
    // everything below asks the server.
    if (vcl::application().terminated() || !DCOMCnction->connected()) return;

    // The customer flag: its title and default prototypes.
    if (dtmDulvar_->VerBrelFlags(s(kFlagCliente)) == QLatin1String("S")) {
        // This title is provisional: LeerTitulo runs at the end and replaces it when the company
        // has a saved one.
        EdtTitulo->setText(s(kTituloCliente));
        // The default prototypes are all or nothing. If one of them is absent in this company, its
        // check raises and every row is cleared, including those already accepted. Clearing cannot
        // fail the same way, because an empty code only closes the query.
        try {
            for (auto& f : Prototipos) {
                const int i = int(&f - Prototipos.data());
                f.codigo->setText(QString::number(kPrototipos[i].defecto));
                EdtProtoExit(f.codigo);
            }
        } catch (...) {
            for (auto& f : Prototipos) {
                f.codigo->clear();
                EdtProtoExit(f.codigo);
            }
        }
    }

    // The preview set-up of every report, and the company's saved title.
    DwAsignarRptPreview(dtmReporte_->Reportes());
    LeerTitulo();
}

// The base start-up also runs this handler, so it must work before the rest of FormCreate has been
// done.
void TFrmDulvar::cmbEmpresaChange() {
    TfrmFormaReporte::cmbEmpresaChange();

    // The company's row for the layouts and its country for the flags.
    const auto emp = std::int16_t(empresa());
    dtmReporte_->AbrirEmpresa(emp);
    // The query is closed before its parameter changes and opened again, as an open data set would
    // keep the previous company's row.
    dtmDulvar_->QryGnEmpre->close();
    dtmDulvar_->QryGnEmpre->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(emp);
    dtmDulvar_->QryGnEmpre->open();

    // The label links. They are a convenience: a server that cannot say
    // where the programs are leaves the labels plain, not the company unchanged.
    std::vector<QLabel*> labels;
    const Ui::FrmDulvarCuerpo& u = *ui_;
    // In the order of kEnlaces (the order the server's paths come in).
    for (vcl::Label* l : {u.LblConta, u.LblIdeProc, u.LblUccos, u.LblProLibr, u.LblProRein, u.LblProEmba, u.LblProDLib,
                          u.LblProDAVo, u.LblProRete, u.LblProAvol, u.LblProFCon, u.LblProDApo, u.LblProApvo, u.LblFir1,
                          u.LblFir2}) {
        // labels.size() is the index of the label about to be added, so each label is compared
        // with its own entry. A wrong order raises here instead of giving a label the path of
        // another program.
        if (l->objectName() != s(kEnlaces[labels.size()].label))
            throw rtl::Exception(QStringLiteral("El enlace %1 no es %2").arg(labels.size()).arg(s(kEnlaces[labels.size()].label)));
        labels.push_back(l);
    }
    VariantArray rutas;
    // After a failed call the labels still get their handlers and keys, with an empty list of
    // paths. Only runtime exceptions are absorbed; another kind would leave before the keys are
    // set.
    try {
        Variant salida;
        DCOMCnction->appServer().BuscarPathProgramaArreglo(
            Variant(VariantArray{Variant(textoProgramasEnlaces())}),
            credencialesEnlaces(session::current().gStCodUsua, session::current().gStClave, session::current().gStCodEmpr, session::current().gStTipUsua),
            session::current().gStTipUsua, session::current().gStCodUsua, salida);
        rutas = rutasEnlaces(salida);
    } catch (const rtl::Exception&) {
        rutas.clear();
    }
    KInfoAyuda1->AsignarEventosMouseDown(labels, Variant(rutas));
    for (std::size_t i = 0; i < labels.size(); ++i)
        KInfoAyuda1->CrearLlavesInformacion(s(kEnlaces[i].llave), s(kEnlaces[i].llave), labels[i]);

    PageControl1->setCurrentIndex(0);
}

// Only the horizontal position is computed, from the widths of the tabs and the panel; the panel
// keeps its vertical one.
void TFrmDulvar::FormResize() {
    TfrmFormaReporte::FormResize();
    if (PageControl1 && PnlOkCancel)
        PnlOkCancel->move(izquierdaPanelBotones(PageControl1->width(), PnlOkCancel->width()), PnlOkCancel->y());
}

// ---------------------------------------------------------------------------
// Check queries

bool TFrmDulvar::abrirConsulta(data::SClientDataSet* q, const char* parametro, std::int32_t codigo) {
    // Closing comes first so that a rejected code cannot leave the row of an earlier one behind.
    // For example 40000, above the limit of 32767, answers false with the query closed. With a
    // code in range the query stays open, on its row or empty, and the caller decides whether to
    // close it.
    q->close();
    // The catalogue codes are 16-bit: a code beyond that range is absent,
    // never narrowed into another one.
    if (!cabeEnSmallInt(codigo)) return false;
    q->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(std::int16_t(empresa()));
    q->params().paramByName(QString::fromLatin1(parametro)).setAsSmallInt(std::int16_t(codigo));
    q->open();
    return !q->isEmpty();
}

// Gives the query, its code parameter and its name field, without opening anything. fila counts
// only for prototypes, where a row out of range raises. A value outside the enumeration would give
// a null query.
TFrmDulvar::CatalogueQuery TFrmDulvar::catalogueQuery(Catalogue catalogo, int fila) const {
    switch (catalogo) {
        case Catalogue::Accounting: return {dtmDulvar_->QryNmNccon, "P_COD_CONT", "NOM_CONT"};
        case Catalogue::ProcessId: return {dtmDulvar_->QryNmNcipr, "P_COD_IPRO", "NOM_IPRO"};
        case Catalogue::CostCentreUnit: return {dtmDulvar_->QryNmUccos, "P_COD_UCCO", "NOM_UCCO"};
        case Catalogue::Prototype: return {Prototipos.at(std::size_t(fila)).query, "P_COD_PROT", "NOM_PROT"};
    }
    return {};
}

// The shared step on leaving a code edit: checks the code, shows its name and answers the number.
// The query stays open on success, so the hidden data edit and callers such as EdtCodContExit can
// read its row.
std::int32_t TFrmDulvar::leaveCodeEdit(Catalogue catalogo, int fila, vcl::Edit* codigo, vcl::Edit* nombre) {
    const CatalogueQuery q = catalogueQuery(catalogo, fila);
    // An empty code is no error here; it answers 0 and clears what the previous code had left.
    if (codigo->text().isEmpty()) {
        nombre->clear();
        q.query->close();
        return 0;
    }
    std::int32_t n = 0;
    try {
        n = checkExists(catalogo, fila, codigo->text(), *checker_);
    } catch (const ValidationError&) {
        nombre->clear();
        // An absent code leaves its query open and empty; one outside 16 bits was never asked for.
        if (q.query->active() && !q.query->isEmpty()) q.query->close();
        // The focus returns to the faulty edit before the error goes on to the caller.
        codigo->setFocus();
        throw;
    }
    nombre->setText(q.query->fieldByName(QString::fromLatin1(q.nameField)).asString());
    return n;
}

// The query must be open on its row. The order of the fields is the order MarcarTiposNomina
// expects, not that of the boxes on the form.
QStringList TFrmDulvar::tiposDeConsulta(data::SClientDataSet* q) const {
    QStringList out;
    for (const char* f : {"NOM_NORM", "NOM_EXTR", "NOM_ADIC", "NOM_DEFI", "NOM_CESA", "NOM_PREX", "NOM_PRIM", "NOM_VACA"})
        out << q->fieldByName(QString::fromLatin1(f)).asString();
    return out;
}

// Each flag goes to the box at the same position: the fifth, NOM_CESA, to CbxCCh and the sixth,
// NOM_PREX, to CbxKCh. Changing one list without the other would mark the wrong box. Callers pass
// an empty list when there is no accounting code.
void TFrmDulvar::MarcarTiposNomina(const QStringList& banderas) {
    const auto marcas = tiposNomina(banderas);
    // In the flags' order (kCajasTiposNomina).
    const std::array<vcl::CheckBox*, 8> cajas{CbxNCh, CbxECh, CbxACh, CbxDCh, CbxCCh, CbxKCh, CbxPCh, CbxVCh};
    for (int i = 0; i < 8; ++i)
        cajas[std::size_t(i)]->setChecked(marcas[std::size_t(i)]);
}

// Does more than the other code edits, because the accounting code also decides the payroll type
// boxes. They have to follow it in every outcome: marked from its flags, or cleared when the code
// is empty or absent.
void TFrmDulvar::EdtCodContExit() {
    auto* q = dtmDulvar_->QryNmNccon;
    if (EdtCodCont->text().isEmpty()) {
        EdtNomCont->clear();
        q->close();
        MarcarTiposNomina({});
        GrBxtip_nomiCh->setEnabled(false);
        return;
    }
    std::int32_t n = 0;
    try {
        n = leaveCodeEdit(Catalogue::Accounting, 0, EdtCodCont, EdtNomCont);
    } catch (const ValidationError&) {
        // leaveCodeEdit may leave the query open and empty; here it is closed altogether, so no
        // flags can be read from it.
        q->close();
        MarcarTiposNomina({});
        throw;
    }
    MarcarTiposNomina(tiposDeConsulta(q));
    run_.gInCodCont = n;
    GrBxtip_nomiCh->setEnabled(true);
}

void TFrmDulvar::EdtCodIproExit() {
    leaveCodeEdit(Catalogue::ProcessId, 0, EdtCodIpro, EdtNomIpro);
}

void TFrmDulvar::EdtCodUccoExit() {
    leaveCodeEdit(Catalogue::CostCentreUnit, 0, EdtCodUcco, EdtNomUcco);
}

// The edit and the lookup button of a row both lead to its index. Any other sender gives -1, on
// which the handlers return without doing anything.
int TFrmDulvar::filaPrototipo(QObject* sender) const {
    for (int i = 0; i < kNumPrototipos; ++i)
        if (sender == Prototipos[std::size_t(i)].codigo || sender == Prototipos[std::size_t(i)].lookup) return i;
    return -1;
}

int TFrmDulvar::filaFirma(QObject* sender) const {
    for (int i = 0; i < 2; ++i)
        if (sender == Firmas[std::size_t(i)].codigo || sender == Firmas[std::size_t(i)].lookup) return i;
    return -1;
}

// FormCreate also calls this directly, passing the edit as sender, to check the default codes as
// if the user had typed them.
void TFrmDulvar::EdtProtoExit(QObject* sender) {
    const int i = filaPrototipo(sender);
    if (i < 0) return;
    auto& f = Prototipos[std::size_t(i)];
    leaveCodeEdit(Catalogue::Prototype, i, f.codigo, f.nombre);
}

// ---------------------------------------------------------------------------
// Signatories

bool TFrmDulvar::comprobarFirmante(int fila) {
    auto& f = Firmas[std::size_t(fila)];
    // A reference, so the assignments below change the form's own flag, which FormChecker reads
    // after this call.
    bool& asignacion = fila == 0 ? gBoAsigFirm1 : gBoAsigFirm2;
    auto* jedes = dtmDulvar_->QryNmJedes;
    auto* carel = dtmDulvar_->QryNmCarel;
    // Closes both queries on each way out, including an exception from the server. The row's
    // contract query is left out on purpose of this scope: it stays open after the check.
    struct Cierre {
        data::SClientDataSet *a, *b;
        ~Cierre() {
            a->close();
            b->close();
        }
    } cierre{carel, jedes};

    // No code: the row is cleared and passes.
    if (f.codigo->text().isEmpty()) {
        f.nombre->clear();
        f.codCargo->clear();
        f.nomCargo->clear();
        f.query->close();
        return true;
    }
    const double empleado = codigoEmpleado(f.codigo->text());
    const auto emp = std::int16_t(empresa());
    // The active contract.
    f.query->close();
    f.query->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(emp);
    f.query->params().paramByName(QStringLiteral("P_COD_EMPL")).setAsFloat(empleado);
    f.query->open();
    // Without an active contract both values go into the next queries as Null, since an empty
    // result has no row to read them from.
    const Variant codEmpl = f.query->isEmpty() ? Variant::null() : f.query->fieldByName(QStringLiteral("COD_EMPL")).value();
    const Variant nroCont = f.query->isEmpty() ? Variant::null() : f.query->fieldByName(QStringLiteral("NRO_CONT")).value();
    // A current head assignment.
    jedes->close();
    jedes->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(emp);
    jedes->params().paramByName(QStringLiteral("P_FEC_ACTU")).setAsDateTime(rtl::now());
    jedes->params().paramByName(QStringLiteral("P_COD_EMPL")).setValue(codEmpl);
    jedes->params().paramByName(QStringLiteral("P_NRO_CONT")).setValue(nroCont);
    jedes->open();
    // The position: the assignment's, else the contract's.
    QString codCargo, nomCargo;
    // An assignment row may exist with no COD_JEDE. The position then comes from the contract, yet
    // the flag at the end still becomes true, because it looks at the row and not at its code.
    if (jedes->isEmpty() || jedes->fieldByName(QStringLiteral("COD_JEDE")).isNull()) {
        carel->close();
        carel->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(emp);
        carel->params().paramByName(QStringLiteral("P_COD_EMPL")).setValue(codEmpl);
        carel->params().paramByName(QStringLiteral("P_NRO_CONT")).setValue(nroCont);
        carel->open();
        if (!carel->isEmpty()) {
            codCargo = carel->fieldByName(QStringLiteral("COD_CARE")).asString();
            nomCargo = carel->fieldByName(QStringLiteral("NOM_CARE")).asString();
        }
    } else {
        codCargo = jedes->fieldByName(QStringLiteral("COD_JEDE")).asString();
        nomCargo = jedes->fieldByName(QStringLiteral("NOM_JEDE")).asString();
    }
    // Neither an assignment nor a position: no head.
    const bool sinCarel = !carel->active() || carel->isEmpty();
    // Either source is enough: an employee with a position but no assignment passes with the flag
    // false, and one with an assignment passes without carel being opened. Only when both are
    // missing is the row refused; the typed code stays so that it can be corrected.
    if (sinCarel && jedes->isEmpty()) {
        f.nombre->clear();
        f.codCargo->clear();
        f.nomCargo->clear();
        asignacion = false;
        f.codigo->setFocus();
        return false;
    }
    // The employee's name and position.
    f.nombre->setText(f.query->isEmpty() ? QString()
                                         : f.query->fieldByName(QStringLiteral("NOM_EMPL")).asString() + QLatin1Char(' ') +
                                               f.query->fieldByName(QStringLiteral("APE_EMPL")).asString());
    f.codCargo->setText(codCargo);
    f.nomCargo->setText(nomCargo);
    asignacion = !jedes->isEmpty();
    return true;  // both queries are closed on the way out
}

// comprobarFirmante only answers false; the message is raised here, with the control's name, so
// that the same check can also serve the validation.
void TFrmDulvar::EdtCodFirmaExit(QObject* sender) {
    const int fila = filaFirma(sender);
    if (fila < 0) return;
    if (!comprobarFirmante(fila)) throw ValidationError(message(kMsgNoEsJefe), Firmas[std::size_t(fila)].codigo->objectName());
}

// ---------------------------------------------------------------------------
// Lookups

void TFrmDulvar::KPFContabClick() {
    KPFContab->SQL().clear();
    KPFContab->SQL() << sqlListaContabilizacion(empresa());
    // A cancelled lookup leaves the edits and the query as they were.
    if (!controls::CapturarValores(KPFContab)) return;
    const QStringList& v = KPFContab->Valores();
    EdtCodCont->setText(v.value(0));
    EdtNomCont->setText(v.value(1));
    std::int32_t n = 0;
    // The name is already known from the lookup; the query is opened so that the hidden data edit
    // follows the chosen code. Its answer is ignored, and a text that is not a number opens
    // nothing.
    if (rtl::tryStrToInt(v.value(0), n)) abrirConsulta(dtmDulvar_->QryNmNccon, "P_COD_CONT", n);
    // The chosen row holds the code, the name and then the eight flags, in the order
    // MarcarTiposNomina takes them.
    MarcarTiposNomina(v.mid(2, 8));
}

void TFrmDulvar::KPFieldCodIproClick() {
    KPFieldCodIpro->setSQLText(sqlListaIdentificador(empresa()));
    if (!controls::CapturarValores(KPFieldCodIpro)) return;
    const QStringList& v = KPFieldCodIpro->Valores();
    EdtCodIpro->setText(v.value(0));
    EdtNomIpro->setText(v.value(1));
    std::int32_t n = 0;
    if (rtl::tryStrToInt(v.value(0), n)) abrirConsulta(dtmDulvar_->QryNmNcipr, "P_COD_IPRO", n);
}

void TFrmDulvar::KPfCodUccoClick() {
    KPfCodUcco->setSQLText(sqlListaUnidad(empresa()));
    if (!controls::CapturarValores(KPfCodUcco)) return;
    const QStringList& v = KPfCodUcco->Valores();
    EdtCodUcco->setText(v.value(0));
    EdtNomUcco->setText(v.value(1));
    std::int32_t n = 0;
    if (rtl::tryStrToInt(v.value(0), n)) abrirConsulta(dtmDulvar_->QryNmUccos, "P_COD_UCCO", n);
}

void TFrmDulvar::KPFldProtoClick(QObject* sender) {
    const int i = filaPrototipo(sender);
    if (i < 0) return;
    // The row keeps its edit, name and query together, so one handler serves every prototype and a
    // choice cannot reach another row's query.
    auto& f = Prototipos[std::size_t(i)];
    f.lookup->setSQLText(sqlListaPrototipo(empresa()));
    if (!controls::CapturarValores(f.lookup)) return;
    const QStringList& v = f.lookup->Valores();
    f.codigo->setText(v.value(0));
    f.nombre->setText(v.value(1));
    std::int32_t n = 0;
    if (rtl::tryStrToInt(v.value(0), n)) abrirConsulta(f.query, "P_COD_PROT", n);
}

void TFrmDulvar::KPFldFirmaClick(QObject* sender) {
    const int fila = filaFirma(sender);
    if (fila < 0) return;
    auto& f = Firmas[std::size_t(fila)];
    f.lookup->setSQLText(sqlListaFirmante(empresa()));
    if (!controls::CapturarValores(f.lookup)) return;
    f.codigo->setText(f.lookup->Valores().value(0));
    // Only the code is taken from the lookup. The name and position come from the check, so a
    // chosen code and a typed one follow the same rule. The answer is kept until the end, because
    // the contract query has to be reopened even for an employee who is refused.
    const bool jefe = comprobarFirmante(fila);
    // The contract query follows the chosen employee for the hidden edit.
    if (!f.codigo->text().isEmpty()) {
        f.query->close();
        f.query->params().paramByName(QStringLiteral("P_COD_EMPR")).setAsSmallInt(std::int16_t(empresa()));
        f.query->params().paramByName(QStringLiteral("P_COD_EMPL")).setAsFloat(codigoEmpleado(f.codigo->text()));
        f.query->open();
    }
    if (!jefe) throw ValidationError(message(kMsgNoEsJefe), f.codigo->objectName());
}

// ---------------------------------------------------------------------------
// Dates

void TFrmDulvar::fechaMouseDown(controls::TKsFecha* boton, vcl::Edit* edit) {
    // With an empty edit the button keeps the date it had.
    if (edit->text().isEmpty()) return;
    rtl::TDateTime d = 0;
    // The typed text itself is handed over when it is a valid date; otherwise the button starts
    // from today. The parsed value in d is not needed.
    boton->setFecha(rtl::tryStrToDate(edit->text(), d) ? edit->text() : rtl::dateToStr(rtl::date()));
}

void TFrmDulvar::fechaClick(controls::TKsFecha* boton, vcl::Edit* edit) {
    // Without a known date the edit keeps its text.
    if (boton->fecha() != controls::kUnknownDate) edit->setText(boton->fecha());
}

void TFrmDulvar::KsFecInicMouseDown() { fechaMouseDown(KsFecInic, EdtFecInic); }
void TFrmDulvar::KsFecInicClick() { fechaClick(KsFecInic, EdtFecInic); }
void TFrmDulvar::KsFecFinaMouseDown() { fechaMouseDown(KsFecFina, EdtFecFina); }
void TFrmDulvar::KsFecFinaClick() { fechaClick(KsFecFina, EdtFecFina); }

// ---------------------------------------------------------------------------
// Report kind, validation, generation and output

void TFrmDulvar::habilitarSalidas(bool habilitar) {
    // The state of the preview button also serves as the mark that the table matches the
    // parameters; ListasPorTerceroClick relies on it.
    BitBtnPrelimin->setEnabled(habilitar);
    BitBtnImprimir->setEnabled(habilitar);
}

// Raises when no kind is selected, so the callers always go on with a valid one.
ReportKind TFrmDulvar::reporte() const { return kindOrRaise(RdgReport->itemIndex()); }

void TFrmDulvar::RdgReportClick() {
    // Uses the optional form instead of reporte(), because having no selection is acceptable here:
    // the prototypes tab is then shown.
    const std::optional<ReportKind> kind = kindFromIndex(RdgReport->itemIndex());
    TabSheet2->setTabVisible(!kind || kindInfo(*kind).prototypesTab);
    habilitarSalidas(false);
}

std::array<QString, kNumPrototipos> TFrmDulvar::textosPrototipos() const {
    std::array<QString, kNumPrototipos> out;
    for (int i = 0; i < kNumPrototipos; ++i) out[std::size_t(i)] = Prototipos[std::size_t(i)].codigo->text();
    return out;
}

// Gathers the texts exactly as typed and leaves the conversion to validate. It raises before any
// check when no kind is selected.
frmdulvar::Input TFrmDulvar::input() const {
    Input e;
    e.title = EdtTitulo->text();
    e.cdp = EdtCdp->text();
    e.start = EdtFecInic->text();
    e.end = EdtFecFina->text();
    e.nature = RdgTiprepo->itemIndex();
    e.kind = reporte();
    e.accounting = EdtCodCont->text();
    e.process = EdtCodIpro->text();
    e.unit = EdtCodUcco->text();
    e.prototypes = textosPrototipos();
    e.signatory1 = EdtCodFir1->text();
    e.signatory2 = EdtCodFir2->text();
    return e;
}

void TFrmDulvar::ValidarDatos() {
    try {
        // The codes are checked again even if each edit passed on leaving, since the company may
        // have changed in between. Checking a signatory also refreshes its name and position
        // edits.
        validate(input(), run_, *checker_);
    } catch (const ValidationError& e) {
        // The error carries the object name of its control. The title edit has its own branch for
        // the case where no child answers to that name.
        if (QWidget* w = findChild<QWidget*>(e.control())) w->setFocus();
        else if (e.control() == QLatin1String("EdtTitulo"))
            EdtTitulo->setFocus();
        throw;
    }
    // Only retroactive accumulations when asked; the title kept as the company's default.
    dtmDulvar_->gBoRetro = chkRetro->isChecked();
    if (guardarTitulo_) GuardarTitulo();
}

void TFrmDulvar::BitBtnGenerarClick() {
    // Comes first because it raises on bad input, before the user is asked about replacing
    // anything.
    ValidarDatos();
    db::ClientDataSet* cds = dtmDulvar_->CdsDulvar;
    // The question appears only when there are rows to lose. Declining keeps the table and the
    // state of the output buttons.
    if (cds->active() && !cds->isEmpty() &&
        vcl::MessageDlg(message(kMsgRegenerar), vcl::MsgDlgType::mtConfirmation, vcl::mbYesNo) != vcl::mrYes)
        return;
    // False means that no rows came out. The outputs are disabled before raising, so an empty
    // result cannot be previewed.
    if (!dtmDulvar_->ProceData(reporte(), run_)) {
        habilitarSalidas(false);
        throw rtl::Exception(message(kMsgSinDatos));
    }
    // The buttons are enabled before the click, since Qt ignores a click on a disabled button.
    habilitarSalidas(true);
    BitBtnPrelimin->Click();
}

void TFrmDulvar::BitBtnPreliminClick(QObject* sender) {
    // The kind is read from the form and not from the last generation; both agree because changing
    // the kind disables these buttons.
    const ReportKind kind = reporte();
    db::ClientDataSet* cds = dtmDulvar_->CdsDulvar;
    if (!cds->active() || cds->isEmpty()) throw rtl::Exception(message(kMsgSinDatos));
    if (sender == BitBtnImprimir) dtmReporte_->Imprimir(kind, this);
    else
        dtmReporte_->Mostrar(kind, this);
}

void TFrmDulvar::ListasPorTerceroClick() {
    const ReportKind kind = reporte();
    if (!TDtmReporte::admiteListas(kind))
        throw rtl::Exception(noListsMessage());
    db::ClientDataSet* cds = dtmDulvar_->CdsDulvar;
    // The menu entry is not disabled along with the outputs, so it looks at the preview button to
    // refuse a table that no longer matches the parameters.
    if (!cds->active() || cds->isEmpty() || !BitBtnPrelimin->isEnabled()) throw rtl::Exception(message(kMsgSinDatos));
    // A save dialog is used to choose a folder: only the path of the chosen file is kept, and its
    // name is dropped.
    vcl::SaveDialog dialogo(this);
    dialogo.setTitle(QStringLiteral("Carpeta de las listas por tercero"));
    dialogo.setFilter(QStringLiteral("Resumen de terceros (CSV)|*.csv"));
    dialogo.setDefaultExt(QStringLiteral("csv"));
    dialogo.setFileName(QStringLiteral("resumen_terceros.csv"));
    if (!dialogo.Execute()) return;
    const QString carpeta = QFileInfo(dialogo.fileName()).absolutePath();
    const QStringList escritos = dtmReporte_->ExportarPorTercero(kind, carpeta, dtmDulvar_->tiposTercero());
    // The list holds a PDF and an XLSX per third party plus one summary, so 7 files mean (7 - 1) /
    // 2 = 3 third parties.
    vcl::ShowMessage(QString::fromUtf16(kMsgListsWritten).arg((escritos.size() - 1) / 2).arg(carpeta));
}

// ---------------------------------------------------------------------------
// Title kept per company

void TFrmDulvar::LeerTitulo() {
    try {
        Variant out;
        QString error;
        // A result other than zero leaves the title as it is, and the error text is not used.
        if (ExecRemoteFunction(QStringLiteral("LeerArchivoIni"), Variant(VariantArray{Variant(std::int32_t(empresa()))}), out,
                               error) != 0)
            return;
        QString texto;
        // The tests go from the outside in: an array, with an element, that holds a value. An
        // answer of another shape leaves the text empty.
        if (out.isArray() && !out.toArray().empty() && !out.toArray()[0].isEmptyOrNull()) texto = out.toArray()[0].toString();
        const QString titulo = tituloDeIni(texto);
        // An empty title does not erase the one already shown, such as the customer's default.
        if (!titulo.isEmpty()) EdtTitulo->setText(titulo);
    } catch (const rtl::Exception&) {
        // The saved title is a convenience; its errors are not shown.
    }
}

void TFrmDulvar::GuardarTitulo() {
    try {
        const QString texto = textoIniTitulo(EdtTitulo->text());
        // With nothing to write the server is not called, so the title saved earlier remains.
        if (texto.isEmpty()) return;
        Variant out;
        QString error;
        // The result is not looked at: a title that could not be saved must not stop the
        // generation.
        ExecRemoteFunction(QStringLiteral("GuardarArchivoIni"),
                           Variant(VariantArray{Variant(std::int32_t(empresa())), Variant(texto)}), out, error);
    } catch (const rtl::Exception&) {
        // Not shown, as the reading's.
    }
}

// ---------------------------------------------------------------------------
// The controls the processing and the layouts read

bool TFrmDulvar::EdtCodUccoVacio() const { return EdtCodUcco->text().isEmpty(); }
// These getters read the controls at the moment of the call, not a copy kept from the validation.
QString TFrmDulvar::EdtNumDocuTexto() const { return EdtNumDocu->text(); }
bool TFrmDulvar::ChkValSintMarcado() const { return ChkValSint->isChecked(); }
QString TFrmDulvar::pnlProgramaTexto() const { return pnlPrograma->caption(); }
QString TFrmDulvar::EdtTituloTexto() const { return EdtTitulo->text(); }
QString TFrmDulvar::EdtNomUccoTexto() const { return EdtNomUcco->text(); }
QString TFrmDulvar::EdtCdpTexto() const { return EdtCdp->text(); }
QString TFrmDulvar::EdtFecInicTexto() const { return EdtFecInic->text(); }

}  // namespace report
