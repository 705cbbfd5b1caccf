/*
 * Builds one HTML document with a heading table and the notes of a query, then renders it to a PDF
 * file or the default printer. The server text leads to a reader, which runs the query and passes
 * each cell to a callback that gathers the rows by column name. Each row then becomes a block of
 * HTML. When the reading fails or finds nothing, the heading is still printed, followed by a
 * sentence saying so.
 */
#include "zorcompanions.h"

#include "common.h"
#include "notes/zornotalector.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

// The HTML escape comes first, or it would escape the inserted br tags too. CR LF is reduced
// before a lone CR, so "a\r\nb" gives one break, not two.
QString escaped(const QString& s) {
    QString e = s.toHtmlEscaped();
    e.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return e.replace(u'\n', QStringLiteral("<br>"));
}

// One note as the notes query gives it: column name (upper case) -> text.
using Fila = std::map<QString, QString>;

// Called by the reader once per cell, with the vector from leerNotas as destino. Rows may arrive
// in any order: the vector grows to the index given, and a skipped row stays an empty map. A
// repeated column name in a row keeps the last value. Names are upper-cased because valor looks
// them up that way.
void celda(void* destino, int fila, int, const char16_t* nombre, const char16_t* valor) {
    auto& filas = *static_cast<std::vector<Fila>*>(destino);
    if (fila < 0) return;
    if (std::size_t(fila) >= filas.size()) filas.resize(std::size_t(fila) + 1);
    filas[std::size_t(fila)][companion::text(nombre).toUpper()] = companion::text(valor);
}

// The reader the server argument names, or null when it names none.
const ZorNotaLector* lectorDe(const QString& server) {
    const QString prefijo = QString::fromLatin1(ZORNOTA_LECTOR_PREFIJO);
    if (!server.startsWith(prefijo)) return nullptr;
    bool ok = false;
    // The rest of the text is the reader's address in hexadecimal. It has meaning only within the
    // process that wrote it, and the reader must stay alive during the call.
    const quintptr dir = server.mid(prefijo.size()).toULongLong(&ok, 16);
    if (!ok || !dir) return nullptr;
    const auto* l = reinterpret_cast<const ZorNotaLector*>(dir);
    return l->version >= 1 && l->abrir ? l : nullptr;
}

// The notes of the query, or nullopt when they cannot be read.
std::optional<std::vector<Fila>> leerNotas(const QString& server, const QString& sql) {
    const ZorNotaLector* l = lectorDe(server);
    if (!l || sql.trimmed().isEmpty()) return std::nullopt;
    std::vector<Fila> filas;
    // A nonzero result discards the rows already gathered. A successful query without rows returns
    // an empty vector, which documentoHtml reports differently from nullopt.
    if (l->abrir(l->contexto, reinterpret_cast<const char16_t*>(sql.utf16()), &celda, &filas) != 0) return std::nullopt;
    return filas;
}

// A missing column and a blank one both give an empty text, so callers need no separate check. The
// column must be passed in upper case.
QString valor(const Fila& f, const char* columna) {
    const auto it = f.find(QString::fromLatin1(columna));
    return it == f.end() ? QString() : it->second.trimmed();
}

QString prioridad(const QString& codigo) {
    if (codigo == QStringLiteral("0")) return QStringLiteral("Alta");
    if (codigo == QStringLiteral("1")) return QStringLiteral("Media");
    if (codigo == QStringLiteral("2")) return QStringLiteral("Baja");
    // An unknown code is printed as it stands; an empty one makes the caller leave the row out.
    return codigo;
}

