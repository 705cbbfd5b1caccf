/*
 * Loads interface translations for client forms, and supplies an option dialog and helpers that
 * centre, enable and tab control trees. A translation is found in three steps: the language number
 * of a user or company is read, then the address of the service, then the service is asked for a
 * JSON document. The same client data set serves both queries, so each closes it before setting
 * its own statement. Loading and applying are separate: InicLanguage stores the document in the
 * language components and Traducir applies what they hold, so the load comes first.
 */
#include "framework/frmcliancestro.h"

#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "framework/startuprules.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/controls.h"

#include "language/klngdefi.h"
#include "language/vortel_client.h"

#include <QFontMetrics>
#include <QMetaObject>

#include <memory>
#include <typeinfo>

namespace framework {

using rtl::Variant;
using rtl::VariantArray;

namespace {
// A function-local static is built on first use, so setLanguageService works even when called
// while other static objects are still being initialised.
LanguageService& installedLanguageService() {
    static LanguageService s;
    return s;
}
// The service that answers the language document: the one installed, else
// the translation service's own client when the language subsystem is built.
LanguageService languageService() {
    // An empty std::function tests false, so the lambda below answers until a service is
    // installed. The caller gets a copy, which a later setLanguageService does not change.
    if (const LanguageService& s = installedLanguageService()) return s;
    return [](const QString& url, const Variant& in, Variant& out, QString& error) {
        vortel::TVORTELClientObject client;
        client.setUrl(url);
        return client.Especificacion(in, out, error);
    };
}
const QString kCrLf = QStringLiteral("\r\n");

// The known class is called directly; an object of another class gets the document through its
// property name. Null fails the cast and then the last test, so nothing happens.
void setJsonText(QObject* lang, const QString& json) {
    if (auto* k = qobject_cast<language::TKLngDefi*>(lang)) {
        k->setJsonText(json);
        return;
    }
    if (lang) vcl::setProp(lang, "JsonText", json);
}

void translate(QObject* lang, QObject* target) {
    if (!lang) return;
    if (auto* k = qobject_cast<language::TKLngDefi*>(lang)) {
        k->Translate(target);
        return;
    }
    // A language component of another kind publishes its translation by name.
    if (lang->metaObject()->indexOfMethod("Translate(QObject*)") >= 0)
        QMetaObject::invokeMethod(lang, "Translate", Qt::DirectConnection, Q_ARG(QObject*, target));
}
}  // namespace

void setLanguageService(LanguageService service) { installedLanguageService() = std::move(service); }

// UPPER folds the column and not the parameter, so under a case-sensitive collation the user code
// must arrive in upper case to match.
QString languageOfUserSql() {
    return QStringList{QStringLiteral("SELECT COD_LANG"), QStringLiteral("FROM GN_USUAR"),
                       QStringLiteral("WHERE UPPER(COD_USUA) = :PST_COD_USUA")}
        .join(kCrLf);
}
QString languageOfCompanySql() {
    return QStringList{QStringLiteral("SELECT COD_LANG"), QStringLiteral("FROM GN_EMPRE"),
                       QStringLiteral("WHERE UPPER(COD_EMPR) = :PSM_COD_EMPR")}
        .join(kCrLf);
}
QString languageServiceSql() {
    return QStringList{QStringLiteral("SELECT WES_URLU"), QStringLiteral("FROM GN_WEBSE"),
                       QStringLiteral("WHERE UPPER(TIP_SERV) = :PST_TIP_SERV")}
        .join(kCrLf);
}

TFrmCliAncestro::TFrmCliAncestro(QWidget* parent) : vcl::Form(parent) {
    resize(527, 242);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
}

TFrmCliAncestro::~TFrmCliAncestro() = default;

// Both outputs are emptied before the call, so a caller that reuses its variables cannot take an
// earlier answer or error for this one. The input is a reference: passing one Variant as both
// input and output would empty the input first.
int TFrmCliAncestro::ExecRemoteFunction(data::SDCOMConnection* DCOMConn, const QString& FunctionName,
                                        const Variant& pDataIn, Variant& pDataOut, QString& pStError) {
    pDataOut = Variant();
    pStError.clear();
    return ExecRemoteFunctionTS(DCOMConn, FunctionName, pDataIn, pDataOut, pStError);
}

void TFrmCliAncestro::ExportarConDetalle_Agregar(db::ClientDataSet* aDataSet, const QString& aTitulo,
                                                 std::function<void(QObject*)> aOnBeforeExport) {
    exportList().Add(aDataSet, aTitulo, std::move(aOnBeforeExport));
}

void TFrmCliAncestro::ExportarConDetalle_Eliminar(db::ClientDataSet* aDataSet) { exportList().Extract(aDataSet); }

// The language number is copied out and the data set closed before CargarTraduccion runs, because
// that method puts its own statement in the same data set.
void TFrmCliAncestro::InicLanguage(data::SClientDataSet* cds, const QString& codUsua, const QString& program) {
    if (!cds) return;
    cds->close();
    cds->setCommandText(languageOfUserSql());
    cds->params().paramByName(QStringLiteral("PST_COD_USUA")).setAsString(codUsua);
    cds->open();
    const int language = cds->fieldByName(QStringLiteral("COD_LANG")).asInteger();
    cds->close();
    CargarTraduccion(cds, std::int16_t(language), program);
}

// The report form calls this overload from cmbEmpresaChange, so the document is loaded again
// whenever the company changes.
void TFrmCliAncestro::InicLanguage(data::SClientDataSet* cds, std::int16_t codEmpr, const QString& program) {
    if (!cds) return;
    cds->close();
    cds->setCommandText(languageOfCompanySql());
    cds->params().paramByName(QStringLiteral("PSM_COD_EMPR")).setAsSmallInt(codEmpr);
    cds->open();
    const int language = cds->fieldByName(QStringLiteral("COD_LANG")).asInteger();
    cds->close();
    CargarTraduccion(cds, std::int16_t(language), program);
}

// Requires a data set; both callers have already turned null away. The first address that is not
// blank after trimming is used, and later rows are not read.
void TFrmCliAncestro::CargarTraduccion(data::SClientDataSet* cds, std::int16_t language, const QString& program) {
    cds->close();
    cds->setCommandText(languageServiceSql());
    cds->params().paramByName(QStringLiteral("PST_TIP_SERV")).setAsString(QStringLiteral("EML"));
    cds->open();
    QString url;
    for (cds->first(); !cds->eof(); cds->next()) {
        const QString v = rtl::trim(cds->fieldByName(QStringLiteral("WES_URLU")).asString());
        if (!v.isEmpty()) {
            url = v;
            break;
        }
    }
    cds->close();
    QObject* registryLanguage =
        sharedComponents() ? sharedComponents()->ItemByName(QStringLiteral("KLngDefiOrvane")) : nullptr;
    // No document (a Spanish company, no service, a service that fails): the
    // language components get an empty one and the forms their own texts back.
    QString json;
    // A language of 0 or below, or a missing address, leaves an empty function here: no service is
    // contacted and json stays empty.
    const LanguageService service = language > 0 && !url.isEmpty() ? languageService() : LanguageService{};
    if (service) try {
            Variant in(VariantArray{Variant(language), Variant(program)});
            Variant out(VariantArray{Variant()});
            QString error;
            // A status other than 0, an answer that is not an array and an array without elements
            // all give an empty document.
            if (service(url, in, out, error) == 0)
                json = out.isArray() && out.arrayLength() > 0 ? out.toArray().at(0).toString() : QString();
        } catch (...) {
        }
    // Written even when empty. Otherwise a change from a translated company to one without a
    // document would leave the earlier company's texts in the components.
    setJsonText(registryLanguage, json);
    for (QObject* c : components())
        if (isLanguageComponent(c)) setJsonText(c, json);
}

bool TFrmCliAncestro::isLanguageComponent(const QObject* obj) {
    if (!obj) return false;
    // Exactly the class, not one derived from it (with or without a meta-object of its own).
    return typeid(*obj) == typeid(language::TKLngDefi);
}

// Loads nothing itself: it applies whatever document the last InicLanguage stored.
void TFrmCliAncestro::Traducir(QObject* target) {
    if (sharedComponents()) translate(sharedComponents()->ItemByName(QStringLiteral("KLngDefiOrvane")), target);
    for (QObject* c : components())
        if (isLanguageComponent(c)) translate(c, target);
}

int TFrmCliAncestro::InputOptionSelect(const QString& caption, const QStringList& options, const QString& groupCaption,
                                       int defaultIndex) {
    // The dialog is a child of this form, but the unique_ptr destroys it on return, so repeated
    // calls do not pile up hidden dialogs.
    auto dlg = std::make_unique<vcl::Form>(this);
    dlg->setWindowFlags(Qt::Dialog);
    dlg->setObjectName(QStringLiteral("dlgInputSelect"));
    dlg->setCaption(rtl::trim(caption));
    const QFontMetrics fm(dlg->font());
    // The layout measures texts through the function passed here, so the sizes follow the dialog's
    // real font.
    const InputOptionLayout l = layoutInputOption(caption, options, groupCaption, defaultIndex,
                                                  [&fm](const QString& s) { return fm.horizontalAdvance(s); });
    auto* rdg = new vcl::RadioGroup(dlg.get(), QStringLiteral("rdgTipSele"));
    rdg->setCaption(rtl::trim(groupCaption).isEmpty() ? QStringLiteral("Seleccione una opción") : rtl::trim(groupCaption));
    QStringList items;
    for (const QString& o : options) items << rtl::trim(o);
    rdg->setItems(items);
    rdg->setItemIndex(l.selectedIndex);
    rdg->setGeometry(l.groupLeft, l.groupTop, l.groupWidth, l.groupHeight);
    auto* ok = new vcl::BitBtn(dlg.get(), QStringLiteral("btnOk"));
    ok->setCaption(QStringLiteral("Aceptar"));
    ok->setGeometry(l.okLeft, l.okTop, l.buttonWidth, l.buttonHeight);
    ok->setDefault(true);
    ok->setModalResult(vcl::mrOk);
    ok->setNumGlyphs(2);
    auto* cancel = new vcl::BitBtn(dlg.get(), QStringLiteral("btnCancel"));
    cancel->setCaption(QStringLiteral("Cancelar"));
    cancel->setGeometry(l.okLeft, l.cancelTop, l.buttonWidth, l.buttonHeight);
    cancel->setModalResult(vcl::mrCancel);
    cancel->setCancel(true);
    cancel->setNumGlyphs(2);
    QWidget::setTabOrder(rdg, ok);
    QWidget::setTabOrder(ok, cancel);
    dlg->setMinimumSize(287, 102);
    dlg->resize(l.clientWidth, l.clientHeight);
    // Centred on this form.
    const QPoint centre = mapToGlobal(rect().center());
    // A dialog is a window, so move takes screen coordinates, hence mapToGlobal. A form centre at
    // 800, 500 and a client area of 300 by 200 give 650, 400.
    dlg->move(centre.x() - l.clientWidth / 2, centre.y() - l.clientHeight / 2);
    const vcl::ModalResult r = dlg->ShowModal();
    return r == vcl::mrOk ? rdg->itemIndex() : -1;
}

// The position is relative to the control's own parent, so that is the widget to pass. Widths of
// 100 and 40 give 50 - 20 = 30; a control of 140 in the same parent starts at -20.
void TFrmCliAncestro::CenterControl(QWidget* c, QWidget* parent, bool doVertical) {
    if (!c || !parent) return;
    c->move(parent->width() / 2 - c->width() / 2, doVertical ? parent->height() / 2 - c->height() / 2 : c->y());
}

// Goes depth first and sets each widget explicitly. Enabling only a parent later does not bring
// back children disabled here; the call has to be repeated with true. Child windows are left out
// together with their contents.
void TFrmCliAncestro::PropagateEnable(QWidget* control, bool value, vcl::TColor enabled, vcl::TColor disabled) {
    if (!control) return;
    for (QObject* child : control->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) PropagateEnable(w, value, enabled, disabled);
    control->setEnabled(value);
    const vcl::TColor colour = value ? enabled : disabled;
    if (colour != vcl::clNone && vcl::hasProp(control, "Color")) vcl::setProp(control, "Color", int(colour));
}

void TFrmCliAncestro::PropagateEnable(const std::vector<QWidget*>& controls, bool value, vcl::TColor enabled,
                                      vcl::TColor disabled) {
    for (QWidget* w : controls) PropagateEnable(w, value, enabled, disabled);
}

// The order matters: hiding runs first and may hide the tab of the page about to be chosen, and
// the last step then sets that tab as asked. An index outside 0 to count - 1 skips the selection,
// and the visibility goes to the page that is active.
void TFrmCliAncestro::SetPageControlTab(vcl::PageControl* pc, int pageIndex, bool activeTabVisible, bool hideTabs) {
    if (!pc) return;
    // Qt paints the page control and its children double-buffered already:
    // there is no composited window style to set.
    if (hideTabs)
        for (int i = 0; i < pc->count(); ++i)
            if (vcl::TabSheet* p = pc->page(i); p && p->tabVisible()) p->setTabVisible(false);
    if (pageIndex >= 0 && pageIndex < pc->count()) pc->setActivePage(pc->page(pageIndex));
    if (vcl::TabSheet* active = pc->activePage()) active->setTabVisible(activeTabVisible);
}

}  // namespace framework
