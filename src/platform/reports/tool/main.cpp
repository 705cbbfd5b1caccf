// zorreport: renders a layout with a JSON data file, to look at a layout
// without the whole program.
//   zorreport LAYOUT.xml [--data DATA.json] [--var NAME=VALUE]...
//             [--pdf OUT.pdf] [--png OUT.png] [--dpi N] [--xlsx OUT.xlsx] [--xml OUT.xml] [--preview] [--preview-grab OUT.png]
//             [--save OUT.zrp]
//   zorreport SAVED.zrp [--preview] [--pdf ...] ...   a prepared report saved earlier, without its data
#include "platform/reports/output.h"
#include "platform/reports/prepared_io.h"
#include "platform/reports/preview.h"
#include "platform/reports/report.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <map>

// Reads the arguments, then either reopens a saved report or prepares one from a layout and its
// data. The exit code is 0 on success, 1 when an rtl::Exception is caught or the preview picture
// cannot be saved, and 2 for wrong usage.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    auto usage = [&] {
        err << "uso: zorreport LAYOUT.xml [--data DATOS.json] [--var NOMBRE=VALOR]... [--pdf A.pdf] [--png A.png] [--dpi N] "
               "[--xlsx A.xlsx] [--xml A.xml] [--preview] [--preview-grab A.png] [--save A.zrp]\n"
               "       zorreport GUARDADO.zrp [--preview] [--pdf A.pdf] [--png A.png] [--xlsx A.xlsx] [--xml A.xml]\n";
        return 2;
    };
    if (args.isEmpty()) return usage();
    QString layout, data, pdf, png, xlsx, xml, previewGrab, save;
    double dpi = 96;
    bool preview = false;
    std::map<QString, QString> vars;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // Moves the loop index past the value, so that it is not read as an argument of its own.
        // At the end of the list it gives an empty text, which counts as the option not being
        // given; for --dpi it becomes 0 and ends in the usage text.
        auto next = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == "--data") data = next();
        else if (a == "--pdf")
            pdf = next();
        else if (a == "--png")
            png = next();
        else if (a == "--xlsx")
            xlsx = next();
        else if (a == "--xml")
            xml = next();
        else if (a == "--dpi")
            dpi = next().toDouble();
        else if (a == "--preview")
            preview = true;
        else if (a == "--preview-grab")
            previewGrab = next();
        else if (a == "--save")
            save = next();
        else if (a == "--var") {
            QString v = next();
            int eq = v.indexOf('=');
            // Only the first equals sign splits, so A=b=c sets A to "b=c". A missing sign or an
            // empty name is refused, while an empty value is allowed.
            if (eq <= 0) return usage();
            vars[v.left(eq)] = v.mid(eq + 1);
        } else if (a.startsWith("--"))
            return usage();
        else if (layout.isEmpty())
            layout = a;
        else
            return usage();
    }
    if (layout.isEmpty() || dpi <= 0) return usage();
    try {
        // On this path --data, --var, --save and --preview-grab have no effect.
        if (layout.endsWith(QStringLiteral(".zrp"), Qt::CaseInsensitive)) {
            // A prepared report: its pages as saved, no layout, data or server.
            reports::PreparedReport prepared = reports::loadPrepared(layout);
            // The preview takes over the pages by move, so no export can follow it and the program
            // ends when the window closes.
            if (preview) {
                reports::PreviewWindow window(std::move(prepared));
                window.exec();
                return 0;
            }
            if (!pdf.isEmpty()) reports::exportPdf(prepared, pdf);
            if (!png.isEmpty()) reports::exportPng(prepared, png, dpi);
            if (!xlsx.isEmpty()) reports::exportXlsx(prepared, xlsx);
            if (!xml.isEmpty()) reports::exportXmlSpreadsheet(prepared, xml);
            QTextStream(stdout) << prepared.pageCount() << (prepared.pageCount() == 1 ? " página\n" : " páginas\n");
            return 0;
        }
        auto report = reports::Report::load(layout);
        // Declared outside the condition because the report gets plain pointers to these data
        // sets, which must live until its pages are laid out.
        reports::JsonDataFile file;
        if (!data.isEmpty()) file = reports::JsonDataFile::load(data);
        for (auto& [name, ds] : file.dataSets) report->setDataSet(name, ds.get());
        // emplace leaves an existing entry alone, so a value given with --var wins over one of the
        // same name in the data file.
        for (auto& [name, value] : file.variables) vars.emplace(name, value);
        // Names are matched without regard to case; one that is not found leaves the declared
        // value in place. The map is captured by reference and has to outlive the report's use of
        // the handler.
        report->OnGetValue = [&](const QString& name, rtl::Variant& value) {
            for (auto& [n, v] : vars)
                if (n.compare(name, Qt::CaseInsensitive) == 0) value = v;
        };
        // Handled before prepare() because the preview is given the report itself, not finished
        // pages.
        if (preview) {
            reports::showPreview(*report);
            return 0;
        }
        reports::PreparedReport prepared = report->prepare();
        if (!previewGrab.isEmpty()) {
            // The preview as a user sees it, saved as a picture.
            reports::PreviewWindow window(prepared);
            window.resize(1000, 760);
            window.show();
            // Lets the pending layout and paint events run before the window is grabbed. This
            // branch returns without writing any of the other outputs.
            QCoreApplication::processEvents();
            if (!window.grab().save(previewGrab)) {
                err << "No se pudo guardar " << previewGrab << "\n";
                return 1;
            }
            return 0;
        }
        if (!pdf.isEmpty()) reports::exportPdf(prepared, pdf);
        if (!png.isEmpty()) reports::exportPng(prepared, png, dpi);
        if (!xlsx.isEmpty()) reports::exportXlsx(prepared, xlsx);
        if (!xml.isEmpty()) reports::exportXmlSpreadsheet(prepared, xml);
        if (!save.isEmpty()) reports::savePrepared(prepared, save);
        QTextStream(stdout) << prepared.pageCount() << (prepared.pageCount() == 1 ? " página\n" : " páginas\n");
    } catch (const rtl::Exception& e) {
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}