QString notaHtml(const Fila& f) {
    QString html = QStringLiteral("<h3>%1</h3><table cellpadding='2'>").arg(escaped(valor(f, "TEM_NOTA")));
    const auto row = [&html](const QString& label, const QString& value) {
        // A field without a value gets no row, unlike the heading rows of documentoHtml.
        if (value.isEmpty()) return;
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(label.toHtmlEscaped(), escaped(value));
    };
    row(QStringLiteral("Nota:"), valor(f, "RMT_NOTA"));
    row(QStringLiteral("Autor:"), valor(f, "USU_NOTA"));
    row(QStringLiteral("Fecha Nota:"), valor(f, "FEC_NOTA"));
    if (valor(f, "ALE_NOTA") == QStringLiteral("S")) {
        row(QStringLiteral("Alerta:"), QStringLiteral("Sí"));
        row(QStringLiteral("Fecha Alerta:"), valor(f, "FEC_ALER"));
        row(QStringLiteral("Prioridad:"), prioridad(valor(f, "PRI_ALER")));
        // Anything but "S", even a missing value, prints as "No", so an alert shows this row in
        // every case.
        row(QStringLiteral("Cumplió Alerta:"), valor(f, "CUM_ALER") == QStringLiteral("S") ? QStringLiteral("Sí")
                                                                                           : QStringLiteral("No"));
    }
    html += QStringLiteral("</table>");
    static const char* const lineas[5] = {"DES_NOT1", "DES_NOT2", "DES_NOT3", "DES_NOT4", "DES_NOT5"};
    QString cuerpo;
    for (int i = 0; i < 5; ++i) {
        const QString t = valor(f, lineas[i]);
        // The number is the column's position, not a running count: with only DES_NOT1 and
        // DES_NOT3 filled, the lines read 1 and 3. The note's text is substituted last, so a "%1"
        // inside it is not taken for a placeholder.
        if (!t.isEmpty()) cuerpo += QStringLiteral("%1: %2<br>").arg(i + 1).arg(escaped(t));
    }
    if (!cuerpo.isEmpty()) html += QStringLiteral("<p>%1</p>").arg(cuerpo);
    const QString texto = valor(f, "LIT_NOTA");
    if (!texto.isEmpty()) html += QStringLiteral("<p><b>Texto:</b><br>%1</p>").arg(escaped(texto));
    return html + QStringLiteral("<hr>");
}

QString documentoHtml(const QString& server, const QString& user, const QString& form, const QString& field,
                      const QString& content, const QString& sql) {
    QString html = QStringLiteral("<h2>Notas</h2><table cellpadding='3'>");
    const auto row = [&html](const char* label, const QString& value) {
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(QString::fromUtf8(label), escaped(value));
    };
    row("Usuario:", user);
    row("Forma:", form);
    // The value is shown only together with its field name; content without a field is dropped.
    if (!field.isEmpty()) {
        row("Campo:", field);
        row("Valor:", content);
    }
    html += QStringLiteral("</table><hr>");
    const auto notas = leerNotas(server, sql);
    if (!notas) return html + QStringLiteral("<p>No fue posible leer las notas.</p>");
    if (notas->empty()) return html + QStringLiteral("<p>No hay notas.</p>");
    for (const Fila& f : *notas) html += notaHtml(f);
    return html;
}

}  // namespace

extern "C" {

void PImprimirNota(uintptr_t, const char16_t* server, const char16_t* user, const char16_t* formName,
                   const char16_t* fieldName, const char16_t* fieldContent, const char16_t* aliasName,
                   const char16_t* notesSql) {
    try {
        // Laying out text needs the fonts of a QGuiApplication, so a console program gets a
        // message on standard error instead.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            std::fputs("ZorNota: no hay una aplicación gráfica para imprimir la nota.\n", stderr);
            return;
        }
        QTextDocument doc;
        // The alias names the notes for the caller; the notes themselves come
        // through the reader that the server argument names.
        (void)aliasName;
        doc.setHtml(documentoHtml(companion::text(server), companion::text(user), companion::text(formName),
                                  companion::text(fieldName), companion::text(fieldContent), companion::text(notesSql)));
        doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Notas"));

        // Read on each call, so a change of the variable applies to the next note. A set path
        // takes precedence over the printer.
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
