/*
 * Runs the notes dialog of a user, form and field: it lists, edits, deletes and prints notes,
 * keeps their attached files and mail details, and sends a mail when a stored note asks for it. An
 * entry point first assigns the server and the identity of the notes, then opens the query and
 * shows the window modally. Opening the notes or moving among them reopens the files and details
 * of the current note. Storing validates the note and draws its number just before it is sent;
 * reloading its files and mailing come only after the server has taken it. The static functions at
 * the end connect the dialog to the notes button.
 */
#include "notes/frmnotas.h"
#include "platform/vcl/glyphs.h"

#include <QFileInfo>

#include "notes/knotas.h"
#include "notes/notasreglas.h"
#include "notes/prioridadbox.h"
#include "notes/zornotalector.h"
#include "platform/os/os.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/application.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/guard.h"
#include "ui_frmnotas.h"

#include <QDateTime>
#include <QPalette>

namespace notes {

namespace {

const QString kTituloArchivos = QStringLiteral("Notas Orvane HCM");
// Pixels of the file grid's columns: together they fit in the grid, whose
// form stretches the last one (the path) over what is left.
constexpr int kFileDescriptionWidth = 140;
constexpr int kFilePathWidth = 190;

QString u(const QString& s) { return s.toUpper(); }

void setParam(data::SClientDataSet* q, const char* name, const QString& v) {
    q->params().paramByName(QString::fromLatin1(name)).setAsString(v);
}

// `q` closed, with the statement of `lines`.
void nuevaSentencia(data::SClientDataSet* q, const QStringList& lines) {
    // The data set is closed before its statement changes; the callers then fill the parameters
    // and open it, in that order.
    q->close();
    q->SQL().clear();
    q->setCommandText(joinSql(lines));
}

// The key of the notes a query reads, in its parameters named `prefijo` +
// FOR_NOTA and USU_NOTA, and with a field CAM_NOTA and CON_CAMP; upper case,
// as the notes are stored.
void llaveNotas(data::SClientDataSet* q, const char* prefijo, const QString& forma, const QString& usuario) {
    // The prefix tells the statements' parameter names apart: "PST_" gives "PST_FOR_NOTA" for the
    // list, "P_" gives "P_FOR_NOTA" for the existence check.
    const QString p = QString::fromLatin1(prefijo);
    q->params().paramByName(p + QStringLiteral("FOR_NOTA")).setAsString(u(forma));
    q->params().paramByName(p + QStringLiteral("USU_NOTA")).setAsString(u(usuario));
}
void llaveCampo(data::SClientDataSet* q, const char* prefijo, const QString& campo, const QString& contenido) {
    // Called only when the rule for the statement (listaConCampo or existenciaConCampo) says that
    // the field takes part.
    const QString p = QString::fromLatin1(prefijo);
    q->params().paramByName(p + QStringLiteral("CAM_NOTA")).setAsString(u(campo));
    q->params().paramByName(p + QStringLiteral("CON_CAMP")).setAsString(u(contenido));
}

// A client data set of the form on one provider.
template <class T = data::SClientDataSet>
T* crear(QObject* owner, const char* name, const char* provider) {
    auto* q = new T(owner);
    q->setName(QString::fromLatin1(name));
    q->setProviderName(QString::fromLatin1(provider));
    return q;
}

// Null, an empty text and a lower-case "s" all count as no.
bool esSi(const db::Field& f) { return !f.isNull() && f.asString() == QStringLiteral("S"); }

// The content of a field as the notes file it: by its data type.
QString textoCampo(const db::Field& f) { return TKNotas::textoCampo(f); }

}  // namespace

// With automatic apply, a refused store can leave the row in browse with its change pending. It is
// put back in editing so the user can correct it and post again, and the error still goes on to
// the caller. The edit fires AfterEdit, which is why onNoteEdit checks noteNotStored_.
void TNotasDataSet::post() {
    try {
        data::SClientDataSet::post();
    } catch (...) {
        // The row did not reach the server: keep it in editing, nothing lost.
        if (active() && state() == db::DataSetState::Browse && changeCount() > 0 && !isEmpty()) edit();
        throw;
    }
    // Outside the try on purpose of order: an error raised by AfterStored, for instance while
    // mailing, does not reopen a note that is already stored. A row with a pending change does not
    // count as stored.
    if (changeCount() == 0 && state() == db::DataSetState::Browse && AfterStored) AfterStored(*this);
}

TFrmNotas::TFrmNotas(QObject* owner) : vcl::Form(qobject_cast<QWidget*>(owner)), ui_(std::make_unique<Ui::FrmNotas>()) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FrmNotas"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(375, 466);
    // The data sets and data sources must exist before bindControls hands them to the controls.
    createDataSets();
    bindControls();
    ui_->PgeCtrlNotas->setCurrentIndex(0);
    // Each showing starts on the detail pages with a fresh list of users. The flag is cleared
    // here, after the notes were opened, so PVerNota reports only what happened while the window
    // was up.
    OnShow = [this] {
        ui_->DBGrid1->setVisible(false);
        ui_->PgeCtrlNotas->setVisible(true);
        QryUsuarios->close();
        QryUsuarios->open();
        gBoModificado = false;
    };
    created();
}

TFrmNotas::~TFrmNotas() = default;

void TFrmNotas::showEvent(QShowEvent* e) { vcl::Form::showEvent(e); }

