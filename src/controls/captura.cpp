/*
 * Shows a modal list built from a button's statement and hands the values of the chosen row back
 * to that button. Capturar copies the button's settings into the window and opens the list once
 * without rows, so that the columns are known; prepareShow then runs the real query and fills the
 * list of fields. While the dialog is up, the search box moves the cursor of CdsTmp, and the grid,
 * the navigator and the Aceptar button follow through Datos1. Accepting by button or by double
 * click collects the values before the dialog ends. The window and the double-click flag outlive a
 * lookup, so Capturar first clears what the last one left.
 */
#include "controls/captura.h"

#include "controls/kpfield.h"
#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/glyphs.h"
#include "platform/vcl/modal.h"
#include "qbe/query_statement.h"

#include <QSignalBlocker>

namespace controls {

namespace {

// A function-local static is built on first use, so a factory registered from another file's
// static initializer finds it ready.
CapturaQbeFactory& qbeFactory() {
    static CapturaQbeFactory f;
    return f;
}

// The QPointer turns null when the window is deleted, and instance() then builds a new one instead
// of returning a dead pointer.
QPointer<TCaptura>& currentWindow() {
    static QPointer<TCaptura> w;
    return w;
}

// The unit-level state of the window.
bool gBoDobleClick = false;
// Search text as it stood before the latest change; edtBusquedaChange puts it back when the new
// text does not fit the column.
QString gStBusquedaAnterior;

// The list's query button when the query-by-example subsystem has not
// registered its own: runs the kept statement with the criterion appended;
// a click fetches every row.
class PlainListQuery : public TCapturaQbe {
public:
    // The parent widget owns the button. This object only points to it, so destroying the adapter
    // leaves the button to Qt.
    explicit PlainListQuery(QWidget* parent) : b_(new vcl::SpeedButton(parent, QStringLiteral("KSDBQbe1"))) {
        b_->setNumGlyphs(2);
        b_->setGlyph(vcl::glyph(QStringLiteral("QBE")));
    }
    QWidget* widget() override { return b_; }
    void setDataset(data::SClientDataSet* ds) override { ds_ = ds; }
    void setTag(int t) override { b_->setTagValue(t); }
    int tag() const override { return b_->tagValue(); }
    void setFormatoFecha(const QString&) override {}
    void setRefrescar(bool) override {}
    void setFlat(bool v) override { b_->setAutoRaise(v); }
    // Keeps a copy of the statement on one line. Kquery starts from this copy each time, so
    // criteria of earlier runs do not pile up.
    void Inicializar(bool) override { sqlOrig_ = ds_ ? ds_->commandText().simplified() : QString(); }
    void Kquery(const QString& criterion) override {
        if (!ds_) return;
        ds_->close();
        // The criterion must bring its own leading blank, as trimmed() leaves none: "SELECT A FROM
        // T" and " WHERE 1=0" give "SELECT A FROM T WHERE 1=0".
        const QString statement = sqlOrig_.trimmed() + criterion;
        ds_->setCommandText(statement);
        try {
            ds_->open();
        } catch (const rtl::EDatabaseError& e) {
            // Callers get an rtl::Exception whose text is built from the database message and the
            // statement that was sent.
            throw rtl::Exception(qbe::queryErrorMessage(e.message(), statement));
        }
    }
    void Click() override { Kquery(QString()); }

private:
    vcl::SpeedButton* b_;
    // Null before setDataset and after the data set is deleted; Kquery then returns without doing
    // anything.
    QPointer<data::SClientDataSet> ds_;
    QString sqlOrig_;
};

}  // namespace

void setCapturaQbeFactory(CapturaQbeFactory factory) { qbeFactory() = std::move(factory); }

// Blanks around the text are ignored. An empty text fails for the number types, so
// edtBusquedaChange leaves before this call when nothing is typed.
bool searchValueFits(const QString& text, db::FieldType type) {
    using FT = db::FieldType;
    switch (type) {
        // The integer types share one 64-bit parse: "12" passes, "12a" and "1.5" fail.
        case FT::SmallInt:
        case FT::Integer:
        case FT::LargeInt: {
            bool ok = false;
            text.trimmed().toLongLong(&ok);
            return ok;
        }
        case FT::Float:
        case FT::Currency: {
            double d = 0;
            return rtl::tryStrToFloat(text.trimmed(), d);
        }
        case FT::Date:
        case FT::DateTime: {
            rtl::TDateTime d = 0;
            // Either form is enough: a date with a time is tried first, then a date alone.
            return rtl::tryStrToDateTime(text.trimmed(), d) || rtl::tryStrToDate(text.trimmed(), d);
        }
        case FT::Boolean: {
            const QString t = text.trimmed().toLower();
            return t == u"true" || t == u"false" || t == u"0" || t == u"1";
        }
        // Text and the remaining types take whatever is typed.
        default: return true;
    }
}

// The short year is padded to two digits, so 2005 gives "Versión 05.0 2005".
QString versionLabel(int year) {
    return QStringLiteral("Versión ") + QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0')) +
           QStringLiteral(".0 ") + QString::number(year);
}

TCaptura::TCaptura(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Captura"));
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked for
    // again, so the window ends through its own buttons, a double click or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(721, 409);

    Panel2 = new vcl::Panel(this, QStringLiteral("Panel2"));
    Panel2->setGeometry(0, 369, 721, 40);
    BitBtnAceptar = new vcl::BitBtn(Panel2, QStringLiteral("BitBtnAceptar"));
    BitBtnAceptar->setCaption(QStringLiteral("Aceptar"));
    BitBtnAceptar->setDefault(true);
    BitBtnAceptar->setGeometry(440, 8, 85, 25);
    BitBtn2 = new vcl::BitBtn(Panel2, QStringLiteral("BitBtn2"));
    BitBtn2->setCaption(QStringLiteral("Cancelar"));
    BitBtn2->setCancel(true);
    BitBtn2->setGeometry(530, 8, 85, 25);
    BitBtn3 = new vcl::BitBtn(Panel2, QStringLiteral("BitBtn3"));
    BitBtn3->setCaption(QStringLiteral("Ayuda"));
    BitBtn3->setGeometry(620, 8, 85, 25);

    sistemas = new vcl::Panel(this, QStringLiteral("sistemas"));
    sistemas->setGeometry(560, 4, 157, 52);
    ImgOrvane = new vcl::Image(sistemas, QStringLiteral("ImgOrvane"));
    ImgOrvane->setGeometry(4, 8, 32, 32);
    ImgOrvane->setHint(QStringLiteral("Acerca de Orvane"));
    LblVersion = new vcl::Label(sistemas, QStringLiteral("LblVersion"));
    LblVersion->setGeometry(38, 6, 116, 16);
    LblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LblNmVersion = new vcl::Label(sistemas, QStringLiteral("LblNmVersion"));
    LblNmVersion->setCaption(QStringLiteral("by Teluma"));
    LblNmVersion->setGeometry(38, 26, 116, 16);
    LblNmVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Label3 = new vcl::Label(this, QStringLiteral("Label3"));
    Label3->setCaption(QStringLiteral("Campo"));
    Label3->setGeometry(8, 6, 150, 16);
    CmbCampos = new TKsCmbCodigo(this, QStringLiteral("CmbCampos"));
    CmbCampos->setStyle(vcl::ComboBox::csDropDownList);
    CmbCampos->setMaxVisibleItems(15);
    CmbCampos->setGeometry(8, 24, 170, 22);
    Label4 = new vcl::Label(this, QStringLiteral("Label4"));
    Label4->setCaption(QStringLiteral("Busqueda Incremental"));
    Label4->setGeometry(186, 6, 170, 16);
    edtBusqueda = new vcl::Edit(this, QStringLiteral("edtBusqueda"));
    edtBusqueda->setGeometry(186, 24, 170, 22);
    Label5 = new vcl::Label(this, QStringLiteral("Label5"));
    Label5->setCaption(QStringLiteral("Busqueda por Valor"));
    Label5->setGeometry(364, 6, 150, 16);
    edtValor = new vcl::Edit(this, QStringLiteral("edtValor"));
    edtValor->setGeometry(364, 24, 150, 22);
    SpeedButton1 = new vcl::SpeedButton(this, QStringLiteral("SpeedButton1"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(518, 22, 26, 26);

    CdsTmp = new data::SClientDataSet(this);
    CdsTmp->setObjectName(QStringLiteral("CdsTmp"));
    CdsTmp->setProviderName(QStringLiteral("DtsPTemporal"));
    CdsTmp->setSAuditFields(false);
    Datos1 = new vcl::DataSource(this, QStringLiteral("Datos1"));
    Datos1->setDataSet(CdsTmp);

    DBGrid1 = new TOrvaneDBgrid(this, QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(8, 56, 705, 282);
    DBGrid1->setReadOnly(true);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->EstablecerColores(false, u'G', rtl::Variant());
    DBGrid1->setDataSource(Datos1);
    KNavegador1 = new TKNavegador(this, QStringLiteral("KNavegador1"));
    KNavegador1->setVisibleButtons(vcl::navBit(vcl::nbFirst) | vcl::navBit(vcl::nbPrior) | vcl::navBit(vcl::nbNext) |
                                   vcl::navBit(vcl::nbLast));
    KNavegador1->setGeometry(8, 342, 100, 20);
    KNavegador1->setDataSource(Datos1);

    // The factory is asked once per window. qbe_ owns the result and KSDBQbe1 is a plain pointer
    // to the same object; a factory must not return null, because the pointer is used at once.
    qbe_ = qbeFactory() ? qbeFactory()(this) : std::make_unique<PlainListQuery>(this);
    KSDBQbe1 = qbe_.get();
    // An adapter without a widget is accepted: the window then shows no query button, but Kquery
    // and Click still go through the adapter.
    if (QWidget* w = KSDBQbe1->widget()) {
        w->setParent(this);
        w->setObjectName(QStringLiteral("KSDBQbe1"));
        w->setToolTip(QStringLiteral("Query By Example"));
        if (auto* tb = qobject_cast<QToolButton*>(w)) tb->setText(QStringLiteral("Query     "));
        vcl::setProp(w, "PermiteFiltro", false);
        vcl::setProp(w, "SQLUpperCase", true);
        w->setGeometry(470, 340, 90, 26);
    }

    // Each call starts from the widget the call before ended with, which is how Qt builds one
    // unbroken chain.
    setTabOrder(BitBtnAceptar, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, CmbCampos);
    setTabOrder(CmbCampos, edtBusqueda);
    setTabOrder(edtBusqueda, edtValor);
    setTabOrder(edtValor, KNavegador1);
    setTabOrder(KNavegador1, DBGrid1);

    ::vcl::connectGuarded(BitBtnAceptar, &QAbstractButton::clicked, this, [this] {
        // The values are collected before done() ends the dialog, because Capturar reads valores_
        // as soon as execDialog returns. An exception while collecting skips done().
        setResult(vcl::mrOk);
        BitBtnAceptarClick();
        done(vcl::mrOk);
    });
    ::vcl::connectGuarded(BitBtn2, &QAbstractButton::clicked, this, [this] { done(vcl::mrCancel); });
    ::vcl::connectGuarded(SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(); });
    ::vcl::connectGuarded(CmbCampos, &QComboBox::activated, this, [this] { CmbCamposClick(); });
    ::vcl::connectGuarded(edtBusqueda, &QLineEdit::textChanged, this, [this] { edtBusquedaChange(); });
    edtBusqueda->OnKeyPress = [this](QObject*, QChar&) { edtBusquedaKeyPress(); };
    DBGrid1->OnDblClick = [this](QObject*) { DBGrid1DblClick(); };
    CdsTmp->AfterOpen = [this](db::DataSet&) { afterOpen(); };
    Datos1->OnDataChange = [this](vcl::DataSource&, db::Field*) { dataChange(); };
    ::vcl::connectGuarded(Datos1, qOverload<>(&vcl::DataSource::dataSetChanged), this, [this] { dataChange(); });
    // The data set is still closed here, so Aceptar starts disabled.
    dataChange();

    // Done as the last step, so current() does not hand out a half-built window. A newer window
    // replaces an older one.
    currentWindow() = this;
}

TCaptura::~TCaptura() {
    // The children go before this object's own connections do: the data set
    // must not announce its end to handlers that reach already deleted buttons.
    CdsTmp->AfterOpen = nullptr;
    Datos1->OnDataChange = nullptr;
    QObject::disconnect(Datos1, nullptr, this, nullptr);
    // With the handlers gone, detaching the data set can no longer reach dataChange.
    Datos1->setDataSet(nullptr);
}

TCaptura* TCaptura::current() { return currentWindow(); }

TCaptura* TCaptura::instance() {
    if (!currentWindow()) new TCaptura();  // lives for the process, like the load's window
    return currentWindow();
}

// The flag is shared by all windows and keeps its value until the next Capturar resets it.
bool TCaptura::acceptedByDoubleClick() const { return gBoDobleClick; }

// Runs after each open of CdsTmp, so the titles are put on again whenever a query is repeated.
// Titles are applied all or not at all: three titles for two columns bring the message and leave
// the labels alone.
void TCaptura::afterOpen() {
    const int columns = CdsTmp->fields().count();
    if (!titulos_.isEmpty() && titulos_.size() != columns) {
        vcl::ShowMessage(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"));
    } else if (!titulos_.isEmpty()) {
        for (int i = 0; i < columns; ++i) CdsTmp->fields()[i].setDisplayLabel(titulos_[i]);
    }
    // The size ends as it was (705, 706, 705), but the grid goes through two resizes once the new
    // columns and labels are in place.
    DBGrid1->resize(DBGrid1->width() + 1, DBGrid1->height());
    DBGrid1->resize(DBGrid1->width() - 1, DBGrid1->height());
}

// Collecting reads the current row, so at least one row is required. The record count is asked
// only while the data set is open.
void TCaptura::dataChange() { BitBtnAceptar->setEnabled(CdsTmp->active() && CdsTmp->recordCount() > 0); }

void TCaptura::prepareShow() {
    KSDBQbe1->setFlat(false);
    LblVersion->setCaption(versionLabel(rtl::yearOf(rtl::date())));
    // A lookup that opens at once runs the whole statement; the others go through Click, where a
    // registered button can ask for criteria first. With the plain button both ways fetch every
    // row.
    if (abrir_)
        KSDBQbe1->Kquery(QString());
    else
        KSDBQbe1->Click();
    CmbCampos->clearAll();
    // The columns exist only while the data set is open, so the list of fields is filled after the
    // query.
    if (CdsTmp->active()) {
        const int columns = CdsTmp->fields().count();
        for (int i = 0; i < columns; ++i) {
            const QString name = CdsTmp->fields()[i].fieldName();
            // The title is what the user sees and the field name is the code the search uses. With
            // one title "Clave" for the columns ID and NAME, the entries read "Clave" and "NAME".
            CmbCampos->addItem(titulos_.isEmpty() ? name : titulos_.value(i, name), name);
        }
    }
    CmbCampos->setItemIndex(CmbCampos->count() > 0 ? 0 : -1);
    {
        // The blocker keeps clear() from calling edtBusquedaChange.
        QSignalBlocker b(edtBusqueda);
        edtBusqueda->clear();
    }
    edtValor->clear();
}

// Appends the current row's values in the order of variables_, so equal positions belong together.
// valores_ must be empty on entry, which Capturar sees to. A blank name stops the loop with its
// position counted from 1, and the values read so far stay.
void TCaptura::collectValues() {
    for (int i = 0; i < variables_.size(); ++i) {
        const QString name = variables_[i].toUpper().trimmed();
        if (name.isEmpty()) {
            vcl::ShowMessage(QStringLiteral("[Error en VARIABLES][Linea (") + QString::number(i + 1) + QStringLiteral(") vacia ]"));
            return;
        }
        // The cleaned name is written back, so FVariables() gives the names that were really
        // looked up.
        variables_[i] = name;
        valores_ << CdsTmp->fieldByName(name).asString();
    }
}

void TCaptura::BitBtnAceptarClick() { collectValues(); }

void TCaptura::DBGrid1DblClick() {
    // A double click on an empty list does nothing and the window stays open.
    if (!CdsTmp->active() || CdsTmp->isEmpty()) return;
    BitBtnAceptarClick();
    done(vcl::mrCancel);
    // The dialog ends with mrCancel, so this flag is what marks the lookup as accepted. It is set
    // in time, since execDialog returns only after this handler has finished, and an exception
    // while collecting leaves it false.
    gBoDobleClick = true;
}

// Text typed for one column may not fit another, so a change of column starts with both boxes
// empty.
void TCaptura::CmbCamposClick() {
    {
        QSignalBlocker b(edtBusqueda);
        edtBusqueda->clear();
    }
    edtValor->clear();
}

// Takes the text at the key press, which gives edtBusquedaChange something to return to.
void TCaptura::edtBusquedaKeyPress() { gStBusquedaAnterior = edtBusqueda->text(); }

void TCaptura::edtBusquedaChange() {
    const QString text = edtBusqueda->text();
    if (text.trimmed().isEmpty() || !CdsTmp->active()) return;
    // The selected code is the field name, whatever title the list shows.
    db::Field* f = CdsTmp->findField(CmbCampos->selectedCode());
    if (!f) return;
    const db::FieldType type = CdsTmp->isEmpty() || f->isNull() ? f->dataType() : f->dataType();
    if (!searchValueFits(text, type)) {
        {
            // In an integer column, typing x after "12" gives "12x", which does not parse, so the
            // box goes back to "12". Signals are blocked because this setText would otherwise
            // enter the same handler again.
            QSignalBlocker b(edtBusqueda);
            edtBusqueda->setText(gStBusquedaAnterior);
        }
        edtValor->clear();
        return;
    }
    // Finds a row whose column begins with the text, in either case: "mar" matches "MARTA".
    CdsTmp->locate(f->fieldName(), text, db::CaseInsensitive | db::PartialKey);
}

void TCaptura::SpeedButton1Click() {
    // Saved by hand because setText involves no key press. Setting the text then starts the search
    // through textChanged; a value equal to the present text changes nothing and starts none.
    gStBusquedaAnterior = edtBusqueda->text();
    edtBusqueda->setText(edtValor->text());
}

bool TCaptura::Capturar(TKPField& button) {
    // Tag 0 on the button means the list opens at once; other tags go through Click in
    // prepareShow.
    abrir_ = button.tagValue() == 0;
    gBoDobleClick = false;
    variables_.clear();
    valores_.clear();
    variables_ = button.variables();
    setWindowTitle(button.titulo());

    CdsTmp->close();
    CdsTmp->setRemoteServer(button.servidor());
    CdsTmp->setCommandText(QString());
    CdsTmp->setCommandText(button.sqlText());

    KSDBQbe1->setDataset(CdsTmp);
    // Must be set before the first open below, because afterOpen compares the titles with the
    // columns.
    titulos_ = button.titulos();

    bool hasWhere = false;
    for (const QString& line : button.sql())
        if (line.toUpper().contains(QLatin1String("WHERE"))) hasWhere = true;
    // Tag 1 says that the statement already has a WHERE, so a criterion must be joined with AND;
    // with tag 0 it must bring its own WHERE.
    KSDBQbe1->setTag(hasWhere ? 1 : 0);

    rtl::FormatSettings& fs = rtl::formatSettings();
    // fs is a reference, so the fallback format is stored in the settings themselves and stays
    // after this lookup.
    if (fs.shortDateFormat.trimmed().isEmpty()) fs.shortDateFormat = QStringLiteral("dd/MM/yyyy");
    KSDBQbe1->setFormatoFecha(fs.shortDateFormat);

    KSDBQbe1->setRefrescar(true);
    // Must follow setDataset and setCommandText: the plain button copies the statement at this
    // point.
    KSDBQbe1->Inicializar(false);

    // Closes the list on every way out, exceptions included. Errors are swallowed because an
    // exception leaving a destructor would end the program.
    struct CloseList {
        data::SClientDataSet* ds;
        ~CloseList() {
            try {
                ds->close();
            } catch (...) {
            }
        }
    } closeList{CdsTmp};

    // The condition 1=0 matches no row, so the list opens with its columns but without data: "...
    // WHERE A=1" becomes "... WHERE A=1 AND 1=0".
    KSDBQbe1->Kquery(KSDBQbe1->tag() == 1 ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));

    DBGrid1->setEnabled(true);
    prepareShow();
    // The window is reused, so the result of the previous lookup must not linger.
    setResult(vcl::mrNone);
    const vcl::ModalResult r = vcl::execDialog(this, QStringLiteral("Form"));
    const bool accepted = r == vcl::mrOk || gBoDobleClick;
    // Without collected values, as after Cancelar, the button keeps the values it had.
    if (!valores_.isEmpty()) button.setValores(valores_);
    return accepted;
}

bool CapturarValores(TKPField& button) { return TCaptura::instance()->Capturar(button); }
// A null button counts as not accepted and opens no window.
bool CapturarValores(TKPField* button) { return button && CapturarValores(*button); }

}  // namespace controls
