// The preview of a long report: N rows (default 200,000, about as many pages
// as the full-year employees-by-third-party report of the size-100 demo) of
// the two-group layout with the real page header, the demo company's logo
// and "Página N de M". Measures, from the moment the preview is asked for:
// the first page painted in the window, and the whole preparation ending
// (the page counter showing the count), against preparing every page first
// as a preview without progressive preparation would.
//   preview_bench [rows]
// Goal: the first page painted at most 0.5 s after the preview is asked for.
// Exits 1 when it is missed or the pages differ from a whole preparation.
#include "generator.h"
#include "platform/reports/preview.h"
#include "platform/reports/report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace reports;

namespace {

// The process's resident memory now and at its highest, in MB.
std::pair<double, double> residentMb() {
    double now = 0, peak = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "VmRSS:", 6) == 0) now = std::atof(line + 6) / 1024.0;
            if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::atof(line + 6) / 1024.0;
        }
        std::fclose(f);
    }
    return {now, peak};
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    auto report = Report::load(ZOR_REPORTS_BENCH_LAYOUT);
    TableDataSource ds({{"COD_TERN", FieldType::String},
                        {"NOM_TERN", FieldType::String},
                        {"COD_TERC", FieldType::Integer},
                        {"TIP_TERC", FieldType::String},
                        {"NOM_TERC", FieldType::String},
                        {"NOM_EMPL", FieldType::String},
                        {"VAL_TRAN", FieldType::Currency}});
    for (int i = 0; i < n; ++i)
        ds.appendRow({rtl::Variant(QString::number(i / 500)), rtl::Variant(QStringLiteral("CATEGORÍA %1").arg(i / 500)),
                      rtl::Variant(std::int64_t(800000000 + i / 20)), rtl::Variant("N"), rtl::Variant(QStringLiteral("Tercero %1").arg(i / 20)),
                      rtl::Variant(QStringLiteral("Empleado %1").arg(i)), rtl::Variant(rtl::Currency::fromDouble(1000.25 + i))});
    const QString empresa = QStringLiteral("INSTITUTO DISTRITAL DE GESTIÓN PÚBLICA");
    TableDataSource emp({{"NOM_EMPR", FieldType::String}, {"NIT_EMPR", FieldType::Float}, {"BMP_REPO", FieldType::Blob}});
    emp.appendRow({rtl::Variant(empresa), rtl::Variant(899999061.0), rtl::Variant(zor::demo::companyLogoPng(QStringLiteral("IDGP"), empresa, 0x1f4e79))});
    report->setDataSet("frxDBDtsDulvar", &ds);
    report->setDataSet("frxDBDtsEmpresa", &emp);
    report->setDataSet("frxDBDtsIMPEmpresa", &emp);
    std::printf("rows %d; load: ", n);
    std::fflush(stdout);
    std::system("uptime");

    // Every page first, then the window (what the preview did before).
    const auto before = residentMb();
    QElapsedTimer t;
    t.start();
    const PreparedReport whole = report->prepare();
    const double wholeSeconds = t.nsecsElapsed() / 1e9;
    const auto after = residentMb();
    std::printf("resident with the rows %.1f MB; after preparing every page %.1f MB (highest %.1f MB), %zu of %d pages spooled\n",
                before.first, after.first, after.second, whole.pages.spooledPages(), whole.pageCount());

    t.restart();
    PreviewWindow w(std::make_unique<Preparation>(*report));
    w.show();
    auto* area = w.findChild<QScrollArea*>();
    if (!area || !area->widget()) {
        std::printf("the preview has no page view\n");
        return 2;
    }
    area->widget()->repaint();
    const double firstPage = t.nsecsElapsed() / 1e9;
    const int shownAtFirst = w.pageCount();

    QEventLoop loop;
    QObject::connect(&w, &PreviewWindow::preparationFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (w.preparing()) loop.exec();
    const double allPages = t.nsecsElapsed() / 1e9;
    auto* counter = w.findChild<QLabel*>();

    std::printf(
        "pages %d: first page painted %.3f s after the preview was asked for (%d pages ready then), every page %.3f s, "
        "counter \"%s\"; preparing every page before showing %.3f s\n",
        whole.pageCount(), firstPage, shownAtFirst, allPages, counter ? counter->text().trimmed().toUtf8().constData() : "?",
        wholeSeconds);
    bool ok = true;
    if (w.preparing() || w.pageCount() != whole.pageCount()) {
        std::printf("MISMATCH: the preview holds %d pages, a whole preparation %d\n", w.pageCount(), whole.pageCount());
        ok = false;
    }
    if (firstPage > 0.5) ok = false, std::printf("goal missed: first page after %.3f s > 0.5 s\n", firstPage);
    std::printf("goal (first page at most 0.5 s): %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