void TFrmNotas::createDataSets() {
    QryGnNotas = crear<TNotasDataSet>(this, "QryGnNotas", "DtsPGnNotas");
    QryGnNotas->setMainTable(QStringLiteral("GN_NOTAS"));
    // Each post or delete of a note goes to the server at once. Files and mail details have this
    // off and are applied in their own AfterPost handlers.
    QryGnNotas->setAutoApply(true);
    QryGnNotas->OnReconcileError = [this](db::ClientDataSet& d, const db::EReconcileError& e, db::UpdateKind k,
                                          db::ReconcileAction& a) { QryGnNotas->HalvikReconcileError(d, e, k, a); };
    QryGnNotas->AfterOpen = [this](db::DataSet& d) { onNotesOpened(d); };
    QryGnNotas->OnNewRecord = [this](db::DataSet& d) { onNewNote(d); };
    QryGnNotas->AfterEdit = [this](db::DataSet& d) { onNoteEdit(d); };
    QryGnNotas->BeforePost = [this](db::DataSet& d) { beforeNotePost(d); };
    QryGnNotas->BeforeDelete = [this](db::DataSet& d) { beforeNoteDelete(d); };
    QryGnNotas->AfterDelete = [this](db::DataSet&) { gBoModificado = true; };
    // Limited to browse, so the files and details are not reopened while a note is being inserted
    // or edited.
    QryGnNotas->AfterScroll = [this](db::DataSet& d) {
        if (d.state() == db::DataSetState::Browse) onNoteMoved();
    };
    // Runs once the server has the note. The flag is cleared first, so later edits are marked as
    // changes of a stored note. FRMT_NOTA holds the number that beforeNotePost drew, which the
    // files are reopened with. If mailing throws, the note is stored all the same, so the controls
    // are enabled and the modified flag is set before the error goes on.
    QryGnNotas->AfterStored = [this](TNotasDataSet& d) {
        noteNotStored_ = false;
        const QString forma = d.fieldByName(QStringLiteral("FOR_NOTA")).asString();
        AbrirArchivos(forma, FRMT_NOTA);
        if (esSi(d.fieldByName(QStringLiteral("COR_ALER")))) {
            d.disableControls();
            try {
                EnviarCorreo();
            } catch (...) {
                d.enableControls();
                gBoModificado = true;
                throw;
            }
            d.enableControls();
        }
        gBoModificado = true;
    };

    QryExiste = crear(this, "QryExiste", "DtsPExiste");
    QryTemporal = crear(this, "QryTemporal", "DtsPTemporal");
    QryUsuarios = crear(this, "QryUsuarios", "DtsPGnUsuar");
    QryUsuarios->setCommandText(sqlUsuarios());

    QryGnConot = crear(this, "QryGnConot", "DtsPGnConot");
    QryGnConot->setMainTable(QStringLiteral("GN_CONOT"));
    QryGnConot->setAutoApply(false);
    QryGnConot->setCommandText(sqlConot());
    QryGnConot->params().paramByName(QStringLiteral("FOR_NOTA")).setDataType(db::FieldType::String);
    QryGnConot->params().paramByName(QStringLiteral("RMT_NOTA")).setDataType(db::FieldType::Integer);
    // The detail fields are defined here rather than taken from the query, which makes room for
    // the calculated employee name and lets the COD_EMPL handler be attached once, before the data
    // set is opened.
    QryGnConot->addField(QStringLiteral("ACT_USUA"), db::FieldType::String, 8);
    QryGnConot->addField(QStringLiteral("ACT_HORA"), db::FieldType::DateTime);
    QryGnConot->addField(QStringLiteral("ACT_ESTA"), db::FieldType::String, 1);
    QryGnConot->addField(QStringLiteral("FOR_NOTA"), db::FieldType::String, 20);
    QryGnConot->addField(QStringLiteral("RMT_NOTA"), db::FieldType::Integer);
    QryGnConot->addField(QStringLiteral("COD_EMPR"), db::FieldType::SmallInt);
    QryGnConot->addField(QStringLiteral("COD_EMPL"), db::FieldType::Float).setDisplayLabel(QStringLiteral("Identificación"));
    QryGnConot->addField(QStringLiteral("DtfNmbEmpleado"), db::FieldType::String, 50, db::FieldKind::Calculated)
        .setDisplayLabel(QStringLiteral("Nombre Empleado"));
    QryGnConot->fieldByName(QStringLiteral("COD_EMPL")).OnChange = [this](db::Field& f) { validateEmployee(f); };
    QryGnConot->OnCalcFields = [this](db::DataSet& d) { calcDetailName(d); };
    QryGnConot->BeforeInsert = [this](db::DataSet& d) { beforeDetailChange(d); };
    QryGnConot->BeforeEdit = [this](db::DataSet& d) { beforeDetailChange(d); };
    QryGnConot->OnNewRecord = [this](db::DataSet& d) { onNewDetail(d); };
    QryGnConot->AfterPost = [this](db::DataSet& d) { onDetailStored(d); };

    QryValidar = crear(this, "QryValidar", "DtsPTemporal");
    QryValidar->setCommandText(sqlValidarEmpleado());
    QryValidar->params().paramByName(QStringLiteral("P_COD_EMPL")).setDataType(db::FieldType::Float);

    QryGnNfile = crear(this, "QryGnNfile", "DtsPGnNfile");
    QryGnNfile->setMainTable(QStringLiteral("GN_NFILE"));
    QryGnNfile->setAutoApply(false);
    QryGnNfile->OnReconcileError = [this](db::ClientDataSet& d, const db::EReconcileError& e, db::UpdateKind k,
                                          db::ReconcileAction& a) { QryGnNfile->HalvikReconcileError(d, e, k, a); };
    QryGnNfile->OnNewRecord = [this](db::DataSet& d) { onNewFile(d); };
    QryGnNfile->AfterEdit = [this](db::DataSet& d) { onFileEdit(d); };
    QryGnNfile->AfterPost = [this](db::DataSet& d) { onFileStored(d); };
    // Hides all fields and then shows the two meant for the user; findField is tested, so a result
    // without one of them is accepted.
    QryGnNfile->AfterOpen = [this](db::DataSet& d) {
        for (auto& f : d.fields()) f->setVisible(false);
        if (auto* f = d.findField(QStringLiteral("DES_FILE"))) f->setDisplayLabel(QStringLiteral("Descripción")), f->setVisible(true);
        if (auto* f = d.findField(QStringLiteral("RUT_FILE"))) f->setDisplayLabel(QStringLiteral("Archivos")), f->setVisible(true);
        updateFileButtons();
    };
    // Closing, moving, cancelling and deleting can each change which file buttons apply, so they
    // share one handler; opening and state changes call the same method.
    for (auto* ev : {&QryGnNfile->AfterClose, &QryGnNfile->AfterScroll, &QryGnNfile->AfterCancel, &QryGnNfile->AfterDelete})
        *ev = [this](db::DataSet&) { updateFileButtons(); };

    DtsNotas = new vcl::DataSource(this, QStringLiteral("DtsNotas"));
    DtsNotas->setDataSet(QryGnNotas);
    DtsArchivos = new vcl::DataSource(this, QStringLiteral("DtsArchivos"));
    DtsArchivos->setDataSet(QryGnNfile);
    DtsArchivos->OnStateChange = [this](vcl::DataSource&) { updateFileButtons(); };
    DtsUsuarios = new vcl::DataSource(this, QStringLiteral("DtsUsuarios"));
    DtsUsuarios->setDataSet(QryUsuarios);
    DtsConot = new vcl::DataSource(this, QStringLiteral("DtsConot"));
    DtsConot->setDataSet(QryGnConot);
}

