#include "zorcompanions.h"

#include "common.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

#include <cstdio>

namespace {

QString escaped(const QString& s) { return s.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")); }

QString noteHtml(const QString& server, const QString& user, const QString& form, const QString& field,
                 const QString& content, const QString& alias, const QString& sql) {
    QString html = QStringLiteral("<h2>Nota</h2><table cellpadding='3'>");
    const auto row = [&html](const char* label, const QString& value) {
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(QString::fromUtf8(label), escaped(value));
    };
    row("Usuario:", user);
    row("Forma:", form);
    row("Campo:", field);
    row("Valor:", content);
    row("Notas:", alias);
    row("Servidor:", server);
    html += QStringLiteral("</table><p><b>Consulta:</b></p><pre>%1</pre>").arg(sql.toHtmlEscaped());
    return html;
}

}  // namespace

extern "C" {

void PImprimirNota(uintptr_t, const char16_t* server, const char16_t* user, const char16_t* formName,
                   const char16_t* fieldName, const char16_t* fieldContent, const char16_t* aliasName,
                   const char16_t* notesSql) {
    try {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            std::fputs("ZorNota: no hay una aplicación gráfica para imprimir la nota.\n", stderr);
            return;
        }
        QTextDocument doc;
        doc.setHtml(noteHtml(companion::text(server), companion::text(user), companion::text(formName),
                             companion::text(fieldName), companion::text(fieldContent), companion::text(aliasName),
                             companion::text(notesSql)));
        doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Nota"));

        const QByteArray pdf = qgetenv("ZOR_NOTA_PDF");
        if (!pdf.isEmpty()) {
            QPdfWriter writer(QString::fromLocal8Bit(pdf));
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setTitle(QStringLiteral("Nota"));
            writer.setCreator(QStringLiteral("ZorNota"));
            doc.print(&writer);
            return;
        }
        if (QPrinterInfo::defaultPrinter().isNull()) return;
        QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("Nota"));
        doc.print(&printer);
    } catch (...) {
    }
}

}  // extern "C"
