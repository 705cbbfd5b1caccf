#include "host/plugin.h"

#include "host/defaultobjects.h"
#include "platform/os/qtprocess.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>

namespace host {

namespace {

ObjectFactory defaultFactory(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::DtmDulvar: return [] { return std::unique_ptr<QObject>(new DefaultDtmDulvar); };
        case ObjectKind::DtmReporte: return [] { return std::unique_ptr<QObject>(new DefaultDtmReporte); };
        case ObjectKind::FrmDulvar: return [] { return std::unique_ptr<QObject>(new DefaultFrmDulvar); };
        case ObjectKind::Captura: return [] { return std::unique_ptr<QObject>(new DefaultCaptura); };
    }
    return {};
}

// The library's one owner of its state. The exported C entry points carry no
// context, so they find the loaded plug-in through this object: the factories
// registered by the linked classes, the objects of the current load, the
// termination probe and the message hook, the Qt application the library
// created for a host that is not a Qt program, and the library's application
// object. It lives until the library leaves the process.
struct LibraryLifetime {
    std::array<ObjectFactory, 4> factories;
    QPointer<QObject> dtmDulvar;
    QPointer<QObject> dtmReporte;
    QPointer<QWidget> frmDulvar;
    QPointer<QDialog> captura;
    TerminationProbe terminationProbe;
    MessageHook messageHook;
    // The command line of the library's own application (Qt keeps referring to it).
    int argc = 1;
    char name[8] = "CDulvar";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> ownApplication;
    QPointer<PluginApplication> application;

    ~LibraryLifetime() {
        // Widgets can only be destroyed while a Qt application exists; when
        // the host has already destroyed its own, the process is ending and
        // what is left goes with it.
        if (QCoreApplication::instance()) delete application.data();
        // The library's own application is not destroyed here: this runs among
        // the process's exit handlers, after the globals Qt created once the
        // application existed (the fallback pointing device of a platform
        // without input devices, for one) are gone, and its destructor would
        // use them. It goes with the process.
        (void)ownApplication.release();
    }
};

LibraryLifetime& lifetime() {
    static LibraryLifetime l;
    return l;
}

std::unique_ptr<QObject> create(ObjectKind kind) {
    const ObjectFactory& f = lifetime().factories[std::size_t(kind)];
    std::unique_ptr<QObject> object = f ? f() : defaultFactory(kind)();
    if (!object)
        throw rtl::Exception(QStringLiteral("No fue posible crear %1.").arg(QString::fromLatin1(objectKindName(kind))));
    if (object->objectName().isEmpty()) object->setObjectName(QString::fromLatin1(objectKindName(kind)));
    return object;
}

template <class T>
T* takeAs(std::unique_ptr<QObject>& object, ObjectKind kind, const char* what) {
    T* typed = qobject_cast<T*>(object.get());
    if (!typed)
        throw rtl::Exception(QStringLiteral("%1 no es %2.")
                                 .arg(QString::fromLatin1(objectKindName(kind)), QString::fromUtf8(what)));
    object.release();
    return typed;
}

}  // namespace

const char* objectKindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::DtmDulvar: return "DtmDulvar";
        case ObjectKind::DtmReporte: return "DtmReporte";
        case ObjectKind::FrmDulvar: return "FrmDulvar";
        case ObjectKind::Captura: return "Captura";
    }
    return "";
}

void setObjectFactory(ObjectKind kind, ObjectFactory factory) { lifetime().factories[std::size_t(kind)] = std::move(factory); }
void resetObjectFactory(ObjectKind kind) { lifetime().factories[std::size_t(kind)] = nullptr; }

QObject* DtmDulvar() { return lifetime().dtmDulvar.data(); }
QObject* DtmReporte() { return lifetime().dtmReporte.data(); }
QWidget* FrmDulvar() { return lifetime().frmDulvar.data(); }
QDialog* Captura() { return lifetime().captura.data(); }

// --- application object ---

PluginApplication::PluginApplication() {
    setObjectName(QStringLiteral("CDulvarApplication"));
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty("CDulvarApplication", QVariant::fromValue<QObject*>(this));
}

PluginApplication::~PluginApplication() {
    if (QCoreApplication* app = QCoreApplication::instance())
        if (app->property("CDulvarApplication").value<QObject*>() == this)
            app->setProperty("CDulvarApplication", QVariant());
    // Whatever is still owned goes in the unload order: the form first, then
    // the rest newest first.
    if (lifetime().frmDulvar) delete lifetime().frmDulvar.data();
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it)
        if (*it) delete it->data();
}

PluginApplication& PluginApplication::instance() {
    LibraryLifetime& l = lifetime();
    if (!l.application) l.application = new PluginApplication;
    return *l.application;
}

void PluginApplication::own(QObject* object) {
    owned_.erase(std::remove_if(owned_.begin(), owned_.end(), [](const QPointer<QObject>& p) { return p.isNull(); }),
                 owned_.end());
    owned_.emplace_back(object);
}

QStringList PluginApplication::componentNames() const {
    QStringList names;
    for (const auto& p : owned_)
        if (p) names << p->objectName();
    return names;
}

