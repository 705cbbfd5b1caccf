/*
 * Holds a plug-in's form inside a central area and passes that area's size to the plug-in. embed
 * must come after the plug-in has returned a window id; from then on an event filter on the area
 * drives forwardSize. Closing, destruction and outside callers all go through unloadPlugin, whose
 * flag also stops further size calls.
 */
#include "hostwindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QVBoxLayout>

namespace zorhost {

HostWindow::HostWindow(PluginEntryPoints plugin) : plugin_(plugin), area_(new QWidget(this)) {
    setObjectName(QStringLiteral("ZorHost"));
    setWindowTitle(QStringLiteral("Orvane HCM"));
    area_->setObjectName(QStringLiteral("AreaPrograma"));
    auto* layout = new QVBoxLayout(area_);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(area_);
    area_->installEventFilter(this);
    resize(1024, 720);
}

HostWindow::~HostWindow() { unloadPlugin(); }

bool HostWindow::embed(std::uint32_t windowId) {
    QWidget* form = QWidget::find(WId(windowId));
    if (!form) return false;
    form_ = form;
    // Reparenting hides a widget, hence the show() below.
    form->setParent(area_, Qt::Widget);
    area_->layout()->addWidget(form);
    form->show();
    setWindowTitle(QStringLiteral("Orvane HCM - %1").arg(form->windowTitle()));
    // Resizes that came before form_ was set were dropped, so the current size is sent once here.
    forwardSize();
    return true;
}

void HostWindow::unloadPlugin() {
    if (unloaded_ || !plugin_.unload) return;
    // Set before the call, so a close or resize raised while the plug-in unloads does not enter it
    // again.
    unloaded_ = true;
    plugin_.unload();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    unloadPlugin();
    event->accept();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) forwardSize();
    return QMainWindow::eventFilter(watched, event);
}

void HostWindow::forwardSize() {
    // The plug-in keeps 18 pixels of height and 2 of width for the frame.
    if (!unloaded_ && form_ && plugin_.resize) plugin_.resize(area_->height(), area_->width());
}

}  // namespace zorhost
