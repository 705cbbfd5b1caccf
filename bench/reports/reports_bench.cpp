// The reports benchmark: N rows (default 100,000) of a report with two group
// levels (category, third party), subtotals, a grand total, and the real page
// header of the deductions report with the demo company's logo and
// "Página N de M". Each round prepares the report and writes its PDF, then
// draws the same page content (texts in their fonts, fills, frames, lines and
// the logo) with Qt's PDF writer alone; the two sides alternate over the
// rounds and the best time of each is compared. Prints the times, the ratio,
// the CPU time of each side (the engine writes its PDF with several threads),
// the prepared store size, the pictures each PDF embeds and the peak memory
// of the process after the first prepared export.
//   reports_bench [rows] [--rounds N] [--layout file.xml]
// Goals (100,000 rows): peak memory at most 150 MB, at most 2.0x Qt's PDF
// writer, the logo embedded once. Exits 1 when one is missed.
#include "generator.h"
#include "platform/reports/output.h"
#include "platform/reports/report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace reports;

namespace {

void fill(TableDataSource& ds, int n) {
    for (int i = 0; i < n; ++i)
        ds.appendRow({rtl::Variant(QString::number(i / 500)), rtl::Variant(QStringLiteral("CATEGORÍA %1").arg(i / 500)),
                      rtl::Variant(std::int64_t(800000000 + i / 20)), rtl::Variant("N"),
                      rtl::Variant(QStringLiteral("Tercero %1").arg(i / 20)), rtl::Variant(QStringLiteral("Empleado %1").arg(i)),
                      rtl::Variant(rtl::Currency::fromDouble(1000.25 + i))});
}

// The process's CPU time so far (user and system), in seconds: the engine's
// PDF is written by several threads, Qt's by one.
double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double peakMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

struct PdfFacts {
    int pages = 0;
    int images = 0;
    qint64 bytes = 0;
};

int occurrences(const QByteArray& data, const QByteArray& what) {
    int n = 0;
    for (qsizetype at = data.indexOf(what); at >= 0; at = data.indexOf(what, at + what.size())) ++n;
    return n;
}

PdfFacts pdfFacts(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    return {occurrences(data, "/Type /Page\n") + occurrences(data, "/Type /Page "), occurrences(data, "/Subtype /Image"), data.size()};
}

// Qt's PDF writer alone drawing the prepared pages' content: the work any
// program printing these pages has to do, without preparation.
void rawPdf(const PreparedReport& r, const QImage& logo, const QString& path) {
    QPdfWriter w(path);
    w.setResolution(600);
    w.setPageLayout(QPageLayout(QPageSize(QSizeF(r.page.widthMm, r.page.heightMm), QPageSize::Millimeter), QPageLayout::Portrait,
                                QMarginsF(0, 0, 0, 0)));
    QPainter p(&w);
    const double k = 600 / 25.4;
    std::vector<QFont> fonts;
    for (const ItemStyle& st : r.styles->styles) {
        QFont f(st.font.family);
        f.setPointSizeF(st.font.size);
        f.setBold(st.font.bold);
        f.setItalic(st.font.italic);
        fonts.push_back(f);
    }
    for (int i = 0; i < r.pageCount(); ++i) {
        if (i) w.newPage();
        const PreparedPage& page = r.pages[i];
        for (const auto& it : page.items) {
            const QRectF rc(it.x * k, it.y * k, it.w * k, it.h * k);
            const ItemStyle& st = page.style(it);
            switch (it.kind) {
                case PreparedItem::Kind::Text:
                    if (st.fill.isValid()) p.fillRect(rc, st.fill);
                    p.setFont(fonts[it.style]);
                    p.setPen(st.color);
                    p.drawText(QPointF(rc.left() + st.padding * k, rc.top() + st.lineHeight * k), page.plainText(it));
                    if (st.frame) {
                        p.setPen(QPen(st.frameColor, st.frameWidth * k));
                        p.drawRect(rc);
                    }
                    break;
                case PreparedItem::Kind::Line:
                    p.setPen(QPen(st.lineColor, st.lineWidth * k));
                    p.drawLine(rc.topLeft(), rc.bottomRight());
                    break;
                case PreparedItem::Kind::Rect:
                    p.setPen(QPen(st.lineColor, st.lineWidth * k));
                    p.drawRect(rc);
                    break;
                case PreparedItem::Kind::Image: p.drawImage(rc, logo); break;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int n = 100000, rounds = 3;
    QString layout = ZOR_REPORTS_BENCH_LAYOUT;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--layout") && i + 1 < argc) layout = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            n = std::atoi(argv[i]);
    }
    QTemporaryDir dir;
    auto report = Report::load(layout);
    TableDataSource ds({{"COD_TERN", FieldType::String}, {"NOM_TERN", FieldType::String}, {"COD_TERC", FieldType::Integer}, {"TIP_TERC", FieldType::String}, {"NOM_TERC", FieldType::String}, {"NOM_EMPL", FieldType::String}, {"VAL_TRAN", FieldType::Currency}});
    fill(ds, n);
    // The first demo company, with the logo the demo generator stores for it.
    const QString empresa = QStringLiteral("INSTITUTO DISTRITAL DE GESTIÓN PÚBLICA");
    const QByteArray logoBytes = zor::demo::companyLogoPng(QStringLiteral("IDGP"), empresa, 0x1f4e79);
    TableDataSource emp({{"NOM_EMPR", FieldType::String}, {"NIT_EMPR", FieldType::Float}, {"BMP_REPO", FieldType::Blob}});
    emp.appendRow({rtl::Variant(empresa), rtl::Variant(899999061.0), rtl::Variant(logoBytes)});
    report->setDataSet("frxDBDtsDulvar", &ds);
    report->setDataSet("frxDBDtsEmpresa", &emp);
    report->setDataSet("frxDBDtsIMPEmpresa", &emp);

    double bestPrep = 1e100, bestEngine = 1e100, bestRaw = 1e100, peakEngine = 0, cpuEngine = 1e100, cpuRaw = 1e100;
    PdfFacts engineFacts, rawFacts;
    std::size_t items = 0, bytes = 0;
    int pages = 0;
    double page1 = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuSeconds();
        PreparedReport r = report->prepare();
        const double prep = t.nsecsElapsed() / 1e9;
        exportPdf(r, dir.filePath("engine.pdf"));
        const double engine = t.nsecsElapsed() / 1e9;
        cpuEngine = std::min(cpuEngine, cpuSeconds() - cpu0);
        if (round == 0) {
            peakEngine = peakMb();
            engineFacts = pdfFacts(dir.filePath("engine.pdf"));
            pages = r.pageCount();
            for (const auto& page : r.pages) {
                items += page.items.size();
                bytes += page.memoryBytes();
            }
            t.restart();
            (void)renderPage(r, 0, 96);
            page1 = t.nsecsElapsed() / 1e9;
        }
        bestPrep = std::min(bestPrep, prep);
        bestEngine = std::min(bestEngine, engine);
        // The raw side decodes the logo once, as any program drawing it would.
        t.restart();
        const double cpu1 = cpuSeconds();
        QImage logo;
        logo.loadFromData(logoBytes);
        rawPdf(r, logo, dir.filePath("raw.pdf"));
        const double raw = t.nsecsElapsed() / 1e9;
        cpuRaw = std::min(cpuRaw, cpuSeconds() - cpu1);
        bestRaw = std::min(bestRaw, raw);
        if (round == 0) rawFacts = pdfFacts(dir.filePath("raw.pdf"));
        std::printf("round %d: engine %.3f s (prepare %.3f s), Qt PDF writer %.3f s\n", round + 1, engine, prep, raw);
    }
    const double ratio = bestEngine / bestRaw;
    std::printf(
        "rows %d pages %d items %zu (store %.1f MB): prepare %.3f s, prepare+PDF %.3f s, Qt PDF writer same content %.3f s "
        "(ratio %.2f), first page render %.3f s, peak RSS after the first export %.1f MB (end %.1f MB)\n",
        n, pages, items, bytes / 1048576.0, bestPrep, bestEngine, bestRaw, ratio, page1, peakEngine, peakMb());
    std::printf("CPU time (least of the rounds): engine prepare+PDF %.3f s, Qt PDF writer %.3f s\n", cpuEngine, cpuRaw);
    std::printf("PDF: engine %d pages, %d pictures, %.1f MB; Qt PDF writer %d pages, %d pictures, %.1f MB\n", engineFacts.pages,
                engineFacts.images, engineFacts.bytes / 1048576.0, rawFacts.pages, rawFacts.images, rawFacts.bytes / 1048576.0);
    bool ok = true;
    if (engineFacts.pages != pages || rawFacts.pages != pages) {
        std::printf("MISMATCH: the PDFs do not both hold the %d prepared pages\n", pages);
        ok = false;
    }
    if (n >= 100000) {
        if (peakEngine > 150) ok = false, std::printf("goal missed: peak memory %.1f MB > 150 MB\n", peakEngine);
        if (ratio > 2.0) ok = false, std::printf("goal missed: ratio %.2f > 2.0\n", ratio);
    }
    if (engineFacts.images != 1) ok = false, std::printf("goal missed: the engine's PDF embeds %d pictures, not 1\n", engineFacts.images);
    std::printf("goals (100,000 rows): peak <= 150 MB, ratio <= 2.0, logo embedded once: %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