void TFrmNotas::bindControls() {
    auto* ui = ui_.get();
    const auto bind = [this](auto* control, const char* field) {
        control->setDataSource(DtsNotas);
        control->setDataField(QString::fromLatin1(field));
    };
    bind(ui->DBETEM_NOTA, "TEM_NOTA");
    bind(ui->DBEdit1, "DES_NOT1");
    bind(ui->DBEdit2, "DES_NOT2");
    bind(ui->DBEdit3, "DES_NOT3");
    bind(ui->DBEdit4, "DES_NOT4");
    bind(ui->DBEdit5, "DES_NOT5");
    bind(ui->DBMemo1, "LIT_NOTA");
    bind(ui->DBEFEC_ALER, "FEC_ALER");
    bind(ui->DBChckBxAlerta, "ALE_NOTA");
    bind(ui->DBChckBxCorreo, "COR_ALER");
    bind(ui->DBChckBxCumplida, "CUM_ALER");
    bind(ui->DBChckBxMOS_NOTA, "MOS_NOTA");
    bind(ui->DBCCBPrio, "PRI_ALER");
    bind(ui->DBLookupComboBox1, "USU_ALTE");
    // Items and values pair up by position: "Genérica" stores "G" and "Usuario" stores "U".
    // Reordering one list means reordering the other.
    ui->DBRdGrpTipo->setItems({QStringLiteral("Genérica"), QStringLiteral("Usuario")});
    ui->DBRdGrpTipo->setValues({QStringLiteral("G"), QStringLiteral("U")});
    bind(ui->DBRdGrpTipo, "TIP_ALER");
    ui->DBLookupComboBox1->setListSource(DtsUsuarios);
    // The code is what gets stored in USU_ALTE; the name and the code are what the list offers.
    ui->DBLookupComboBox1->setKeyField(QStringLiteral("cod_usua"));
    ui->DBLookupComboBox1->setListField(QStringLiteral("nom_usua;cod_usua"));
    ui->KsFchCumplir->setDataSource(DtsNotas);
    ui->KsFchCumplir->setDatField(QStringLiteral("FEC_ALER"));

    ui->DBGrid1->setDataSource(DtsNotas);
    ui->DBGrid1->setColor(vcl::clInfoBk);
    ui->DBGrid1->setReadOnly(true);
    // The list shows the note's columns in their order; the file list only
    // the description and the path, whose editor has the file chooser.
    ui->DBGrid1->setColumns({QStringLiteral("TEM_NOTA"), QStringLiteral("ALE_NOTA"), QStringLiteral("FEC_ALER"),
                             QStringLiteral("CUM_ALER"), QStringLiteral("PRI_ALER"), QStringLiteral("COR_ALER"),
                             QStringLiteral("FEC_NOTA"), QStringLiteral("DES_NOT1"), QStringLiteral("DES_NOT2"),
                             QStringLiteral("DES_NOT3"), QStringLiteral("DES_NOT4"), QStringLiteral("DES_NOT5")},
                            {{QStringLiteral("PRI_ALER"), 77}, {QStringLiteral("COR_ALER"), 87}});
    // The description and the path both in view, without a horizontal
    // scroll: the path, the last column, takes the rest of the grid.
    ui->DBGrid2->setColumns({QStringLiteral("DES_FILE"), QStringLiteral("RUT_FILE")}, {{QStringLiteral("DES_FILE"), kFileDescriptionWidth}, {QStringLiteral("RUT_FILE"), kFilePathWidth}});
    ui->DBGrid2->setEllipsisFields({QStringLiteral("RUT_FILE")});
    ui->DBGrid2->OnEditButtonClick = [this](QObject*) { ElegirArchivo(); };
    ui->DBGrid2->setDataSource(DtsArchivos);

    using vcl::navBit;
    ui->DBNvgNotas->setDataSource(DtsNotas);
    // The navigator does not ask, because beforeNoteDelete puts the question itself and adds a
    // second one when the note has files.
    ui->DBNvgNotas->setConfirmDelete(false);
    ui->DBNvgNotas->setVisibleButtons(navBit(vcl::nbFirst) | navBit(vcl::nbPrior) | navBit(vcl::nbNext) | navBit(vcl::nbLast) |
                                      navBit(vcl::nbInsert) | navBit(vcl::nbDelete) | navBit(vcl::nbEdit) |
                                      navBit(vcl::nbPost) | navBit(vcl::nbCancel));
    ui->KNavegador2->setDataSource(DtsArchivos);
    ui->KNavegador2->setConfirmDelete(false);
    ui->KNavegador2->setVisibleButtons(navBit(vcl::nbInsert) | navBit(vcl::nbDelete) | navBit(vcl::nbEdit) |
                                       navBit(vcl::nbPost) | navBit(vcl::nbCancel));

    auto* bar = ui->SttsBrNotas;
    bar->setSizeGripEnabled(false);  // the window has a fixed size
    // Preparar and PVerNota write the user's code in panel 0 and the time in panel 2, so the order
    // of these panels matters.
    for (auto* panel : {bar->addPanel(QString(), 80), bar->addPanel(QStringLiteral("Notas y Alertas"), 170), bar->addPanel(QString(), 90)})
        panel->setAlignment(Qt::AlignHCenter);

    vcl::connectGuarded(ui->DBChckBxAlerta, &QCheckBox::stateChanged, this,
                        [this](int s) { setAlertState(s == Qt::Checked); });
    // The signal fires only on a change of the check box, so the unmarked look has to be set once
    // by hand.
    setAlertState(false);
    // The two tool buttons show what they do: list / detail, print.
    ui->SpdBttnGrilla->setNumGlyphs(2);
    ui->SpdBttnGrilla->setGlyph(vcl::glyph(QStringLiteral("GRILLA")));
    ui->SpeedButton1->setNumGlyphs(2);
    ui->SpeedButton1->setGlyph(vcl::glyph(QStringLiteral("IMPRIMIR")));
    vcl::connectGuarded(ui->SpdBttnGrilla, &QToolButton::clicked, this, [this] { SpdBttnGrillaClick(); });
    vcl::connectGuarded(ui->SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    vcl::connectGuarded(ui->BitBtnAbrir, &QPushButton::clicked, this, [this] { BitBtnAbrirClick(); });
    ui->DBGrid2->OnDblClick = [this](QObject*) { BitBtnAbrirClick(); };

    // The hidden tool rows.
    const auto on = [this](QToolButton* b, std::function<void()> f) {
        vcl::connectGuarded(b, &QToolButton::clicked, this, std::move(f));
    };
    on(ui->SB1, [this] { QryGnNotas->first(); });
    on(ui->SB2, [this] { QryGnNotas->prior(); });
    on(ui->SB3, [this] { QryGnNotas->next(); });
    on(ui->SB4, [this] { QryGnNotas->last(); });
    on(ui->SB5, [this] { QryGnNotas->insert(); });
    on(ui->SB6, [this] { SB6Click(); });
    on(ui->SB7, [this] { QryGnNotas->edit(); });
    on(ui->SB8, [this] { QryGnNotas->post(); });
    on(ui->SB9, [this] { QryGnNotas->cancel(); });
    on(ui->SBInsF, [this] { QryGnNfile->insert(); });
    on(ui->SBDelF, [this] { QryGnNfile->deleteRecord(); });
    on(ui->SBEdtF, [this] { QryGnNfile->edit(); });
    on(ui->SBPosF, [this] { QryGnNfile->post(); });
    on(ui->SBCanF, [this] { QryGnNfile->cancel(); });
    updateFileButtons();
}

// --- entry points

void TFrmNotas::AsignarServidor(data::SDCOMConnection* c) {
    // The pointer is also kept for serverTime and calcDetailName, which test it for null before
    // use. The cast in the list gives its elements one common type, which the loop over a braced
    // list needs, as QryGnNotas is of a derived class.
    server_ = c;
    for (auto* q : {static_cast<data::SClientDataSet*>(QryGnNotas), QryExiste, QryTemporal, QryUsuarios, QryGnConot, QryValidar,
                    QryGnNfile})
        q->setRemoteServer(c);
}

// What both entry points set before opening: the server, the status bar and
// the note's owner, form and field.
void TFrmNotas::Preparar(data::SDCOMConnection* pDCServidor, const QString& pCodigoUsuario, const QString& pNombreForma,
                         const QString& pTituloForma, const QString& pNombreCampo, const QString& pTemaCampo) {
    AsignarServidor(pDCServidor);
    ui_->SttsBrNotas->panel(0)->setText(pCodigoUsuario);
    ui_->SttsBrNotas->panel(2)->setText(rtl::dateTimeToStr(rtl::now()));
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
    FTituloForma = pTituloForma;
}

// The notes are opened before the window is shown, so the controls already have their row when it
// appears; showModalForm closes the query afterwards.
void TFrmNotas::PGenerarNotas(QObject*, data::SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                              const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                              const QString& pTituloCampo, const QString& pTemaCampo) {
    Preparar(pDCServidor, pCodigoUsuario, pNombreForma, pTituloForma, pNombreCampo, pTemaCampo);
    AbrirNotas(FUsuario, FNombreForma, FNombreCampo, FTemaCampo);
    setWindowTitle(tituloLista(pTituloForma, pNombreCampo, pTituloCampo, pTemaCampo));
    showModalForm();
}

void TFrmNotas::PGenerarNotaUnica(QObject*, data::SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                                  const QString& pNombreForma, const QString& pTituloForma, const QString& pNombreCampo,
                                  const QString& pTituloCampo, const QString& pTemaCampo, int pRmtNota) {
    Preparar(pDCServidor, pCodigoUsuario, pNombreForma, pTituloForma, pNombreCampo, pTemaCampo);
    using vcl::navBit;
    // Only one note is opened, so the navigator offers neither moving nor inserting.
    ui_->DBNvgNotas->setVisibleButtons(navBit(vcl::nbDelete) | navBit(vcl::nbEdit) | navBit(vcl::nbPost) | navBit(vcl::nbCancel));
    AbrirNotaUnica(FUsuario, FNombreForma, pRmtNota);
    setWindowTitle(tituloLista(FNombreForma, pNombreCampo, pTituloCampo, pTemaCampo));
    showModalForm();
}

// Shows no window. It stores the identity and counts with a query of its own, so it can run on the
// same form right after PGenerarNotas, as abrirDesdeBoton does.
bool TFrmNotas::PExistenNotas(QObject*, data::SDCOMConnection* pDCServidor, const QString& pCodigoUsuario,
                              const QString& pNombreForma, const QString& pNombreCampo, const QString& pTemaCampo,
                              const QString& pAliasName) {
    AsignarServidor(pDCServidor);
    FUsuario = pCodigoUsuario;
    FNombreForma = pNombreForma;
    FNombreCampo = pNombreCampo;
    FTemaCampo = pTemaCampo;
    FAliasName = pAliasName;
    const int n = ConsultarExistencia(FUsuario, FNombreForma, FNombreCampo, FTemaCampo);
    QryGnNotas->close();
    return n > 0;
}

// Opens one note by form and number. The field and its content are cleared, so a note inserted
// from this window carries neither. The answer is "S" when a note was stored or deleted while the
// window was open, otherwise "N".
QString TFrmNotas::PVerNota(QObject*, data::SDCOMConnection* pDCServidor, const QString& pCodUsua, const QString& pStForNota,
                            int pInRmtNota) {
    AsignarServidor(pDCServidor);
    ui_->SttsBrNotas->panel(0)->setText(pCodUsua);
    ui_->SttsBrNotas->panel(2)->setText(rtl::dateTimeToStr(rtl::now()));
    FUsuario = pCodUsua;
    FNombreForma = pStForNota;
    FNombreCampo.clear();
    FTemaCampo.clear();
    AbrirNota(FNombreForma, pInRmtNota);
    setWindowTitle(QStringLiteral("Nota"));
    showModalForm();
    return gBoModificado ? QStringLiteral("S") : QStringLiteral("N");
}

// The notes query is closed whether the window ends normally or with an error, and the error is
// passed on.
void TFrmNotas::showModalForm() {
    try {
        ShowModal();
    } catch (...) {
        QryGnNotas->close();
        throw;
    }
    QryGnNotas->close();
}

// --- queries

void TFrmNotas::AbrirNotas(const QString& usuario, const QString& forma, const QString& campo, const QString& contenido) {
    // The statement depends on the field, so it is set before any parameter. The type is always
    // asked as "G", the value stored by the "Genérica" choice. Field and content are filled only
    // when listaConCampo accepts the field.
    nuevaSentencia(QryGnNotas, sqlNotas(campo));
    llaveNotas(QryGnNotas, "PST_", forma, usuario);
    setParam(QryGnNotas, "PST_TIP_ALER", QStringLiteral("G"));
    if (listaConCampo(campo)) llaveCampo(QryGnNotas, "PST_", campo, contenido);
    QryGnNotas->open();
}

void TFrmNotas::AbrirNotaUnica(const QString& usuario, const QString& forma, int numero) {
    nuevaSentencia(QryGnNotas, sqlNotaUnica());
    llaveNotas(QryGnNotas, "P_", forma, usuario);
    QryGnNotas->params().paramByName(QStringLiteral("P_RMT_NOTA")).setAsInteger(numero);
    QryGnNotas->open();
}

void TFrmNotas::AbrirNota(const QString& forma, int numero) {
    nuevaSentencia(QryGnNotas, sqlNota());
    setParam(QryGnNotas, "FOR_NOTA", forma);
    QryGnNotas->params().paramByName(QStringLiteral("RMT_NOTA")).setAsInteger(numero);
    QryGnNotas->open();
}

// Uses QryExiste, so an open list of notes is not disturbed. The count comes from the EXISTE
// column and is read before the query is closed.
int TFrmNotas::ConsultarExistencia(const QString& usuario, const QString& forma, const QString& campo, const QString& contenido) {
    nuevaSentencia(QryExiste, sqlExistencia(campo));
    llaveNotas(QryExiste, "P_", forma, usuario);
    if (existenciaConCampo(campo)) llaveCampo(QryExiste, "P_", campo, contenido);
    QryExiste->open();
    const int n = QryExiste->fieldByName(QStringLiteral("EXISTE")).asInteger();
    QryExiste->close();
    return n;
}

// Asks for the form of the current note, so numbers run per form. The result is handed on as a
// variant, which lets siguienteNumero see a null. The number is not reserved: another user can
// draw the same one until the note is stored. QryTemporal is shared with the mailbox queries,
// hence the close before and after.
int TFrmNotas::SiguienteNumero() {
    QryTemporal->close();
    QryTemporal->setCommandText(sqlSiguienteNumero());
    setParam(QryTemporal, "P_FOR_NOTA", QryGnNotas->fieldByName(QStringLiteral("FOR_NOTA")).asString());
    QryTemporal->open();
    const int n = siguienteNumero(QryTemporal->fieldByName(QStringLiteral("RMT_NOTA")).value());
    QryTemporal->close();
    return n;
}

// Called at each move among the notes. sqlArchivosPara gets the current statement and the text is
// assigned only if it comes back different, so usually just the two parameters change. The form is
// upper-cased as in the note's key.
void TFrmNotas::AbrirArchivos(const QString& forma, int numero) {
    QryGnNfile->close();
    const QString sql = sqlArchivosPara(QryGnNfile->commandText());
    if (sql != QryGnNfile->commandText()) QryGnNfile->setCommandText(sql);
    setParam(QryGnNfile, "PST_FOR_NOTA", u(forma));
    QryGnNfile->params().paramByName(QStringLiteral("PIN_RMT_NOTA")).setAsInteger(numero);
    QryGnNfile->open();
}

// The statement was set once in createDataSets; only the note's key changes here. onDetailStored
// reopens the query later with these same parameters.
void TFrmNotas::openConot(const QString& forma, int numero) {
    QryGnConot->close();
    setParam(QryGnConot, "FOR_NOTA", forma);
    QryGnConot->params().paramByName(QStringLiteral("RMT_NOTA")).setAsInteger(numero);
    QryGnConot->open();
}

// --- notes

void TFrmNotas::onNotesOpened(db::DataSet& d) {
    static const std::pair<const char*, const char*> etiquetas[] = {
        {"ALE_NOTA", "Alerta"},
        {"FEC_ALER", "Fecha Alerta"},
        {"CUM_ALER", "Cumplio Alerta"},
        {"TEM_NOTA", "Tema Nota"},
        {"PRI_ALER", "Prioridad Alerta"},
        {"COR_ALER", "Correo Alerta"},
        {"FEC_NOTA", "Fecha Nota"},
        {"DES_NOT1", "Nota Uno"},
        {"DES_NOT2", "Nota Dos"},
        {"DES_NOT3", "Nota Tres"},
        {"DES_NOT4", "Nota Cuatro"},
        {"DES_NOT5", "Nota Cinco"}};
    // Everything is hidden first, so a column the query returns but this table does not name stays
    // out of sight.
    for (auto& f : d.fields()) f->setVisible(false);
    for (const auto& [campo, etiqueta] : etiquetas)
        if (auto* f = d.findField(QString::fromLatin1(campo))) {
            f->setDisplayLabel(QString::fromUtf8(etiqueta));
            f->setVisible(true);
        }
    if (auto* f = d.findField(QStringLiteral("PRI_ALER"))) f->setDisplayWidth(11);
    if (auto* f = d.findField(QStringLiteral("COR_ALER"))) f->setDisplayWidth(12);
    // Attached again at each opening, since the fields of this data set are not defined in
    // createDataSets as the detail ones are.
    d.fieldByName(QStringLiteral("ALE_NOTA")).OnChange = [this](db::Field& f) { onAlertChanged(f); };
    const auto& num = d.fieldByName(QStringLiteral("RMT_NOTA"));
    // With no note to read, FRMT_NOTA keeps its earlier value, while the files and details are
    // asked for with number 0.
    if (!num.isNull()) FRMT_NOTA = num.asInteger();
    const QString forma = d.fieldByName(QStringLiteral("FOR_NOTA")).asString();
    openConot(forma, num.isNull() ? 0 : num.asInteger());
    AbrirArchivos(forma, num.isNull() ? 0 : num.asInteger());
}

// Same follow-up as on opening, for the note just reached: FRMT_NOTA is updated first, then the
// files and the mail details are loaded for its form and number.
void TFrmNotas::onNoteMoved() {
    const auto& num = QryGnNotas->fieldByName(QStringLiteral("RMT_NOTA"));
    if (!num.isNull()) FRMT_NOTA = num.asInteger();
    const QString forma = QryGnNotas->fieldByName(QStringLiteral("FOR_NOTA")).asString();
    const int n = num.isNull() ? 0 : num.asInteger();
    AbrirArchivos(forma, n);
    openConot(u(forma), n);
}

// reglaAlerta decides from the new value of the alert mark; without a decision nothing is touched.
// Otherwise the dependent fields of the same row are rewritten together. The date is only ever
// cleared here, not filled in, and a decision without a priority clears the priority too.
void TFrmNotas::onAlertChanged(db::Field& f) {
    const auto v = reglaAlerta(f.value());
    if (!v) return;
    db::DataSet& d = *f.dataSet();
    d.fieldByName(QStringLiteral("CUM_ALER")).setAsString(v->cumAler);
    if (v->limpiarFecha) d.fieldByName(QStringLiteral("FEC_ALER")).clear();
    if (v->priAler) d.fieldByName(QStringLiteral("PRI_ALER")).setAsString(*v->priAler);
    else
        d.fieldByName(QStringLiteral("PRI_ALER")).clear();
    d.fieldByName(QStringLiteral("COR_ALER")).setAsString(v->corAler);
    d.fieldByName(QStringLiteral("MOS_NOTA")).setAsString(v->mosNota);
}

// The number stays empty here and is drawn in beforeNotePost, so an insert that is cancelled uses
// none. The flag set first marks the note as unknown to the server until AfterStored clears it.
// When the button's field has content, that content becomes both the subject and the key that
// finds the note again.
void TFrmNotas::onNewNote(db::DataSet& d) {
    noteNotStored_ = true;
    const auto f = [&d](const char* n) -> db::Field& { return d.fieldByName(QString::fromLatin1(n)); };
    f("ALE_NOTA").setAsString(QStringLiteral("N"));
    f("MOS_NOTA").setAsString(QStringLiteral("S"));
    f("USU_NOTA").setAsString(FUsuario);
    f("USU_ALTE").setAsString(FUsuario);
    f("FOR_NOTA").setAsString(FNombreForma);
    f("FEC_NOTA").setAsDateTime(rtl::now());
    f("TIP_ALER").setAsString(QStringLiteral("U"));
    f("ACT_USUA").setAsString(FUsuario);
    f("ACT_ESTA").setAsString(QStringLiteral("A"));
    f("ACT_HORA").setAsDateTime(rtl::now());
    if (!FNombreCampo.isEmpty()) f("CAM_NOTA").setAsString(FNombreCampo);
    if (!FTemaCampo.isEmpty()) {
        f("TEM_NOTA").setAsString(FTemaCampo);
        f("CON_CAMP").setAsString(FTemaCampo);
    }
}

// Stamps come from the server, not from this machine's clock. Without a connection it throws, and
// the insert or edit that asked for the stamp fails with that message.
rtl::Variant TFrmNotas::serverTime() {
    if (!server_) throw rtl::Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    return server_->appServer().BuscarFechaServidor();
}

// Marks a change of a stored note with "M" and the server's time. It also fires when
// TNotasDataSet::post puts a refused row back in editing, hence the check of the flag.
void TFrmNotas::onNoteEdit(db::DataSet& d) {
    // A note that never reached the server (its store was refused) keeps "A".
    if (noteNotStored_) return;
    d.fieldByName(QStringLiteral("ACT_ESTA")).setAsString(QStringLiteral("M"));
    d.fieldByName(QStringLiteral("ACT_HORA")).setValue(serverTime());
}

// Validation comes before the number, so a note that is turned down for its contents does not
// query for one. If a note drew 7 and the store was refused, the next post asks again and may get
// 8. A filled number is kept when the flag is clear.
void TFrmNotas::beforeNotePost(db::DataSet& d) {
    const auto f = [&d](const char* n) -> db::Field& { return d.fieldByName(QString::fromLatin1(n)); };
    if (const auto error = validarNota({f("ALE_NOTA").value(), f("FEC_ALER").value(), f("PRI_ALER").value(), f("TEM_NOTA").value()}))
        throw rtl::Exception(*error);
    // A note whose store was refused (two users drew the same number) draws
    // again: the number is taken at the moment of storing.
    if (f("RMT_NOTA").isNull() || noteNotStored_) f("RMT_NOTA").setAsInteger(SiguienteNumero());
    // Kept for AfterStored and for new mail details, which read the number from here.
    FRMT_NOTA = f("RMT_NOTA").asInteger();
}

// Throwing EAbort is how a "no" stops the delete, and its text is empty. The question about files
// is asked only when the list is open and holds at least one.
void TFrmNotas::beforeNoteDelete(db::DataSet&) {
    auto& app = vcl::Application::instance();
    if (app.MessageBox(preguntaEliminar(), FTituloForma, vcl::MB_YESNO | vcl::MB_ICONQUESTION) != vcl::IDYES) throw rtl::EAbort(QString());
    if (QryGnNfile->active() && !QryGnNfile->isEmpty()) {
        if (app.MessageBox(preguntaArchivos(), FTituloForma, vcl::MB_YESNO | vcl::MB_ICONQUESTION) != vcl::IDYES)
            throw rtl::EAbort(QString());
        // The server deletes a note's files with the note, in the same
        // transaction: only the note's delete is sent, and a refused delete
        // keeps its files. The file list follows the current note afterwards.
    }
}

// Stricter than the navigator's delete: reglaBorradoEstricto judges the number of mail details and
// files, and its message stops the delete before any question. A closed data set counts as 0.
void TFrmNotas::SB6Click() {
    const int detalles = QryGnConot->active() ? QryGnConot->recordCount() : 0;
    const int archivos = QryGnNfile->active() ? QryGnNfile->recordCount() : 0;
    if (const auto error = reglaBorradoEstricto(detalles, archivos)) throw rtl::Exception(*error);
    if (vcl::Application::instance().MessageBox(preguntaEliminar(), windowTitle(), vcl::MB_YESNO | vcl::MB_ICONQUESTION) == vcl::IDYES)
        QryGnNotas->deleteRecord();
}

// --- files

void TFrmNotas::onNewFile(db::DataSet& d) {
    d.fieldByName(QStringLiteral("ACT_USUA")).setAsString(FUsuario);
    d.fieldByName(QStringLiteral("ACT_HORA")).setValue(serverTime());
    d.fieldByName(QStringLiteral("ACT_ESTA")).setAsString(QStringLiteral("A"));
    d.fieldByName(QStringLiteral("FOR_NOTA")).setValue(QryGnNotas->fieldByName(QStringLiteral("FOR_NOTA")).value());
    d.fieldByName(QStringLiteral("RMT_NOTA")).setValue(QryGnNotas->fieldByName(QStringLiteral("RMT_NOTA")).value());
}

void TFrmNotas::onFileEdit(db::DataSet& d) {
    d.fieldByName(QStringLiteral("ACT_USUA")).setAsString(FUsuario);
    d.fieldByName(QStringLiteral("ACT_HORA")).setValue(serverTime());
    d.fieldByName(QStringLiteral("ACT_ESTA")).setAsString(QStringLiteral("A"));
}

// The post so far was only local; -1 lets the apply go on whatever the number of errors. When
// nothing is left pending, the list is read again from the server for the current note.
void TFrmNotas::onFileStored(db::DataSet&) {
    QryGnNfile->applyUpdates(-1);
    // A row the server refused stays in the list, in editing, with its values.
    if (QryGnNfile->changeCount() > 0) return;
    AbrirArchivos(QryGnNotas->fieldByName(QStringLiteral("FOR_NOTA")).asString(),
                  QryGnNotas->fieldByName(QStringLiteral("RMT_NOTA")).asInteger());
}

// Called from many events, also while the data set is closed, so the state is read only when it is
// active. Edit and insert count alike as editing; botonesArchivo turns the result into the five
// button states.
void TFrmNotas::updateFileButtons() {
    EstadoArchivos e = EstadoArchivos::Cerrado;
    if (QryGnNfile->active())
        e = (QryGnNfile->state() == db::DataSetState::Edit || QryGnNfile->state() == db::DataSetState::Insert) ? EstadoArchivos::Edicion
                                                                                                               : EstadoArchivos::Consulta;
    const BotonesArchivo b = botonesArchivo(e);
    ui_->SBInsF->setEnabled(b.ins);
    ui_->SBDelF->setEnabled(b.del);
    ui_->SBEdtF->setEnabled(b.edt);
    ui_->SBPosF->setEnabled(b.pos);
    ui_->SBCanF->setEnabled(b.can);
}

// Blank edges of the path are trimmed before use. A path with "://" skips the test on disk, since
// an address is not a file. A missing file, a failed opener and an exception all end in the same
// message box, because ok stays false in each case.
void TFrmNotas::BitBtnAbrirClick() {
    if (!QryGnNfile->active()) return;
    const auto& ruta = QryGnNfile->fieldByName(QStringLiteral("RUT_FILE"));
    if (ruta.isNull()) return;
    QString error;
    bool ok = false;
    const QString path = rtl::trim(ruta.asString());
    try {
        // The desktop's opener starts on its own: a file that is not there is
        // told here, where the user can still mend the path.
        if (!path.contains(QStringLiteral("://")) && !QFileInfo::exists(path))
            error = QStringLiteral("No existe el archivo %1").arg(path);
        else
            ok = os::openDocument(path, &error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!ok)
        vcl::Application::instance().MessageBox(QStringLiteral("Error al Abrir el Archivo: ") + error, kTituloArchivos, vcl::MB_ICONERROR);
}

// Acts only when the path column is the selected one. The row goes into editing after a file was
// chosen, so cancelling the dialog leaves it untouched; a row already being edited or inserted is
// not put in editing again.
void TFrmNotas::ElegirArchivo() {
    if (!QryGnNfile->active()) return;
    const db::Field* sel = ui_->DBGrid2->selectedField();
    if (!sel || sel->fieldName().compare(QStringLiteral("RUT_FILE"), Qt::CaseInsensitive) != 0) return;
    try {
        vcl::OpenDialog dlg(this);
        dlg.setObjectName(QStringLiteral("ODFiles"));
        dlg.setTitle(QStringLiteral("Archivo a Adicionar"));
        dlg.setFileName(rtl::trim(QryGnNfile->fieldByName(QStringLiteral("RUT_FILE")).asString()));
        if (!dlg.Execute()) return;
        if (QryGnNfile->state() != db::DataSetState::Edit && QryGnNfile->state() != db::DataSetState::Insert) QryGnNfile->edit();
        QryGnNfile->fieldByName(QStringLiteral("RUT_FILE")).setAsString(rtl::trim(dlg.fileName()));
    } catch (const std::exception& e) {
        vcl::Application::instance().MessageBox(
            QStringLiteral("Error al Eliminar la Especificación del Archivo: ") + QString::fromUtf8(e.what()), kTituloArchivos,
            vcl::MB_ICONERROR);
    }
}

// --- mail details

void TFrmNotas::beforeDetailChange(db::DataSet&) {
    // Mail details hang on the note's number, which may still change until the note is stored, so
    // they cannot be added or edited while the note itself is open for changes.
    const auto s = QryGnNotas->state();
    if (s == db::DataSetState::Edit || s == db::DataSetState::Insert) throw rtl::EAbort(QString());
}

// The number comes from FRMT_NOTA, which follows the current or last posted note.
void TFrmNotas::onNewDetail(db::DataSet& d) {
    d.fieldByName(QStringLiteral("FOR_NOTA")).setAsString(FNombreForma);
    d.fieldByName(QStringLiteral("ACT_USUA")).setAsString(FUsuario);
    d.fieldByName(QStringLiteral("ACT_ESTA")).setAsString(QStringLiteral("A"));
    d.fieldByName(QStringLiteral("ACT_HORA")).setValue(serverTime());
    d.fieldByName(QStringLiteral("RMT_NOTA")).setAsInteger(FRMT_NOTA);
}

namespace {
// The rows of the employee check, as the decisions of the mail details read them.
std::vector<EmpleadoContrato> employeeRows(db::DataSet& q) {
    // The rows are copied out, so the caller can close the query before deciding on them.
    std::vector<EmpleadoContrato> filas;
    for (q.first(); !q.eof(); q.next())
        filas.push_back({q.fieldByName(QStringLiteral("cod_empr")).value(), q.fieldByName(QStringLiteral("cod_empl")).value(),
                         q.fieldByName(QStringLiteral("nom_empl")).asString(), q.fieldByName(QStringLiteral("ape_empl")).asString(),
                         q.fieldByName(QStringLiteral("ind_acti")).value()});
    return filas;
}
}  // namespace

// One query serves both the check on entry and the calculated name. It is closed again before
// returning, so each call starts from a closed data set.
std::vector<EmpleadoContrato> TFrmNotas::queryEmployee(double codEmpl) {
    QryValidar->close();
    QryValidar->params().paramByName(QStringLiteral("P_COD_EMPL")).setAsFloat(codEmpl);
    QryValidar->open();
    std::vector<EmpleadoContrato> filas = employeeRows(*QryValidar);
    QryValidar->close();
    return filas;
}

// Runs when the employee code of a detail changes. A cleared code is not looked up. If
// validarDetalleCorreo picks a contract, its company and the name are written in the same row;
// otherwise those fields are not touched here.
void TFrmNotas::validateEmployee(db::Field& f) {
    if (f.isNull()) return;
    const double codEmpl = f.asFloat();
    if (const auto r = validarDetalleCorreo(queryEmployee(codEmpl), codEmpl)) {
        db::DataSet& d = *f.dataSet();
        d.fieldByName(QStringLiteral("COD_EMPR")).setValue(r->codEmpr);
        d.fieldByName(QStringLiteral("DtfNmbEmpleado")).setAsString(r->nombre);
    }
}

// Sends a query to the server for each row calculated, so the cost grows with the number of
// details. Without a code or a connection the name is left unset.
void TFrmNotas::calcDetailName(db::DataSet& d) {
    const auto& empl = d.fieldByName(QStringLiteral("COD_EMPL"));
    if (empl.isNull() || !server_) return;
    const double codEmpl = empl.asFloat();
    if (const auto nombre = nombreDetalleCorreo(queryEmployee(codEmpl), codEmpl))
        d.fieldByName(QStringLiteral("DtfNmbEmpleado")).setAsString(*nombre);
}

// Applies the row, then closes and opens the query so that the list shows what the server holds.
// The controls are disabled meanwhile, so they do not follow the closing, and are enabled again
// also when the reopening fails.
void TFrmNotas::onDetailStored(db::DataSet& d) {
    QryGnConot->applyUpdates(-1);
    d.disableControls();
    try {
        QryGnConot->close();
        QryGnConot->open();
    } catch (...) {
        d.enableControls();
        throw;
    }
    d.enableControls();
}

// --- window

void TFrmNotas::SpdBttnGrillaClick() {
    // The list and the detail pages take turns: exactly one of the two is set visible, decided by
    // whether the list is visible now.
    const bool grilla = !ui_->DBGrid1->isVisible();
    ui_->DBGrid1->setVisible(grilla);
    ui_->PgeCtrlNotas->setVisible(!grilla);
}

// Follows the alert check box. The date's background changes along with its enabled state, so it
// looks locked too. Index 1 selects the second priority and -1 selects none; EnviarCorreo leaves
// the priority out of the mail when it finds no selection.
void TFrmNotas::setAlertState(bool marcada) {
    for (QWidget* w : std::initializer_list<QWidget*>{ui_->DBChckBxCumplida, ui_->DBEFEC_ALER, ui_->KsFchCumplir,
                                                      ui_->DBChckBxCorreo, ui_->DBCCBPrio, ui_->DBChckBxMOS_NOTA})
        w->setEnabled(marcada);
    QPalette p = ui_->DBEFEC_ALER->palette();
    p.setColor(QPalette::Base, vcl::toQColor(marcada ? vcl::clWindow : vcl::clBtnFace));
    ui_->DBEFEC_ALER->setPalette(p);
    ui_->DBCCBPrio->setCurrentIndex(marcada ? 1 : -1);
}

// --- printing

namespace {

// Carries the form through the untyped context pointer of the printing callback. It lives on the
// stack of SpeedButton1Click, so it is valid only during that call.
struct Impresion {
    TFrmNotas* form;
};

// Called by the print library to read rows for a statement. It opens a data set of its own on the
// same server and provider, so the cursor of the notes on screen does not move. It answers 0 on
// success and 1 on failure, and lets no exception cross into the library.
int abrirParaImprimir(void* contexto, const char16_t* sql, ZorNotaCelda celda, void* destino) {
    try {
        auto* f = static_cast<Impresion*>(contexto)->form;
        data::SClientDataSet q;
        q.setName(QStringLiteral("QryImprimir"));
        q.setRemoteServer(f->QryGnNotas->remoteServer());
        q.setProviderName(f->QryGnNotas->providerName());
        q.setCommandText(sql ? QString::fromUtf16(sql) : QString());
        // Values are taken over by name, and only for parameters the library's statement also has.
        for (const auto& p : f->QryGnNotas->params())
            if (auto* mine = q.params().findParam(p.name())) {
                mine->setDataType(p.dataType());
                mine->setValue(p.value());
            }
        q.open();
        int fila = 0;
        for (q.first(); !q.eof(); q.next(), ++fila) {
            int col = 0;
            for (const auto& fld : q.fields()) {
                const QString nombre = fld->fieldName();
                const QString valor = fld->isNull() ? QString() : fld->asString();
                // Row and column count from 0, and a null field is sent as empty text. Both
                // pointers refer to strings of this loop pass, so they hold only until celda
                // returns.
                celda(destino, fila, col++, reinterpret_cast<const char16_t*>(nombre.utf16()),
                      reinterpret_cast<const char16_t*>(valor.utf16()));
            }
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace

// Prints through a library loaded for this click. If it cannot be loaded, nothing happens; if the
// function is not found, the library is just released.
void TFrmNotas::SpeedButton1Click() {
    os::LibHandle lib = os::loadLibrary(QStringLiteral("ZorNota.dll"));
    if (!lib) return;
    using Fn = void (*)(uintptr_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                        const char16_t*, const char16_t*);
    auto fn = reinterpret_cast<Fn>(os::getProcAddress(lib, "PImprimirNota"));
    if (fn) {
        Impresion imp{this};
        ZorNotaLector lector{1, &imp, &abrirParaImprimir};
        // The address of the reader structure travels as text in the server argument: the prefix,
        // then the address in hexadecimal, so 0x7ff0 would be written as "7ff0". The library uses
        // it to call back into abrirParaImprimir, so lector and imp must outlive the call.
        const QString servidor = QString::fromLatin1(ZORNOTA_LECTOR_PREFIJO) +
                                 QString::number(reinterpret_cast<quintptr>(&lector), 16);
        // Held in a local because w returns a pointer into the string it is given; a temporary's
        // text would have to survive until fn returns.
        const QString sql = QryGnNotas->commandText();
        const auto w = [](const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); };
        QWidget* principal = window();
        fn(uintptr_t(principal ? principal->winId() : 0), w(servidor), w(FUsuario), w(FNombreForma), w(FNombreCampo),
           w(FTemaCampo), w(FAliasName), w(sql));
    }
    // Released only after fn has returned, since its code lives in the library.
    os::freeLibrary(lib);
}

// --- mail

bool TFrmNotas::DatosBuzon(const QString& usuario, QString& nombre, CredencialCorreo& credencial, QString& buzon) {
    // Fills the sender's name, mailbox and password. The outputs are cleared first, so an unknown
    // user leaves them empty. It answers false only when both mailbox and password are empty; one
    // of them is enough to go on.
    QryTemporal->close();
    QryTemporal->setCommandText(sqlDatosBuzon());
    setParam(QryTemporal, "P_COD_USUA", usuario);
    QryTemporal->open();
    nombre.clear();
    buzon.clear();
    credencial.clave.clear();
    if (!QryTemporal->isEmpty()) {
        nombre = rtl::trim(QryTemporal->fieldByName(QStringLiteral("NOM_USUA")).asString());
        buzon = rtl::trim(QryTemporal->fieldByName(QStringLiteral("USU_MBOX")).asString());
        QString clave = rtl::trim(QryTemporal->fieldByName(QStringLiteral("PAS_MBOX")).asString());
        credencial.clave = clave.toUtf8();
        clave.fill(u'\0');
    }
    // The password does not stay in the scratch query's rows.
    QryTemporal->close();
    credencial.usuario = buzon;
    return !buzon.isEmpty() || !credencial.clave.isEmpty();
}

// Reads the first column by position, whatever its name. An unknown user or a null mailbox gives
// an empty text.
QString TFrmNotas::BuzonDestino(const QString& usuario) {
    QryTemporal->close();
    QryTemporal->setCommandText(sqlBuzonDestino());
    setParam(QryTemporal, "P_COD_USUA", usuario);
    QryTemporal->open();
    QString r;
    if (!QryTemporal->isEmpty()) {
        const auto& f = QryTemporal->fields()[0];
        if (!f.isNull()) r = rtl::trim(f.asString());
    }
    QryTemporal->close();
    return r;
}

void TFrmNotas::EnviarCorreo() {
    const AjustesCorreo ajustes = leerAjustesCorreo(os::suitePath(QStringLiteral("C:\\ORVANE\\Version\\Textos.ini")));
    QString nombre, buzon;
    CredencialCorreo credencial;
    // A user with neither mailbox nor password sends nothing, and no message is shown; the note is
    // already stored.
    if (!DatosBuzon(FUsuario, nombre, credencial, buzon)) return;

    const auto f = [this](const char* n) -> db::Field& { return QryGnNotas->fieldByName(QString::fromLatin1(n)); };
    MensajeCorreo m;
    m.asunto = f("TEM_NOTA").asString();
    m.remitente = buzon;
    m.nombreRemitente = nombre;
    ContenidoCorreo c;
    c.fecAler = f("FEC_ALER").value();
    // The mail carries the priority as the combo box words it, not the code stored in the field.
    if (ui_->DBCCBPrio->currentIndex() >= 0) c.prioridad = ui_->DBCCBPrio->itemText(ui_->DBCCBPrio->currentIndex());
    static const char* const lineas[5] = {"DES_NOT1", "DES_NOT2", "DES_NOT3", "DES_NOT4", "DES_NOT5"};
    for (int i = 0; i < 5; ++i) c.desNot[i] = f(lineas[i]).value();
    c.litNota = f("LIT_NOTA").value();
    if (QryGnNfile->active())
        for (int i = 1; i <= QryGnNfile->recordCount(); ++i) {
            const QString ruta = rtl::trim(QryGnNfile->valueAt(i, QryGnNfile->fieldByName(QStringLiteral("RUT_FILE"))).toString());
            const QString desc = QryGnNfile->valueAt(i, QryGnNfile->fieldByName(QStringLiteral("DES_FILE"))).toString();
            c.archivos.push_back({ruta, desc});
            m.adjuntos << ruta;
        }
    m.cuerpo = lineasCuerpo(c);
    // The recipient is the user the alert is meant for. The lookup reuses QryTemporal, which
    // DatosBuzon has closed by then.
    m.destinatario = BuzonDestino(f("USU_ALTE").asString());

    const EnvioCorreo r = enviarCorreo(ajustes, credencial, m);
    // A failed delivery is told to the user instead of thrown, so AfterStored finishes normally
    // and the stored note is not affected.
    if (r.resultado == ResultadoEnvio::SinConexion) vcl::ShowMessage(mensajeSinConexion(ajustes.servidor, r.error));
    else if (r.resultado == ResultadoEnvio::ErrorEnvio)
        vcl::Application::instance().MessageBox(mensajeErrorEnvio(r.tipoError, r.error), FTituloForma, vcl::MB_ICONERROR);
}

// --- the notes button

void TFrmNotas::abrirDesdeBoton(TKNotas& b) {
    // Opens the notes for a button and then sets its picture by a new count with the same key, as
    // notes may have been added or deleted meanwhile. A button with a field needs a data set: the
    // notes are then narrowed by the field, with the current content as key, or an empty one when
    // the field is null. A button without a field covers the form's own notes. The form is local
    // and is destroyed on return.
    QObject* owner = b.parent();
    TFrmNotas form(owner);
    data::SDCOMConnection* srv = b.servidor();
    if (!b.campo().isEmpty()) {
        db::DataSet* ds = b.dataSet();
        if (!ds) throw rtl::Exception(QStringLiteral("La propiedad DataSet no ha sido asiganda."));
        const db::Field& campo = ds->fieldByName(b.campo());
        const QString titulo = campo.displayLabel();
        if (campo.isNull()) {
            form.PGenerarNotas(owner, srv, b.usuario(), b.forma(), b.tituloForma(), b.campo(), titulo, QString());
            b.setGlyphFor(form.PExistenNotas(owner, srv, b.usuario(), b.forma(), b.campo(), QString(), QString()));
        } else {
            const QString contenido = textoCampo(campo);
            form.PGenerarNotas(owner, srv, b.usuario(), b.forma(), b.tituloForma(), b.campo(), titulo, contenido);
            b.setGlyphFor(form.PExistenNotas(owner, srv, b.usuario(), b.forma(), b.campo(), contenido, contenido));
        }
        return;
    }
    form.PGenerarNotas(owner, srv, b.usuario(), b.forma(), b.tituloForma(), QString(), QString(), QString());
    b.setGlyphFor(form.PExistenNotas(owner, srv, b.usuario(), b.forma(), QString(), QString(), QString()));
}

// Hands the button class two callbacks, one to open the notes and one to check whether there are
// any. They have to be registered before a button can reach this form through them.
void TFrmNotas::registrarEnBoton() {
    TKNotas::setNotesOpener([](TKNotas& b) { abrirDesdeBoton(b); });
    // Every check of a button runs on a notes form of its own, freed afterwards.
    TKNotas::setNotesChecker([](TKNotas& b, const QString& campo, const QString& contenido, const QString& alias) {
        QObject* owner = b.parent();
        TFrmNotas form(owner);
        return form.PExistenNotas(owner, b.servidor(), b.usuario(), b.forma(), campo, contenido, alias);
    });
}

}  // namespace notes
