/*
 * Runs the base report form: it builds the controls in code, opens a server session when first
 * shown and follows the chosen company. The constructor only creates components; OnShow starts
 * runStartup, whose FormCreate connects, logs in, checks permission and fills the company
 * selector, each step relying on the one before. The session parameters and the stored login
 * answer carry data from there to the later handlers. A change of company passes through
 * cmbEmpresaChange, which updates server, query button, colours and language. A start-up that
 * fails closes the form from the event loop, not from inside the show.
 */
#include "framework/frmformareporte.h"

#include "controls/kpfield.h"
#include "controls/kscmbcodigo.h"
#include "controls/ksfecha.h"
#include "controls/knavegador.h"
#include "controls/orvanedbgrid.h"
#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "framework/startuprules.h"
#include "host/session.h"
#include "notes/knotas.h"
#include "platform/bstr/zorbstr.h"
#include "platform/db/widgets/datasource.h"
#include "platform/db/widgets/dbcontrols.h"
#include "platform/os/os.h"
#include "platform/reports/preview.h"
#include "platform/reports/report.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/application.h"
#include "platform/vcl/glyphs.h"
#include "support/about.h"
#include "zorcompanions.h"

#include "qbe/ksdbqbe.h"
#include "language/klngdefi.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStringEncoder>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <new>

