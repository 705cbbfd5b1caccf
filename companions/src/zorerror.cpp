/*
 * Turns an error's kind, class name and message into one modal message box. A hook, once set,
 * takes the call over before any text is composed. Without a QApplication the composed text goes
 * to standard error instead. The hook and its context are process-wide state that ZorErrorSetHook
 * replaces together.
 */
#include "zorcompanions.h"

#include "common.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdio>

namespace {

ZorErrorHook gHook = nullptr;
void* gContext = nullptr;

QString kindText(const QString& kind) {
    if (kind == u"R") return QStringLiteral("Recursos insuficientes");
    if (kind == u"D") return QStringLiteral("Error de base de datos");
    if (kind == u"C") return QStringLiteral("Error de conversión");
    if (kind == u"G") return QStringLiteral("Error sin objeto de error");
    return QStringLiteral("Error");
}

}  // namespace

extern "C" {

void ZorErrorSetHook(ZorErrorHook hook, void* context) {
    gHook = hook;
    gContext = context;
}

void PGnMostrarError(uintptr_t window, const char16_t* title, const char16_t* kind, const char16_t* errorClass,
                     const char16_t* errorMessage, int32_t flag) {
    // Callers come in through C linkage, so an exception must not leave this function; the handler
    // at the end swallows it.
    try {
        if (gHook) {
            // Null texts become empty literals here, so a hook can read every text without a null
            // check.
            const ZorErrorInfo info{window, title ? title : u"", kind ? kind : u"", errorClass ? errorClass : u"",
                                    errorMessage ? errorMessage : u"", flag};
            gHook(&info, gContext);
            return;
        }
        const QString k = companion::text(kind);
        const QString cls = companion::text(errorClass);
        QString caption = companion::text(title);
        if (caption.isEmpty()) caption = QStringLiteral("Orvane");
        // Kind "D", class "EAbc" and message "x" give "Error de base de datos (EAbc):", a blank
        // line and "x".
        QString body = kindText(k);
        if (!cls.isEmpty()) body += QStringLiteral(" (%1)").arg(cls);
        const QString message = companion::text(errorMessage);
        if (!message.isEmpty()) body += QStringLiteral(":\n\n") + message;

        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), body.toLocal8Bit().constData());
            return;
        }
        // QWidget::find knows only this process's widgets; an id from elsewhere gives null and the
        // box opens without a parent.
        QWidget* parent = window ? QWidget::find(WId(window)) : nullptr;
        QMessageBox box(k == u"G" ? QMessageBox::Warning : QMessageBox::Critical, caption, body, QMessageBox::Ok,
                        parent ? parent->window() : nullptr);
        box.setObjectName(QStringLiteral("ZorErrorDialog"));
        box.exec();
    } catch (...) {
    }
}

}  // extern "C"