int PluginApplication::componentCount() const {
    return int(std::count_if(owned_.begin(), owned_.end(), [](const QPointer<QObject>& p) { return !p.isNull(); }));
}

QObject* PluginApplication::component(int index) const {
    int i = 0;
    for (const auto& p : owned_)
        if (p && i++ == index) return p.data();
    return nullptr;
}

// --- messages ---

void setMessageHook(MessageHook hook) { lifetime().messageHook = std::move(hook); }

void showError(const QString& text) {
    const QString title = QString::fromUtf16(kTituloPrograma);
    try {
        if (const MessageHook& hook = lifetime().messageHook) {
            hook(title, text);
        } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QMessageBox::critical(nullptr, title, text);
        } else {
            std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        }
    } catch (...) {
        // Nothing more can be done; the caller returns normally.
    }
}

void reportCurrentException() noexcept {
    try {
        throw;
    } catch (const rtl::EAbort&) {
        // A silent abort shows nothing.
    } catch (const rtl::Exception& e) {
        showError(e.message());
    } catch (const std::bad_alloc&) {
        showError(QStringLiteral("Memoria insuficiente."));
    } catch (const std::exception& e) {
        showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showError(QStringLiteral("Error desconocido en la librería CDulvar."));
    }
}

// --- load and unload ---

void setTerminationProbe(TerminationProbe probe) { lifetime().terminationProbe = std::move(probe); }

void ensureApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        os::prepareQtProcess();
        LibraryLifetime& l = lifetime();
        l.ownApplication = std::make_unique<QApplication>(l.argc, l.argv);
        return;
    }
    if (!qobject_cast<QApplication*>(app))
        throw rtl::Exception(QStringLiteral(
            "La aplicación anfitriona no permite mostrar ventanas: "
            "se requiere una aplicación Qt Widgets."));
}

std::uint32_t createObjects() {
    ensureApplication();
    PluginApplication& app = PluginApplication::instance();
    // A second load without an unload replaces the objects of the first.
    if (lifetime().frmDulvar || lifetime().captura || lifetime().dtmReporte || lifetime().dtmDulvar) destroyObjects();

    const TerminationProbe& probe = lifetime().terminationProbe;
    if (probe.reset) probe.reset();
    try {
        std::unique_ptr<QObject> o = create(ObjectKind::DtmDulvar);
        lifetime().dtmDulvar = o.get();
        app.own(o.release());

        o = create(ObjectKind::DtmReporte);
        lifetime().dtmReporte = o.get();
        app.own(o.release());

        o = create(ObjectKind::FrmDulvar);
        QWidget* form = takeAs<QWidget>(o, ObjectKind::FrmDulvar, "una ventana");
        lifetime().frmDulvar = form;
        app.own(form);
        // The parameter form is visible from creation: showing it runs its
        // start-up before the load returns.
        if (!form->isVisible()) form->show();
        // The start-up refused to go on: its message is shown already, and
        // the host must embed nothing.
        if (probe.requested && probe.requested())
            throw rtl::EAbort(QStringLiteral("El programa terminó al iniciar."));

        o = create(ObjectKind::Captura);
        QDialog* captura = takeAs<QDialog>(o, ObjectKind::Captura, "un diálogo");
        lifetime().captura = captura;
        app.own(captura);

        if (!lifetime().frmDulvar)
            throw rtl::Exception(QStringLiteral("La ventana FrmDulvar se cerró durante la carga."));
        const WId id = lifetime().frmDulvar->winId();
        if (id == 0 || (quint64(id) >> 32) != 0)
            throw rtl::Exception(
                QStringLiteral("El identificador de la ventana FrmDulvar no cabe en 32 bits (%1).").arg(quint64(id)));
        return static_cast<std::uint32_t>(id);
    } catch (...) {
        destroyObjects();
        throw;
    }
}

void destroyObjects() {
    if (QWidget* form = lifetime().frmDulvar.data()) {
        form->close();
        delete lifetime().frmDulvar.data();  // close() may already have destroyed it
    }
    delete lifetime().captura.data();
    delete lifetime().dtmReporte.data();
    delete lifetime().dtmDulvar.data();
}

// --- resize ---

int maxHeightFor(std::int32_t alto) {
    return int(std::clamp<std::int64_t>(std::int64_t(alto) - 18, 0, QWIDGETSIZE_MAX));
}

int maxWidthFor(std::int32_t ancho) {
    return int(std::clamp<std::int64_t>(std::int64_t(ancho) - 2, 0, QWIDGETSIZE_MAX));
}

void cambiarAltura(std::int32_t alto) {
    if (QWidget* form = lifetime().frmDulvar.data()) form->setMaximumHeight(maxHeightFor(alto));
}

void cambiarTamano(std::int32_t alto, std::int32_t ancho) {
    if (QWidget* form = lifetime().frmDulvar.data()) {
        form->setMaximumHeight(maxHeightFor(alto));
        form->setMaximumWidth(maxWidthFor(ancho));
    }
}

void cambiarTamano(const QString& alto, const QString& ancho) {
    const std::int32_t a = rtl::strToInt(alto);
    const std::int32_t b = rtl::strToInt(ancho);
    cambiarTamano(a, b);
}

}  // namespace host
