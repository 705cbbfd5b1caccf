// Prints: prepare + PDF time for N rows, Qt's PDF writer on the same texts, first page render, peak memory.
#include "platform/reports/output.h"
#include "platform/reports/report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

using namespace reports;

static void fill(TableDataSource& ds, int n) {
    for (int i = 0; i < n; ++i)
        ds.appendRow({rtl::Variant(QString::number(i / 500)), rtl::Variant(QStringLiteral("CATEGORÍA %1").arg(i / 500)),
                      rtl::Variant(std::int64_t(800000000 + i / 20)), rtl::Variant("N"), rtl::Variant(QStringLiteral("Tercero %1").arg(i)),
                      rtl::Variant(rtl::Currency::fromDouble(1000.25 + i))});
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 5000;
    QTemporaryDir dir;
    auto report = Report::load(ZOR_REPORTS_LAYOUT);
    TableDataSource ds({{"COD_TERN", FieldType::String}, {"NOM_TERN", FieldType::String}, {"COD_TERC", FieldType::Integer},
                        {"TIP_TERC", FieldType::String}, {"NOM_TERC", FieldType::String}, {"VAL_TRAN", FieldType::Currency}});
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
            for (auto& it : r.pages[i].items)
                if (it.kind == PreparedItem::Kind::Text) p.drawText(QPointF(it.rect.x() * k, it.rect.bottom() * k), it.plainText());
        }
    }
    double qt = t.nsecsElapsed() / 1e9;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("rows %d pages %d: prepare %.3f s, prepare+PDF %.3f s, Qt PDF writer same texts %.3f s (ratio %.2f), "
                "first page render %.3f s, peak RSS %.1f MB\n",
                n, r.pageCount(), prep, total, qt, total / qt, page1, ru.ru_maxrss / 1024.0);
    return 0;
}
