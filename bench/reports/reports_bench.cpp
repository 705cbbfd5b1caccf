// Prints, for N rows (default 5000) of a report with two group levels
// (category, third party), subtotals, a grand total and page X of Y:
// prepare and prepare + PDF times, Qt's PDF writer alone drawing the same
// texts at the same places, the first page's render, the prepared pages'
// store size and the peak memory of the process.
//   reports_bench [rows] [--layout file.xml]
#include "platform/reports/output.h"
#include "platform/reports/report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace reports;

static void fill(TableDataSource& ds, int n) {
    for (int i = 0; i < n; ++i)
        ds.appendRow({rtl::Variant(QString::number(i / 500)), rtl::Variant(QStringLiteral("CATEGORÍA %1").arg(i / 500)),
                      rtl::Variant(std::int64_t(800000000 + i / 20)), rtl::Variant("N"),
                      rtl::Variant(QStringLiteral("Tercero %1").arg(i / 20)), rtl::Variant(QStringLiteral("Empleado %1").arg(i)),
                      rtl::Variant(rtl::Currency::fromDouble(1000.25 + i))});
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int n = 5000;
    QString layout = ZOR_REPORTS_BENCH_LAYOUT;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--layout") && i + 1 < argc) layout = QString::fromLocal8Bit(argv[++i]);
        else n = std::atoi(argv[i]);
    }
    QTemporaryDir dir;
    auto report = Report::load(layout);
    TableDataSource ds({{"COD_TERN", FieldType::String}, {"NOM_TERN", FieldType::String}, {"COD_TERC", FieldType::Integer},
                        {"TIP_TERC", FieldType::String}, {"NOM_TERC", FieldType::String}, {"NOM_EMPL", FieldType::String},
                        {"VAL_TRAN", FieldType::Currency}});
    fill(ds, n);
    TableDataSource emp({{"NOM_EMPR", FieldType::String}, {"NIT_EMPR", FieldType::Float}, {"BMP_REPO", FieldType::Blob}});
    emp.appendRow({rtl::Variant("EMPRESA"), rtl::Variant(1.0), rtl::Variant::null()});
    report->setDataSet("frxDBDtsDulvar", &ds);
    report->setDataSet("frxDBDtsEmpresa", &emp);
    report->setDataSet("frxDBDtsIMPEmpresa", &emp);
    QElapsedTimer t;
    t.start();
    PreparedReport r = report->prepare();
    double prep = t.nsecsElapsed() / 1e9;
    exportPdf(r, dir.filePath("b.pdf"));
    double total = t.nsecsElapsed() / 1e9;
    t.restart();
    QImage first = renderPage(r, 0, 96);
    double page1 = t.nsecsElapsed() / 1e9;
    // Qt's PDF writer alone drawing the same texts at the same places.
    t.restart();
    {
        QPdfWriter w(dir.filePath("q.pdf"));
        w.setResolution(600);
        QPainter p(&w);
        QFont f("Liberation Sans");
        f.setPointSizeF(10);
        p.setFont(f);
        const double k = 600 / 25.4;
        for (int i = 0; i < r.pageCount(); ++i) {
            if (i) w.newPage();
            const PreparedPage& page = r.pages[i];
            for (auto& it : page.items)
                if (it.kind == PreparedItem::Kind::Text) p.drawText(QPointF(it.x * k, (it.y + it.h) * k), page.plainText(it));
        }
    }
    double qt = t.nsecsElapsed() / 1e9;
    std::size_t items = 0, bytes = 0;
    for (const auto& page : r.pages) {
        items += page.items.size();
        bytes += page.memoryBytes();
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("rows %d pages %d items %zu (store %.1f MB): prepare %.3f s, prepare+PDF %.3f s, Qt PDF writer same texts %.3f s "
                "(ratio %.2f), first page render %.3f s, peak RSS %.1f MB\n",
                n, r.pageCount(), items, bytes / 1048576.0, prep, total, qt, total / qt, page1, ru.ru_maxrss / 1024.0);
    return 0;
}
