#pragma once
// The plug-in's life inside the host: the library's application object, the
// four objects of the load, the factories that create them, the resize
// arithmetic and the message box through which the entry points report errors.
//
// Plugging in the real classes. The load creates its four objects through the
// factories below; until a factory is registered the thin default classes of
// src/host/defaultobjects.h serve. A later subsystem registers its class once,
// before the first load, for example from a static registrar in its library:
//
//     static const host::FactoryRegistrar reg(host::ObjectKind::FrmDulvar,
//         [] { return std::unique_ptr<QObject>(new report::TFrmDulvar); });
//
// A registrar in a static library only runs if its object file is linked: link
// such a library into CDulvar as an OBJECT library or with
// $<LINK_LIBRARY:WHOLE_ARCHIVE,...>. The exports never change for it.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace host {

inline constexpr char16_t kTituloPrograma[] = u"Reporte Descuentos Nómina Terceros";

enum class ObjectKind { DtmDulvar,
                        DtmReporte,
                        FrmDulvar,
                        Captura };
const char* objectKindName(ObjectKind kind);

// Creates one object of the load. FrmDulvar must be a QWidget and Captura a
// QDialog; the load refuses anything else with an error. A factory may throw.
using ObjectFactory = std::function<std::unique_ptr<QObject>()>;

void setObjectFactory(ObjectKind kind, ObjectFactory factory);
// Back to the thin default class.
void resetObjectFactory(ObjectKind kind);

struct FactoryRegistrar {
    FactoryRegistrar(ObjectKind kind, ObjectFactory factory) { setObjectFactory(kind, std::move(factory)); }
};

// The four process-wide references of the load. They follow the objects'
// lives: each becomes null when its object is destroyed.
QObject* DtmDulvar();
QObject* DtmReporte();
QWidget* FrmDulvar();
QDialog* Captura();

// The library's application object: owns the four objects of the load, in
// creation order. The Qt application's property "CDulvarApplication" points to
// it, so a host that shares the Qt application can inspect it.
class PluginApplication : public QObject {
    Q_OBJECT
public:
    static PluginApplication& instance();
    ~PluginApplication() override;

    // Takes ownership; the object is destroyed by destroyOwned() or with the
    // application object.
    void own(QObject* object);
    // Object names of the owned objects that are alive, in creation order.
    Q_INVOKABLE QStringList componentNames() const;
    Q_INVOKABLE int componentCount() const;
    Q_INVOKABLE QObject* component(int index) const;

private:
    PluginApplication();
    std::vector<QPointer<QObject>> owned_;
};

// Message box of the entry points. With a hook set (tests, or a host that shows
// errors its own way) the hook receives the title and text instead of a box.
using MessageHook = std::function<void(const QString& title, const QString& text)>;
void setMessageHook(MessageHook hook);
void showError(const QString& text);

// Runs body; any exception is shown through showError and fallback returned.
template <class R, class F>
R guarded(R fallback, F&& body) noexcept;
template <class F>
void guarded(F&& body) noexcept;

// Termination requests of the program. The form's start-up may ask the
// program to end (a user without permission, a failed start-up): the load then
// destroys what it created and answers 0. The component layer's application
// object holds the request; the framework's registrar installs the probe that
// reads it. `reset` runs when a load starts, `requested` after the form was
// shown. Without a probe nothing ever asks.
struct TerminationProbe {
    std::function<void()> reset;
    std::function<bool()> requested;
};
void setTerminationProbe(TerminationProbe probe);

// Makes sure a QApplication exists: a host that is not a Qt program gets one,
// kept for the life of the library. Raises when the process runs a Qt
// application without widgets.
void ensureApplication();

// The load after the host strings are stored: creates the four objects in
// order and answers the form's native window id truncated to 32 bits. A
// failure destroys what it had created and raises; so does a termination
// requested while the form was shown (rtl::EAbort: its message was shown).
std::uint32_t createObjects();
// The unload: closes and destroys FrmDulvar, then Captura, DtmReporte and
// DtmDulvar, each only if it exists.
void destroyObjects();

// Resize arithmetic, clamped to the sizes a window can take.
int maxHeightFor(std::int32_t alto);
int maxWidthFor(std::int32_t ancho);
void cambiarAltura(std::int32_t alto);
void cambiarTamano(std::int32_t alto, std::int32_t ancho);
// Converts both texts with the standard decimal conversion (EConvertError on a
// text that is not an integer, and then nothing is resized).
void cambiarTamano(const QString& alto, const QString& ancho);

// --- implementation of the guards ---
void reportCurrentException() noexcept;

template <class R, class F>
R guarded(R fallback, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        reportCurrentException();
        return fallback;
    }
}

template <class F>
void guarded(F&& body) noexcept {
    try {
        body();
    } catch (...) {
        reportCurrentException();
    }
}

}  // namespace host