namespace framework {

using rtl::Variant;
using rtl::VariantArray;

// One flag for the whole program, not one per form: the colour handlers set it, and FormClose asks
// about saving when it is set.
bool gBoColoresCambiados = false;

namespace {

// Written as Windows paths, but passed through os::suitePath before anything is opened.
const QString kHelpIni = QStringLiteral("c:\\Orvane\\Version\\help.ini");
const QString kTextosIni = QStringLiteral("c:\\Orvane\\Version\\textos.ini");

// The server's answer may be shorter than expected. A position past its end reads as empty text,
// so an answer of 9 items gives an empty item 9.
QString item(const VariantArray& a, std::size_t i) { return i < a.size() ? a[i].toString() : QString(); }
// Missing, empty and null items all read as false. In FormCreate a missing item 4 therefore does
// not block the user, while a missing item 6 means that no company is allowed.
bool itemBool(const VariantArray& a, std::size_t i) {
    return i < a.size() && !a[i].isEmptyOrNull() && a[i].toBool();
}
// " 12 " gives 12; blank text, "A1" or a number too large for an int gives 0, so 0 also stands for
// no usable code.
int toIntOr0(const QString& s) {
    bool ok = false;
    const int v = rtl::trim(s).toInt(&ok);
    return ok ? v : 0;
}

qbe::TKSDBQbe* asQbe(QObject* o) { return qobject_cast<qbe::TKSDBQbe*>(o); }
bool isQbeButton(const QObject* o) { return qobject_cast<const qbe::TKSDBQbe*>(o) != nullptr; }
// Objects that are not query buttons are ignored, which lets FormCreate offer it the components of
// all forms and data modules without testing them.
void setQbeDateFormat(QObject* o, const QString& format) {
    if (auto* q = asQbe(o)) q->setFormatoFecha(format);
}
void initializeQbe(QObject* o, bool auditor) {
    if (auto* q = asQbe(o)) q->Inicializar(auditor);
}
void qbeSetCompany(QObject* o, const QString& code) {
    if (auto* q = asQbe(o)) q->FCodEmpr = code;
}
// A button bound to no data set has no result to empty: the base form's own
// button gets its data set from the derived form.
void qbeKquery(QObject* o, const QString& criterion) {
    if (auto* q = asQbe(o); q && q->Dataset()) q->Kquery(criterion);
}
bool qbeUpperCase(QObject* o) {
    auto* q = asQbe(o);
    return q && q->sqlUpperCase();
}

}  // namespace

// ---------------------------------------------------------------------------
// Text export

void exportDataSetToText(db::DataSet& ds, const QString& fileName, bool auditor, bool upperCaseNames) {
    vcl::CursorGuard hourglass(vcl::crHourGlass);
    // Detached controls do not follow the loop from record to record. The call has to be matched
    // by enableControls, which restore makes on both ways out.
    ds.disableControls();
    const db::Bookmark mark = ds.bookmark();
    // Runs after success and before an error is passed on. A failed return to the bookmark is
    // swallowed, so it neither hides the first error nor keeps the controls detached.
    auto restore = [&] {
        try {
            if (ds.bookmarkValid(mark)) ds.gotoBookmark(mark);
        } catch (...) {
        }
        ds.enableControls();
    };
    try {
        // The fields are chosen once, before the loop. These are plain pointers to objects the
        // data set owns, so it must not be closed or have its fields rebuilt while the loop runs.
        std::vector<db::Field*> fields;
        for (const auto& f : ds.fields())
            if (isExportedField(f->fieldName(), f->isCalculatedOrLookup(), auditor, upperCaseNames)) fields.push_back(f.get());
        QString text;
        // One line per record, with tabs between the cells and CR LF at the end, the last line
        // included. There is no heading line, so a data set without records gives an empty file.
        for (ds.first(); !ds.eof(); ds.next()) {
            QStringList cells;
            // The text as formatted for display, not the raw value.
            for (db::Field* f : fields) cells << f->displayText();
            text += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
        }
        // Qt may be built without this encoding, and Latin-1 then takes its place. The two differ
        // in the range 0x80 to 0x9F: the euro sign, for example, has a byte in windows-1252 and
        // none in Latin-1.
        QStringEncoder enc("windows-1252");
        QByteArray bytes = enc.isValid() ? QByteArray(enc.encode(text)) : text.toLatin1();
        QFile file(fileName);
        // A write of fewer bytes than asked counts as a failure, like a file that cannot be
        // opened. Truncate empties an existing file at once, so its former content is gone even if
        // the write then fails.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw rtl::EOSError(QStringLiteral("No se pudo escribir el archivo ") + fileName + QStringLiteral(": ") +
                                file.errorString());
        file.close();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// ---------------------------------------------------------------------------
// Construction

TfrmFormaReporte::TfrmFormaReporte(QWidget* parent) : TFrmCliAncestro(parent) {
    setObjectName(QStringLiteral("frmFormaReporte"));
    setCaption(QStringLiteral("GESTION FINANCIERA - Modulo - programa"));
    // Key preview shows the form each key before the focused control gets it; the Tab handling in
    // FormKeyPress depends on this.
    setKeyPreview(true);
    buildComponents();
    // Creates the component registry, which must exist before the first show because the start-up
    // translates the form through it.
    GnParaRepFormCreate();
    // Waiting for the show lets the constructors of derived forms finish, so their components
    // exist when FormCreate walks the lists. startupRunning_ prevents a second start while
    // FormCreate has a message box open, and startupDone_ prevents one on later shows.
    OnShow = [this] {
        if (!startupDone_ && !startupRunning_) runStartup();
    };
    connect(&vcl::application(), &vcl::Application::terminateRequested, this, [this] { terminationRequested(); });
    OnDestroy = [this] { FormDestroy(); };
    OnClose = [this](vcl::CloseAction& a) { FormClose(a); };
    OnKeyPress = [this](QChar& k) { FormKeyPress(k); };
    OnResize = [this] { FormResize(); };
}

TfrmFormaReporte::~TfrmFormaReporte() {
    // The application's hooks capture this form, so they are cleared before its members go.
    // FormDestroy may already have run through OnDestroy; its test of componentes_ then makes this
    // second call do nothing.
    removeApplicationEvents();
    FormDestroy();
}

void TfrmFormaReporte::buildComponents() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    // Created first because both data sets below name it as their remote server. Nothing connects
    // yet: FormCreate fills in the server's identity beforehand.
    DCOMCnction = new data::SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    insertComponent(DCOMCnction);

    QryGnUempr = new data::SClientDataSet(this);
    QryGnUempr->setObjectName(QStringLiteral("QryGnUempr"));
    QryGnUempr->setRemoteServer(DCOMCnction);
    QryGnUempr->setProviderName(QStringLiteral("DtsPGnUempr"));
    QryGnUempr->setCommandText(QStringLiteral("SELECT COD_EMPR, COD_USUA, PER_USUA FROM GN_UEMPR WHERE UPPER(COD_USUA) = :P_COD_USUA"));
    insertComponent(QryGnUempr);

    CdsGnEmpre = new data::SClientDataSet(this);
    CdsGnEmpre->setObjectName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->setRemoteServer(DCOMCnction);
    CdsGnEmpre->setProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->setAutoApply(false);
    // Opened by cmbEmpresaChange with the code of the chosen company. The status bar shows
    // INI_EMPR from this row, so that column has to stay in the list.
    CdsGnEmpre->setCommandText(QStringLiteral(
        "SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
    insertComponent(CdsGnEmpre);
    DtsGnEmpre = new vcl::DataSource(this, QStringLiteral("DtsGnEmpre"));
    DtsGnEmpre->setDataSet(CdsGnEmpre);
    insertComponent(DtsGnEmpre);
    // Has no data set at this point. The grid reads through it, and Texto1Click writes nothing
    // while it is unbound.
    DtsFrm = new vcl::DataSource(this, QStringLiteral("DtsFrm"));
    insertComponent(DtsFrm);

    MnPrincipal = new vcl::MainMenu(this, QStringLiteral("MnPrincipal"));
    Archivo1 = MnPrincipal->add(QStringLiteral("Archivo1"), QStringLiteral("&Archivo"));
    Archivo1->add(QStringLiteral("PresentacionPreliminar1"), QStringLiteral("Presentación Preliminar"));
    Archivo1->add(QStringLiteral("PrepararPagina1"), QStringLiteral("Preparar Página ..."));
    Archivo1->add(QStringLiteral("Imprimir1"), QStringLiteral("Imprimir ..."));
    Exportar1 = MnPrincipal->add(QStringLiteral("Exportar1"), QStringLiteral("E&xportar"));
    Texto1 = Exportar1->add(QStringLiteral("Texto1"), QStringLiteral("Texto"));
    Dbase1 = Exportar1->add(QStringLiteral("Dbase1"), QStringLiteral("Dbase"));
    Paradox1 = Exportar1->add(QStringLiteral("Paradox1"), QStringLiteral("Paradox"));
    MnPrincipal->add(QStringLiteral("Espacio1"), QStringLiteral(" "));
    InfoBde = MnPrincipal->add(QStringLiteral("InfoBde"), QString());
    root->setMenuBar(MnPrincipal);

    // Title, company, logo, notes and selection.
    PnlSuperior = new vcl::Panel(this, QStringLiteral("PnlSuperior"));
    auto* top = new QHBoxLayout(PnlSuperior);
    top->setContentsMargins(4, 2, 4, 2);
    LblTitulo = new vcl::Label(PnlSuperior, QStringLiteral("LblTitulo"));
    LblTitulo->setCaption(QStringLiteral("Subtítulo Reporte"));
    EdtTitulo = new vcl::Edit(PnlSuperior, QStringLiteral("EdtTitulo"));
    cmbEmpresa = new controls::TKsCmbCodigo(PnlSuperior, QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setStyle(vcl::ComboBox::csDropDownList);
    QFont bold = cmbEmpresa->font();
    bold.setBold(true);
    cmbEmpresa->setFont(bold);
    cmbEmpresa->setColor(vcl::clInfoBk);
    cmbEmpresa->OnChange = [this](QObject*) { cmbEmpresaChange(); };
    DBQbe1 = new qbe::TKSDBQbe(PnlSuperior, QStringLiteral("DBQbe1"));
    DBQbe1->setCaption(QStringLiteral("&Selección"));
    DBQbe1->setHint(QStringLiteral("Selección y ordenamientos"));
    NotasOrvane = new notes::TKNotas(PnlSuperior, QStringLiteral("NotasOrvane"));
    NotasOrvane->setHint(QStringLiteral("Notas Orvane"));
    NotasOrvane->OnClick = [this](QObject*) { NotasOrvaneClick(); };
    ImgOrvane = new vcl::Image(PnlSuperior, QStringLiteral("ImgOrvane"));
    ImgOrvane->setHint(QStringLiteral("Acerca de Orvane"));
    ImgOrvane->setPicture(vcl::glyph(QStringLiteral("AYUDA")));
    ImgOrvane->OnClick = [this](QObject*) { ImgOrvaneClick(); };
    top->addWidget(LblTitulo);
    top->addWidget(EdtTitulo, 1);
    top->addWidget(cmbEmpresa, 1);
    top->addWidget(DBQbe1);
    top->addWidget(NotasOrvane);
    top->addWidget(ImgOrvane);
    root->addWidget(PnlSuperior);

    body_ = new QVBoxLayout;
    DBGFrm = new controls::TOrvaneDBgrid(this, QStringLiteral("DBGFrm"));
    DBGFrm->setDataSource(DtsFrm);
    DBGFrm->setColorFilaA(vcl::clWhite);
    DBGFrm->setColorFilaB(vcl::clWhite);
    DBGFrm->setColorFoco(vcl::clBlue);
    body_->addWidget(DBGFrm, 1);
    // The stretch gives the spare height to the grid's area, while the panels above and below keep
    // their own.
    root->addLayout(body_, 1);

    PnlOkCancel = new vcl::Panel(this, QStringLiteral("PnlOkCancel"));
    auto* buttons = new QHBoxLayout(PnlOkCancel);
    BitBtnPrelimin = new vcl::BitBtn(PnlOkCancel, QStringLiteral("BitBtnPrelimin"));
    BitBtnPrelimin->setCaption(QStringLiteral("&Preliminar"));
    BitBtnPrelimin->setDefault(true);
    BitBtnImprimir = new vcl::BitBtn(PnlOkCancel, QStringLiteral("BitBtnImprimir"));
    BitBtnImprimir->setCaption(QStringLiteral("&Imprimir"));
    BitBtnImprimir->setModalResult(vcl::mrOk);
    BitBtnAyuda = new vcl::BitBtn(PnlOkCancel, QStringLiteral("BitBtnAyuda"));
    BitBtnAyuda->setCaption(QStringLiteral("Ay&uda"));
    // Created hidden but with its handler attached, so making it visible is enough to use it.
    BitBtnAyuda->setVisible(false);
    BitBtnAyuda->OnClick = [this](QObject*) { BitBtnAyudaClick(); };
    BitBtnCancelar = new vcl::BitBtn(PnlOkCancel, QStringLiteral("BitBtnCancelar"));
    BitBtnCancelar->setCaption(QStringLiteral("&Cancelar"));
    BitBtnCancelar->setVisible(false);
    BitBtnCancelar->OnClick = [this](QObject*) { BitBtnCancelarClick(); };
    for (auto* b : {BitBtnPrelimin, BitBtnImprimir, BitBtnAyuda, BitBtnCancelar}) buttons->addWidget(b);
    root->addWidget(PnlOkCancel);

    // Status bar.
    auto* status = new QWidget(this);
    auto* sl = new QHBoxLayout(status);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(1);
    PnlHint = new vcl::Panel(status, QStringLiteral("PnlHint"));
    PnlHint->setCaption(QString::fromUtf16(kRestingHint));
    pnlEmpresa = new vcl::Panel(status, QStringLiteral("pnlEmpresa"));
    dbtEmpresa = new vcl::DBText(pnlEmpresa, QStringLiteral("dbtEmpresa"));
    dbtEmpresa->setDataSource(DtsGnEmpre);
    dbtEmpresa->setDataField(QStringLiteral("INI_EMPR"));
    (new QHBoxLayout(pnlEmpresa))->addWidget(dbtEmpresa);
    pnlUsuario = new vcl::Panel(status, QStringLiteral("pnlUsuario"));
    pnlPrograma = new vcl::Panel(status, QStringLiteral("pnlPrograma"));
    pnlMotor = new vcl::Panel(status, QStringLiteral("pnlMotor"));
    // The hint panel gets 3 parts of the spare width and each of the other four gets 1, so 3 of 7
    // in all.
    for (auto* p : {PnlHint, pnlEmpresa, pnlUsuario, pnlPrograma, pnlMotor}) {
        p->setMinimumHeight(20);
        sl->addWidget(p, p == PnlHint ? 3 : 1);
    }
    root->addWidget(status);

    ColorGrilla = new vcl::ColorDialog(this);
    ColorGrilla->setObjectName(QStringLiteral("ColorGrilla"));
    insertComponent(ColorGrilla);
    PpMGrilla = new vcl::PopupMenu(this, QStringLiteral("PpMGrilla"));
    PpMGrilla->add(QStringLiteral("ColorFoco1"), QStringLiteral("Color Foco"));
    PpMGrilla->add(QStringLiteral("DesactivarColores1"), QStringLiteral("Desactivar Colores"));
    PpMGrilla->add(QStringLiteral("ColoresDefault1"), QStringLiteral("Colores Default"));
    PpMGrilla->add(QStringLiteral("ColorFilaA1"), QStringLiteral("Color Fila A"));
    PpMGrilla->add(QStringLiteral("ColorFilaB1"), QStringLiteral("Color Fila B"));
    Exportar = new vcl::SaveDialog(this);
    Exportar->setObjectName(QStringLiteral("Exportar"));
    Exportar->setDefaultExt(QStringLiteral("txt"));
    Exportar->setFilter(QStringLiteral("*.*|Todos los Archivos|*.txt|Texto|*.dbf|DBase"));
    Exportar->setTitle(QStringLiteral("Orvane - Exportar "));
    insertComponent(Exportar);

    // The mouse events are reached through three separate classes, so each widget is cast to find
    // the one it has. ObjectMouseEnter and ObjectMouseLeave then serve them all.
    for (QWidget* w : std::initializer_list<QWidget*>{DBQbe1, BitBtnImprimir, BitBtnPrelimin, NotasOrvane, ImgOrvane}) {
        if (auto* sb = qobject_cast<vcl::SpeedButton*>(w)) {
            sb->OnMouseEnter = [this](QObject* s) { ObjectMouseEnter(s); };
            sb->OnMouseLeave = [this](QObject* s) { ObjectMouseLeave(s); };
        } else if (auto* bb = qobject_cast<vcl::Button*>(w)) {
            bb->OnMouseEnter = [this](QObject* s) { ObjectMouseEnter(s); };
            bb->OnMouseLeave = [this](QObject* s) { ObjectMouseLeave(s); };
        } else if (auto* im = qobject_cast<vcl::Image*>(w)) {
            im->OnMouseEnter = [this](QObject* s) { ObjectMouseEnter(s); };
            im->OnMouseLeave = [this](QObject* s) { ObjectMouseLeave(s); };
        }
    }
}

// The registry is owned here but published for the whole program. With two such forms alive, the
// one built last provides it.
void TfrmFormaReporte::GnParaRepFormCreate() {
    componentes_ = std::make_unique<TKListComponents>();
    setSharedComponents(componentes_.get());
    KLngDefiOrvane = new language::TKLngDefi(this);
    KLngDefiOrvane->setObjectName(QStringLiteral("KLngDefiOrvane"));
    insertComponent(KLngDefiOrvane);
    // Owned by the form and listed in the registry; whichever goes first,
    // the other sees it gone (the registry holds guarded pointers).
    componentes_->Add(KLngDefiOrvane);
}

void TfrmFormaReporte::FormDestroy() {
    if (componentes_) {
        // Withdrawn before it is destroyed, and only if it is still this form's own; otherwise
        // closing an older form would take the registry away from a newer one.
        if (sharedComponents() == componentes_.get()) setSharedComponents(nullptr);
        componentes_.reset();
    }
}

// ---------------------------------------------------------------------------
// Start-up

void TfrmFormaReporte::runStartup() {
    auto& app = vcl::application();
    try {
        FormCreate();
    } catch (...) {
        // Shown as every other error (the error hook once it is installed),
        // then the program ends: the form must not stay half started.
        startupFailed_ = true;
        app.handleException(this, std::current_exception());
        app.Terminate();
    }
    // FormCreate runs inside OnShow, so the close is queued and happens once the show has
    // finished. The flag is set by the catch above, or by terminationRequested when FormCreate
    // asks to terminate and then returns normally.
    if (startupFailed_) QTimer::singleShot(0, this, [this] { closeAfterTermination(); });
}

void TfrmFormaReporte::terminationRequested() {
    if (startupRunning_) {
        // The start-up ends at the request; runStartup closes the form after it.
        startupFailed_ = true;
        return;
    }
    // Neither running nor done means the form has not been shown yet, so there is nothing to
    // close.
    if (!startupDone_) return;
    QTimer::singleShot(0, this, [this] { closeAfterTermination(); });
}

void TfrmFormaReporte::closeAfterTermination() {
    // Can be queued twice for one failure: when FormCreate throws, its guard has already marked
    // the start-up as done, so both terminationRequested and runStartup may queue it. The second
    // call finds the form hidden and does nothing.
    if (isVisible()) close();
}

// The order is fixed: session data, connection, login, menu hand-off, user and permission checks,
// status bar, companies, date format, first company. A failed step either throws, and runStartup
// shows the error, or shows its own message and returns.
void TfrmFormaReporte::FormCreate() {
    using namespace session;
    Parameters& ses = current();
    startupRunning_ = true;
    // Resets the flags on returns and exceptions alike. If startupRunning_ stayed true,
    // terminationRequested would keep waiting for a start-up that is over. Done means that the
    // attempt has ended, not that it succeeded.
    struct Done {
        TfrmFormaReporte* f;
        ~Done() {
            f->startupRunning_ = false;
            f->startupDone_ = true;
        }
    } done{this};
    auto& app = vcl::application();

    // The application's title, the machine's address, the query button and the glyphs.
    app.setTitle(NotasOrvane->tituloForma());
    ses.gStDireccionIP = os::firstIPv4();
    DBQbe1->setAutoRaise(false);
    assignGlyphs();

    // The session the host passed: user, credential, profile, and the server's
    // identities (a direct connection names the server, any other protocol the bridge).
    ses.gStUsuaWindows = os::userName().left(255);
    // The working values are emptied and then filled only from what the host passed. A user the
    // host left out therefore stays empty, and the check after the login ends the program.
    ses.gStCodUsua.clear();
    ses.gStClave.clear();
    ses.gStCodEmpr.clear();
    if (!ses.gStUsuario.isEmpty()) {
        ses.gStCodUsua = ses.gStUsuario;
        pnlUsuario->setCaption(ses.gStUsuaWindows + QStringLiteral(":") + ses.gStCodUsua);
        NotasOrvane->setUsuario(ses.gStCodUsua);
    }
    if (!ses.gStClaveHost.isEmpty()) ses.gStClave = ses.gStClaveHost;
    if (!ses.gStEmprUsua.isEmpty()) {
        // gStEmprInic keeps the company of the start, while gStCodEmpr follows the selector;
        // companyPanelColor later receives both.
        const UserProfile p = parseUserProfile(ses.gStEmprUsua);
        ses.gInPosTipo = std::int16_t(p.posTipo);
        ses.gStCodEmpr = p.codEmpr;
        ses.gStEmprInic = p.codEmpr;
        ses.gStTipUsua = p.tipUsua;
    } else {
        ses.gInPosTipo = 0;
    }
    const bool dcom = ses.gStProtocolo == QString::fromUtf16(kProtocoloDCOM);
    DCOMCnction->setComputerName(ses.gStServidor);
    DCOMCnction->setServerGUID(ses.gStServerGUID);
    DCOMCnction->setServerName(ses.gStServerName);
    DCOMCnction->setServerGUIDNet(QString());
    DCOMCnction->setServerNameNet(QString());
    DCOMCnction->setPublicKeyToken(QString());
    // The values for a direct connection are set first and replaced as a group here. The computer
    // name is emptied because the server is named through Set_Appserver once the connection is
    // open.
    if (!dcom) {
        DCOMCnction->setComputerName(QString());
        DCOMCnction->setServerGUID(ses.gStServerGUIDNet);
        DCOMCnction->setServerGUIDNet(ses.gStServerGUIDNet);
        DCOMCnction->setServerName(ses.gStServerNameNet);
        DCOMCnction->setServerNameNet(ses.gStServerNameNet);
        DCOMCnction->setPublicKeyToken(ses.gStPublicKeyToken);
    }

    // From here on the application's hint, exception and modal events come to this form.
    installApplicationEvents();

    // Connect, point the bridge at the named server, and log the program in
    // (status 1: refused; 2: accepted only when the menu handed the program off).
    DCOMCnction->setConnected(true);
    if (!dcom) DCOMCnction->appServer().Set_Appserver(ses.gStProtocolo, ses.gStServidor);
    // The eight items are read by position, so their order and types must stay. The company goes
    // as a 32-bit number, and a code that is blank or not numeric goes as 0.
    VariantArray items{Variant(ses.gStSesion), Variant(ses.gStCodUsua), Variant(ses.gStClave), Variant(ses.gStTipUsua),
                       Variant(std::int32_t(toIntOr0(ses.gStCodEmpr))), Variant(ses.gStCodProg), Variant(ses.gStDireccionIP),
                       Variant(ses.gStProtocolo)};
    Variant result;
    QString error;
    const int r = DCOMCnction->appServer().ProgramLogin(Variant(std::move(items)), result, error);
    loginStatus_ = r;
    if (r == 1) throw rtl::Exception(QStringLiteral("Error al iniciar sesión: ") + error);
    gStMaquina = os::computerName().left(50);
    // An answer that is not an array becomes an empty one, which item and itemBool read as blanks
    // and false. res refers to this member, so loginResult_ must not be replaced while the
    // start-up runs.
    loginResult_ = result.isArray() ? result.toArray() : VariantArray{};
    const VariantArray& res = loginResult_;

    // The menu's hand-off, in the parameters library and in the registry: both
    // are read and cleared whatever follows.
    QString params;
    if (os::LibHandle lib = os::loadLibrary(QString::fromUtf16(kParamsLibrary))) {
        // Either entry point may be absent: without GetParams the text stays empty, and without
        // SetParams it is simply not cleared.
        auto get = reinterpret_cast<ZorGetParamsFn>(os::getProcAddress(lib, "GetParams"));
        auto set = reinterpret_cast<ZorSetParamsFn>(os::getProcAddress(lib, "SetParams"));
        if (get) {
            BSTR b = nullptr;
            get(&b);
            // The length comes from the BSTR itself, not from a search for its end, as a BSTR may
            // contain null characters. GetParams hands over ownership, so the string is freed
            // here; SysFreeString accepts null.
            if (b) params = QString::fromUtf16(b, SysStringLen(b));
            SysFreeString(b);
        }
        // Emptied after reading, like the registry value below, so one hand-off serves one start.
        // A later start outside the menu finds nothing.
        if (set) set(u"");
    }
    QString handOff;
    {
        os::Registry reg;
        // The false keeps the key from being created when it is absent; handOff then stays empty.
        if (reg.openKey(QString::fromUtf16(kMenuHandOffKey), false)) {
            handOff = reg.readString(QString::fromUtf16(kMenuHandOffValue));
            reg.writeString(QString::fromUtf16(kMenuHandOffValue), QString());
            reg.closeKey();
        }
    }
    // With status 2, text in either channel is enough. Only its presence counts here, not its
    // content.
    if (params.isEmpty() && handOff.isEmpty() && r == 2)
        throw rtl::Exception(QStringLiteral(
            "No ha ejecutado el programa a través del Menú ORVANE HCM o el tiempo de sesión ha sido superado."));

    // Without a user, or with one the server blocks, the program ends.
    if (ses.gStCodUsua.isEmpty()) {
        app.MessageBox(QStringLiteral("Orvane\rNo Existe Usuario de Conexión a Orvane!!"), app.title(),
                       vcl::MB_OK | vcl::MB_ICONERROR);
        app.Terminate();
        return;
    }
    // Item 4 ends the start-up and item 3 holds the text to show. If that message fails, a fixed
    // one takes its place, so the user still gets a reason before the program ends.
    if (itemBool(res, 4)) {
        try {
            app.MessageBox(QStringLiteral("Orvane\r") + item(res, 3), NotasOrvane->tituloForma(),
                           vcl::MB_OK | vcl::MB_ICONERROR);
        } catch (...) {
            app.MessageBox(QStringLiteral("Orvane\rVerifique Permisos de Usuarios y Empresas. Bloqueado Acceso!"),
                           NotasOrvane->tituloForma(), vcl::MB_OK | vcl::MB_ICONERROR);
        }
        app.Terminate();
        return;
    }

    // The engine, and the permission decided on the profile the server answered.
    app.setTitle(NotasOrvane->tituloForma());
    ses.gStMotor = item(res, 0);
    ses.gStEmprUsua = item(res, 11);
    // The server answers the profile of the company it chose, which may be
    // another one than the host's (its code with another number of digits):
    // the type letter is looked for again in it.
    ses.gInPosTipo = std::int16_t(typeLetterPosition(ses.gStEmprUsua));
    auditor_ = false;
    const Permission perm = decidePermission(ses.gStEmprUsua, ses.gInPosTipo, !ses.gStCodUsua.isEmpty());
    // Kept in the form because it is needed later: it goes to the query button's Inicializar and
    // takes part in choosing the fields for the text export.
    auditor_ = perm.auditor;
    if (!perm.granted) {
        app.MessageBox(QStringLiteral("El usuario No Tiene Permisos Para Acceder Al programa"), app.title(),
                       vcl::MB_OK | vcl::MB_ICONERROR);
        // Nothing of the start-up runs on: the program ends here.
        app.Terminate();
        return;
    }

    // The lookup and notes buttons work through this form's connection.
    for (auto* k : componentsOf<controls::TKPField>()) k->setServidor(DCOMCnction);
    for (auto* n : componentsOf<notes::TKNotas>()) {
        n->setServidor(DCOMCnction);
        n->setUsuario(ses.gStCodUsua);
        n->setForma(objectName());
        n->setHint(QStringLiteral("Notas ") + app.title());
        n->setShowHint(true);
    }

    // Trace mode, and the status bar: engine, database, server and protocol.
    if (res.size() > 15) gBoTraza = itemBool(res, 15);
    InfoBde->setCaption(statusBarText(ses.gStMotor, item(res, 1), item(res, 2), ses.gStProtocolo));
    ses.gStNomServ = item(res, 2);
    ses.gStNomBase = item(res, 1);
    // Has to follow the trace flag, which the colour depends on. The panel's present colour is
    // passed in as well.
    pnlMotor->setColor(engineColor(ses.gStMotor, gBoTraza, pnlMotor->color()));
    gStSvrVersion = item(res, 9);
    gStSvrDate = item(res, 10);

    // The companies the user may work in fill the selector; the session's company
    // is chosen when it is listed, else the first.
    if (!itemBool(res, 6)) {
        app.MessageBox(QStringLiteral("El Usuario \"") + ses.gStCodUsua +
                           QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema."),
                       app.title(), vcl::MB_OK | vcl::MB_ICONERROR);
        return;
    }
    // Two parallel lists, matched by position. Codes 1,2,3 with names A,B give the entries A, B
    // and a blank one for 3, so a position in the selector is also the position in codes.
    const QStringList codes = splitCommaText(item(res, 7));
    const QStringList names = splitCommaText(item(res, 8));
    cmbEmpresa->clearAll();
    for (int i = 0; i < codes.size(); ++i) cmbEmpresa->addItem(i < names.size() ? names.at(i) : QString(), codes.at(i));
    const int index = companyIndex(codes, ses.gStCodEmpr);
    // An empty list has no position to choose: -1 selects nothing, and the next line avoids
    // reading codes at an index that does not exist.
    cmbEmpresa->setItemIndex(codes.isEmpty() ? -1 : index);
    // The application's tag carries the number of the current company; cmbEmpresaChange renews it
    // and reads it back for its calls.
    app.setTag(codes.isEmpty() ? 0 : toIntOr0(codes.at(index)));

    // The date is read with the formats in force before the server's format is installed, and
    // written again in the new one below. Swapping the two steps could exchange day and month.
    // Zero marks text that is not a date, which is then left unchanged.
    rtl::TDateTime clientDate = 0;
    if (!rtl::tryStrToDateTime(ses.gStFechaCliente, clientDate)) clientDate = 0;
    const QString dateFormat = item(res, 13);
    ses.gStDateFormat = dateFormat;
    rtl::formatSettings().shortDateFormat = dateFormat;
    setQbeDateFormat(DBQbe1, dateFormat);
    if (clientDate != 0) ses.gStFechaCliente = rtl::formatDateTime(dateFormat, clientDate);
    for (vcl::Form* f : app.forms())
        for (QObject* c : f->components())
            setQbeDateFormat(c, dateFormat);
    for (vcl::DataModule* d : app.dataModules())
        for (QObject* c : d->components())
            setQbeDateFormat(c, dateFormat);

    initializeQbe(DBQbe1, auditor_);
    // Called directly so that the first company goes through the same steps as one the user picks.
    // The query button has its date format and its auditor setting by now, which matters because
    // the call runs its Kquery.
    cmbEmpresaChange();

    addMenus();
    updateNotesGlyph();
    if (res.size() > 14) {
        // Empty, null and 0 all become 1, while 4 stays 4. If the answer has no item 14,
        // gSmCantHilos keeps its value.
        const int n = res[14].isEmptyOrNull() ? 0 : res[14].toInt();
        gSmCantHilos = std::int16_t(n == 0 ? 1 : n);
    }
}

// Runs at start-up and at each change of the selector. The session and the application's tag are
// set first because the later steps take the company from them. Errors reach the caller, except
// those of the language step at the end.
void TfrmFormaReporte::cmbEmpresaChange() {
    using namespace session;
    Parameters& ses = current();
    auto& app = vcl::application();
    const QString code = cmbEmpresa->selectedCode();
    ses.gStCodEmpr = code;
    app.setTag(toIntOr0(code));
    // The server learns of the new company before the queries below are made.
    DCOMCnction->appServer().AsignaEmpresa(Variant(VariantArray{Variant(std::int32_t(app.tag()))}));
    qbeSetCompany(DBQbe1, code);
    // The condition 1=0 matches no row, so the records of the previous company leave the result
    // and the user has to make a new selection.
    qbeKquery(DBQbe1, QStringLiteral(" AND 1=0 "));
    CdsGnEmpre->close();
    // Bound while the data set is closed, so that open runs the statement with the new code. The
    // tag is narrowed to 16 bits: codes up to 32767 fit.
    CdsGnEmpre->params().paramByName(QStringLiteral("PSM_COD_EMPR")).setAsSmallInt(std::int16_t(app.tag()));
    CdsGnEmpre->open();
    const vcl::TColor colour = companyPanelColor(code, ses.gStEmprInic);
    for (auto* p : {PnlHint, pnlUsuario, pnlPrograma, pnlEmpresa}) p->setColor(colour);
    try {
        // A local data set keeps the language queries away from CdsGnEmpre, which feeds the status
        // bar. It is destroyed at the end of the block, also when the service or a query fails.
        data::SClientDataSet temporary;
        temporary.setObjectName(QStringLiteral("CdsTemporal"));
        temporary.setRemoteServer(DCOMCnction);
        temporary.setProviderName(QStringLiteral("DtsPTemporal"));
        temporary.setAutoApply(false);
        InicLanguage(&temporary, std::int16_t(app.tag()), ses.gStCodProg);
        // Follows InicLanguage, which has just put the new document in the language components.
        // The form comes first, then each data module.
        Traducir(this);
        for (vcl::DataModule* d : app.dataModules()) Traducir(d);
    } catch (...) {
        // The interface stays in the language it has.
    }
}

// Supplies this form's connection. The qualified name is needed because this declaration hides the
// ancestor's method of the same name.
int TfrmFormaReporte::ExecRemoteFunction(const QString& FunctionName, const Variant& pDataIn, Variant& pDataOut,
                                         QString& pStError) {
    return TFrmCliAncestro::ExecRemoteFunction(DCOMCnction, FunctionName, pDataIn, pDataOut, pStError);
}

// Each hook is a single slot, so assigning it replaces the handler that was there. The handlers
// capture this form, and ownsAppEvents_ records that they have to be cleared before it is
// destroyed.
void TfrmFormaReporte::installApplicationEvents() {
    auto& app = vcl::application();
    app.OnHint = [this] {
        if (PnlHint) PnlHint->setCaption(vcl::application().hint());
    };
    app.OnException = [this](QObject* sender, std::exception_ptr error) {
        try {
            AppException(sender, error);
        } catch (const std::bad_alloc&) {
            // Memory has run out, so the message goes straight to stderr without building a window
            // or a string.
            std::fputs("Sin memoria\n", stderr);
        } catch (...) {
            // The error hook's own failure (the error library is missing):
            // shown with the standard display instead of leaving the handler.
            try {
                vcl::application().showException(std::current_exception());
            } catch (...) {
            }
        }
    };
    app.OnModalBegin = [this] { ApplicationEventsModalBegin(); };
    app.OnModalEnd = [this] { ApplicationEventsModalEnd(); };
    ownsAppEvents_ = true;
}

void TfrmFormaReporte::removeApplicationEvents() {
    // A form whose start-up stopped before installing the hooks must not clear those of another
    // form.
    if (!ownsAppEvents_) return;
    auto& app = vcl::application();
    app.OnHint = nullptr;
    app.OnException = nullptr;
    app.OnModalBegin = nullptr;
    app.OnModalEnd = nullptr;
    ownsAppEvents_ = false;
}

// ---------------------------------------------------------------------------
// Services

void TfrmFormaReporte::assignGlyphs() {
    // The first class that fits gives the picture. A speed button that fits none keeps its own, as
    // do DBQbe1 and notes buttons with another object name. Date buttons get a picture but no hint
    // handlers.
    for (QObject* c : components()) {
        auto* sb = qobject_cast<vcl::SpeedButton*>(c);
        if (!sb) continue;
        QString name;
        bool mouse = true;
        if (qobject_cast<controls::TKPField*>(c)) name = QStringLiteral("KPFIELD");
        else if (qobject_cast<notes::TKNotas*>(c) && c->objectName() == QLatin1String("NotasOrvane"))
            name = QStringLiteral("NOTAS");
        else if (qobject_cast<controls::TKsFecha*>(c)) {
            name = QStringLiteral("Fecha");
            mouse = false;
        } else if (isQbeButton(c) && c != DBQbe1)
            name = QStringLiteral("QBE");
        if (name.isEmpty()) continue;
        sb->setGlyph(vcl::glyph(name));
        // By VCL convention the picture holds two images side by side, the normal one and the
        // disabled one.
        sb->setNumGlyphs(2);
        sb->setFixedSize(28, 28);
        if (mouse) {
            sb->OnMouseEnter = [this](QObject* s) { ObjectMouseEnter(s); };
            sb->OnMouseLeave = [this](QObject* s) { ObjectMouseLeave(s); };
        }
    }
    for (auto* nav : componentsOf<controls::TKNavegador>()) nav->setFixedHeight(28);
}

void TfrmFormaReporte::addMenus() {
    vcl::Screen::setCursorShape(5, vcl::helpCursor());
    vcl::Screen::setCursor(vcl::crDefault);
    pnlPrograma->setCaption(session::current().gStCodProg);
    // A second call refreshes the program panel but does not add the two entries again.
    if (!AdmonTareas1) {
        AdmonTareas1 = Exportar1->add(QStringLiteral("AdmonTareas1"), QStringLiteral("Administrador de Tareas"),
                                      [this](QObject*) { MostrarAdmonTareas(); });
        AdmonTareas1->setShortCutText(QStringLiteral("Alt+Q"));
        QBE1 = Exportar1->add(QStringLiteral("QBE1"), QStringLiteral("QBE"), [this](QObject*) { ActivarQBE(); });
        QBE1->setShortCutText(QStringLiteral("Ctrl+Q"));
    }
}

// Called at start-up and after a click on the notes button, when notes may have been added or
// removed.
void TfrmFormaReporte::updateNotesGlyph() { NotasOrvane->setGlyphFor(NotasOrvane->ExistenNotas()); }

void TfrmFormaReporte::ObjectMouseEnter(QObject* sender) {
    auto* w = qobject_cast<QWidget*>(sender);
    // A control without a tool tip leaves the panel's text as it is instead of blanking it.
    if (w && !w->toolTip().isEmpty()) PnlHint->setCaption(w->toolTip());
}

void TfrmFormaReporte::ObjectMouseLeave(QObject*) { PnlHint->setCaption(QString::fromUtf16(kRestingHint)); }

// Looks up the program's module in the AYUDAS section of help.ini and opens the help file named
// there. A missing ini file or entry ends in a message, before the application's help file is
// touched.
void TfrmFormaReporte::BitBtnAyudaClick() {
    const QString module = helpModuleCode(session::current().gStCodProg);
    const QString iniPath = os::suitePath(kHelpIni);
    if (!QFileInfo::exists(iniPath)) {
        vcl::MessageDlg(QStringLiteral("Archivo c:\\Orvane\\Version\\help.ini\rNo Existe en el Disco Duro!!"),
                        vcl::mtInformation, vcl::mbOK);
        vcl::Screen::setCursor(vcl::crDefault);
        return;
    }
    os::IniFile ini(iniPath);
    const QString file = rtl::trim(ini.readString(QStringLiteral("AYUDAS"), module, QString()));
    if (file.isEmpty()) {
        vcl::MessageDlg(QStringLiteral("No Existe Seccion en Archivo c:\\Orvane\\Version\\help.ini\rPara Modulo ") + module,
                        vcl::mtInformation, vcl::mbOK);
        vcl::Screen::setCursor(vcl::crDefault);
        return;
    }
    // A Windows path is resolved under the suite folder; a bare name beside help.ini.
    const bool absolute = file.contains(QLatin1Char(':')) || file.startsWith(QLatin1Char('\\')) || file.startsWith(QLatin1Char('/'));
    // "D:\Ayuda\nom.hlp" contains a colon and goes through suitePath, while "nom.hlp" is joined to
    // the folder where help.ini was found.
    const QString resolved = absolute ? os::suitePath(file) : QFileInfo(iniPath).absolutePath() + QLatin1Char('/') + file;
    auto& app = vcl::application();
    app.setHelpFile(resolved);
    // The context of the main form is preferred. A main window that is absent or not a vcl::Form
    // fails the cast, and this form's own context is used; the same test makes the static_cast
    // valid.
    const int context = qobject_cast<vcl::Form*>(app.mainForm()) ? static_cast<vcl::Form*>(app.mainForm())->helpContext()
                                                                 : helpContext();
    // Only when the help system does not take the request is the file opened as an ordinary
    // document.
    if (!app.HelpContext(context)) os::openDocument(resolved);
}

void TfrmFormaReporte::ImgOrvaneClick() {
    auto about = std::make_unique<support::TFrmGnAcerc>(this);
    about->PGn_Acercade(NotasOrvane->tituloForma(), session::current().gStCodProg, session::current().gStFechaCliente,
                        session::current().gStVersionCliente, gStSvrDate, gStSvrVersion);
    about->ShowModal();
    about.reset();
    vcl::Screen::setCursor(vcl::crDefault);
}

void TfrmFormaReporte::NotasOrvaneClick() { updateNotesGlyph(); }

void TfrmFormaReporte::QBE1Click() { DBQbe1->Click(); }

void TfrmFormaReporte::MostrarAdmonTareas() {
    // No task-manager window is known to this program: the entry brings the
    // report form itself to the front.
    if (QWidget* w = window()) {
        w->showNormal();
        w->raise();
        w->activateWindow();
    }
}

void TfrmFormaReporte::CustomColor(QChar item) {
    // Cancelling the dialog leaves both the grid and the flag untouched, so FormClose has nothing
    // new to ask about. The item letter tells EstablecerColores which colour to change.
    if (!ColorGrilla->Execute()) return;
    DBGFrm->EstablecerColores(false, item, Variant(std::int32_t(ColorGrilla->color())));
    gBoColoresCambiados = true;
}

void TfrmFormaReporte::ColoresDefault1Click() {
    DBGFrm->EstablecerColores(false, QLatin1Char('G'), Variant());
    gBoColoresCambiados = true;
}

void TfrmFormaReporte::DesactivarColores1Click() {
    // Differs from ColoresDefault1Click only in the first argument, true here and false there. The
    // empty Variant means that no colour is supplied.
    DBGFrm->EstablecerColores(true, QLatin1Char('G'), Variant());
    gBoColoresCambiados = true;
}

void TfrmFormaReporte::Texto1Click() {
    // Set again before each use, because the dialog was built with a wider filter than this export
    // offers.
    Exportar->setDefaultExt(QStringLiteral("txt"));
    Exportar->setFilter(QStringLiteral("*.txt|Texto"));
    if (!Exportar->Execute()) return;
    // Taken at the moment of the export, so the file gets whatever is bound to the grid's source
    // then, under the selection in force.
    db::DataSet* ds = DtsFrm->dataSet();
    if (!ds) return;
    exportDataSetToText(*ds, Exportar->fileName(), auditor_, qbeUpperCase(DBQbe1));
}

// Null entries are skipped. The handler captures this form, so a listed report must not open a
// preview after the form is gone.
void TfrmFormaReporte::DwAsignarRptPreview(const std::vector<reports::Report*>& list) {
    for (reports::Report* r : list)
        if (r) r->OnPreview = [this](reports::PreviewWindow& p) { DwRptPreview(p); };
}

void TfrmFormaReporte::DwRptPreview(reports::PreviewWindow& preview) {
    preview.setBorderIcons(Qt::WindowSystemMenuHint);
    preview.setCaption(vcl::application().title());
}

// Shows the error through PGnMostrarError of ZorError.dll, loaded at the first error and kept in
// gHZorError for the next ones. What this method throws is caught by the OnException hook, which
// turns to the standard display.
void TfrmFormaReporte::AppException(QObject*, std::exception_ptr error) {
    // The destructor restores the cursor on every way out, as the error may have interrupted work
    // that had set the hourglass.
    struct Cursor {
        ~Cursor() { vcl::Screen::setCursor(vcl::crDefault); }
    } cursor;
    if (!gHZorError) {
        gHZorError = os::loadLibrary(QStringLiteral("ZorError.dll"));
        if (!gHZorError)
            throw rtl::Exception(QStringLiteral("No se ha sido posible cargar la librería de Errores: ZorError.dll."));
    }
    auto show = reinterpret_cast<ZorMostrarErrorFn>(os::getProcAddress(gHZorError, "PGnMostrarError"));
    if (!show) return;
    const QString kind = errorKind(error);  // re-raises an out-of-memory condition
    QString cls, message;
    // The message has to be filled in before the translation because it is itself the key. Without
    // a match, translate returns it unchanged.
    describeError(error, cls, message);
    // The message in the interface language (the language document's context "zor").
    message = QCoreApplication::translate("zor", message.toUtf8().constData());
    const QString title = NotasOrvane->tituloForma();
    // The pointers lead into the local strings, which live until show returns. Naming them first
    // matters: a pointer into a temporary built in an earlier statement would no longer be valid
    // here.
    show(uintptr_t(winId()), reinterpret_cast<const char16_t*>(title.utf16()),
         reinterpret_cast<const char16_t*>(kind.utf16()), reinterpret_cast<const char16_t*>(cls.utf16()),
         reinterpret_cast<const char16_t*>(message.utf16()), 0);
}

void TfrmFormaReporte::ApplicationEventsModalBegin() {
    // Modal windows can nest, so only the outermost begin disables and only its matching end
    // enables. With one dialog opened from another the depth runs 1, 2, 1, 0, and the controls
    // come back at the 0.
    if (modalDepth_++ == 0) {
        // Disabling the form in Qt would disable the modal window it parents
        // too: its own controls are disabled instead.
        disabledByModal_.clear();
        for (QObject* c : children())
            if (auto* w = qobject_cast<QWidget*>(c); w && !w->isWindow() && w->isEnabled()) {
                // Only controls enabled at this moment are recorded, so one that was already
                // disabled stays so after the dialog.
                w->setEnabled(false);
                disabledByModal_.emplace_back(w);
            }
        // Reaches grids that are not direct children of the form. A grid inside a panel disabled
        // just above already reports itself as disabled in Qt and is skipped, so it returns with
        // the panel.
        for (QObject* c : components())
            if (auto* g = qobject_cast<vcl::DBGrid*>(c); g && g->isEnabled()) {
                g->setEnabled(false);
                disabledByModal_.emplace_back(g);
            }
    }
    vcl::application().ProcessMessages();
}

void TfrmFormaReporte::ApplicationEventsModalEnd() {
    // An end without a begin, as when the hooks are installed while a modal window is open, is
    // ignored, and the depth does not fall below 0.
    if (modalDepth_ > 0 && --modalDepth_ == 0) {
        for (auto& w : disabledByModal_)
            if (w) w->setEnabled(true);
        disabledByModal_.clear();
    }
    vcl::application().ProcessMessages();
}

void TfrmFormaReporte::FormClose(vcl::CloseAction&) {
    // The colours are written only on a yes. Either answer lets the form close, since the close
    // action is left as it came.
    if (gBoColoresCambiados) {
        if (vcl::MessageDlg(QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"),
                            vcl::mtConfirmation, vcl::mbYesNo) == vcl::mrYes) {
            os::IniFile ini(os::suitePath(kTextosIni));
            ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA"), vcl::colorToString(DBGFrm->colorFilaA()));
            ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB"), vcl::colorToString(DBGFrm->colorFilaB()));
            ini.writeString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), vcl::colorToString(DBGFrm->colorFoco()));
        }
    }
    try {
        // Reports the program's exit to the server, but only over a connection that is already
        // open, so that closing does not start a new one.
        if (DCOMCnction->connected()) DCOMCnction->appServer().ActualizarSalidas(session::current().gStCodProg);
    } catch (...) {
        // Not recording the exit must not keep the form open.
    }
}

void TfrmFormaReporte::FormKeyPress(QChar& key) {
    if (key != QLatin1Char('\t')) return;
    QWidget* active = QApplication::focusWidget();
    // In a grid the Tab key is left to the grid itself. With no focused widget the cast gives null
    // and the search below starts from the form.
    if (qobject_cast<vcl::DBGrid*>(active)) return;
    // The character is the same with and without Shift, so the direction has to be read from the
    // modifiers.
    const bool back = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    QWidget* from = active ? active : this;
    QWidget* next = back ? from->previousInFocusChain() : from->nextInFocusChain();
    // Qt's focus chain is a ring, so coming back to the start means that no other control fits.
    // The step limit ends the walk even if the start is not met again.
    for (int guard = 0; next && next != from && guard < 10000; ++guard) {
        // Accepts visible, enabled controls inside this form. Only NoFocus is ruled out, so
        // controls that take focus by click alone are reached too.
        if (isAncestorOf(next) && next->isVisible() && next->isEnabled() && next->focusPolicy() != Qt::NoFocus) break;
        next = back ? next->previousInFocusChain() : next->nextInFocusChain();
    }
    if (next && next != from) next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    // By VCL convention a zero character marks the key as handled, so the focused control does not
    // receive the Tab as well.
    key = QChar(0);
}

void TfrmFormaReporte::FormResize() {
    if (PnlOkCancel && PnlOkCancel->width() > 0)
        PnlOkCancel->move(int(std::lround(double(width()) / PnlOkCancel->width() / 2.0)), PnlOkCancel->y());
}

// Sets an upper limit 18 below the given height: 600 gives 582. A form that is already smaller is
// not enlarged.
void TfrmFormaReporte::CambiarAltura(int Alto) { setMaxHeight(Alto - 18); }

// Takes the height first, then the width: 600 and 800 give limits of 582 high and 798 wide.
void TfrmFormaReporte::CambiarTamano(int Alto, int Ancho) {
    setMaxHeight(Alto - 18);
    setMaxWidth(Ancho - 2);
}

}  // namespace framework
