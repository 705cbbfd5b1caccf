#pragma once
// The menu's window: embeds the plug-in's parameter form, forwards resizes and
// unloads the plug-in when it closes.
#include "host/cdulvar.h"

#include <QMainWindow>
#include <QPointer>

namespace zorhost {

struct PluginEntryPoints {
    ZorLoadDllWFn load = nullptr;
    ZorUnLoadDllFn unload = nullptr;
    CambiarTamanoFn resize = nullptr;
};

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(PluginEntryPoints plugin);
    ~HostWindow() override;

    // Reparents the window with the given native id into the central area.
    bool embed(std::uint32_t windowId);
    // The embedded form (its native id may change with the reparenting).
    QWidget* form() const { return form_; }
    // Calls the unload once.
    void unloadPlugin();
    bool unloaded() const { return unloaded_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forwardSize();

    PluginEntryPoints plugin_;
    QWidget* area_;
    QPointer<QWidget> form_;
    bool unloaded_ = false;
};

}  // namespace zorhost
