// Outputs read back from real files: PDF text and fonts, XLSX and XML spreadsheet cells.
#include "helpers.h"

#include "platform/reports/output.h"
#include "platform/reports/prepared_io.h"
#include "platform/reports/preview.h"

#include <QBuffer>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>

#include <sys/stat.h>

#include <QDir>
#include <QDomDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <set>

using namespace reports;

namespace {

QString dataDir() { return QStringLiteral(ZOR_REPORTS_TEST_DATA); }

QString run(const QString& prog, const QStringList& args) {
    QProcess p;
    p.start(prog, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        zortest::ensureApp();
        ASSERT_TRUE(dir.isValid());
        report = Report::load(dataDir() + "/terceros.xml");
        data = JsonDataFile::load(dataDir() + "/terceros.json");
        for (auto& [n, ds] : data.dataSets) report->setDataSet(n, ds.get());
        report->OnGetValue = [this](const QString& name, rtl::Variant& v) {
            for (auto& [n, val] : data.variables)
                if (n == name) v = val;
        };
        report->setNow(QDateTime(QDate(2024, 3, 15), QTime(9, 30, 0)));
        prepared = report->prepare();
    }
    QTemporaryDir dir;
    std::unique_ptr<Report> report;
    JsonDataFile data;
    PreparedReport prepared;
};

TEST_F(Outputs, PdfKeepsTextInReadingOrderWithEmbeddedFonts) {
    const QString pdf = dir.filePath("r.pdf");
    exportPdf(prepared, pdf);
    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    const QStringList expected = {"EMPRESA DE PRUEBA S.A.", "Página: 1 de 1", "Fecha: 15/03/2024", "Hora: 09:30:00",
                                  "CERTIFICADO DE DISPONIBILIDAD PRESUPUESTAL No. 123", "NÓMINA DEL MES DE MARZO DE 2024",
                                  "COOPERATIVAS", "800,000,001", "$1,234.50", "TOTAL COOPERATIVAS", "$7,407.00",
                                  "FONDOS DE PENSIÓN", "GRAN TOTAL", "$11,112.50", "ANA PÉREZ", "Tesorera (A)", "Usuario: ADMIN", "Brelko"};
    qsizetype pos = 0;
    for (const QString& e : expected) {
        qsizetype at = text.indexOf(e, pos);
        ASSERT_GE(at, 0) << "missing or out of order: " << e.toStdString() << "\n"
                         << text.toStdString();
        pos = at + e.size();
    }
    const QString fonts = run("pdffonts", {pdf});
    EXPECT_TRUE(fonts.contains("LiberationSans")) << fonts.toStdString();
    for (const QString& line : fonts.split('\n').mid(2)) {
        if (!line.trimmed().isEmpty()) {
            EXPECT_TRUE(line.contains(" yes ")) << line.toStdString();
        }
    }
}

QByteArray pngOf(QColor colour) {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

int embeddedPictures(const QString& pdf) {
    QFile f(pdf);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return int(f.readAll().count("/Subtype /Image"));
}

// The logo of the page header is decoded once and shared by every page: the
// pages hold one copy, the PDF embeds it once, and so does a saved report
// opened again. A different picture is a second image.
TEST(Pictures, ThePageHeadersLogoIsDecodedOnceAndEmbeddedOnce) {
    zortest::ensureApp();
    QTemporaryDir dir;
    Report report(ReportDefinition::parse(R"(<report><page paper="A4"/>
      <band type="PageHeader" name="H" height="20"><picture name="Logo" left="0" top="0" width="20" height="20" dataset="emp" field="BMP"/></band>
      <band type="ReportSummary" name="S" height="20"><picture name="Sello" left="0" top="0" width="20" height="20" dataset="emp" field="SELLO"/></band>
      <band type="MasterData" name="D" height="10" dataset="rows"><memo name="M" left="0" top="0" width="50" height="10">[rows."N"]</memo></band></report>)"));
    TableDataSource emp({{"BMP", FieldType::Blob}, {"SELLO", FieldType::Blob}});
    emp.appendRow({rtl::Variant(pngOf(Qt::darkBlue)), rtl::Variant(pngOf(Qt::darkRed))});
    TableDataSource rows({{"N", FieldType::Integer}});
    for (int i = 0; i < 80; ++i) rows.appendRow({rtl::Variant(std::int32_t(i))});
    report.setDataSet("emp", &emp);
    report.setDataSet("rows", &rows);
    const PreparedReport prepared = report.prepare();
    ASSERT_GE(prepared.pageCount(), 3);
    auto logoKeys = [](const PreparedReport& r) {
        std::set<qint64> keys;
        for (const auto& page : r.pages)
            for (const auto& it : page.items)
                if (it.kind == PreparedItem::Kind::Image && it.band == BandType::PageHeader) keys.insert(page.image(it).cacheKey());
        return keys;
    };
    EXPECT_EQ(logoKeys(prepared).size(), 1u);
    exportPdf(prepared, dir.filePath("r.pdf"));
    EXPECT_EQ(embeddedPictures(dir.filePath("r.pdf")), 2);  // the logo and the seal

    savePrepared(prepared, dir.filePath("r.zrp"));
    const PreparedReport back = loadPrepared(dir.filePath("r.zrp"));
    ASSERT_EQ(back.pageCount(), prepared.pageCount());
    EXPECT_EQ(logoKeys(back).size(), 1u);
    for (int p = 0; p < back.pageCount(); ++p) EXPECT_EQ(renderPage(back, p, 40), renderPage(prepared, p, 40)) << "page " << p;
    exportPdf(back, dir.filePath("back.pdf"));
    EXPECT_EQ(embeddedPictures(dir.filePath("back.pdf")), 2);
}

// A long report spools its completed pages to a temporary file: read back,
// every page is the page the preparation laid out (texts, "Página N de M"
// filled in once the count was known, pictures shared), a copy holds its
// pages in memory, and the PDF reads the same as from pages kept in memory.
TEST(SpooledPages, ReadBackAsTheyWereLaidOut) {
    zortest::ensureApp();
    QTemporaryDir dir;
    Report report(ReportDefinition::parse(R"(<report><page paper="A4"/>
      <band type="PageHeader" name="H" height="20"><picture name="Logo" left="0" top="0" width="20" height="20" dataset="emp" field="BMP"/>
        <memo name="P" left="120" top="0" width="60" height="5" halign="right">Página [PAGE#] de [TOTALPAGES#]</memo></band>
      <band type="MasterData" name="D" height="6" dataset="rows">
        <memo name="M" left="0" top="0" width="50" height="6">Fila [rows."N"]</memo>
        <memo name="V" left="60" top="0" width="40" height="6" halign="right" format="%2.2m">[rows."V"]</memo>
        <memo name="W" left="100" top="0" width="30" height="6" stretch="true">[rows."T"]</memo></band>
      <band type="ReportSummary" name="S" height="8"><memo name="T" left="60" top="0" width="40" height="8" halign="right" format="%2.2m">[SUM(&lt;rows."V"&gt;, D)]</memo></band></report>)"));
    TableDataSource emp({{"BMP", FieldType::Blob}});
    emp.appendRow({rtl::Variant(pngOf(Qt::darkBlue))});
    TableDataSource rows({{"N", FieldType::Integer}, {"V", FieldType::Currency}, {"T", FieldType::String}});
    for (int i = 0; i < 300; ++i)
        rows.appendRow({rtl::Variant(std::int32_t(i)), rtl::Variant(rtl::Currency::fromDouble(i * 1.25)),
                        rtl::Variant(i % 7 == 0 ? QStringLiteral("un texto largo que no cabe en una sola línea") : QStringLiteral("corto"))});
    report.setDataSet("emp", &emp);
    report.setDataSet("rows", &rows);
    const PreparedReport inMemory = report.prepare();
    ASSERT_GE(inMemory.pageCount(), 5);
    EXPECT_EQ(inMemory.pages.spooledPages(), 0u);

    const std::size_t budget = PageList::memoryBudget();
    PageList::setMemoryBudget(0);
    const PreparedReport spooled = report.prepare();
    PageList::setMemoryBudget(budget);
    ASSERT_EQ(spooled.pageCount(), inMemory.pageCount());
    EXPECT_EQ(spooled.pages.spooledPages(), std::size_t(spooled.pageCount()));
    EXPECT_EQ(spooled.pages.memoryBytes(), 0u);

    std::set<qint64> logos;
    // Read out of order, more pages than stay decoded, and each twice.
    for (int round = 0; round < 2; ++round)
        for (int p = spooled.pageCount() - 1; p >= 0; --p) {
            const QStringList texts = zortest::pageTexts(spooled.pages[p]);
            EXPECT_EQ(texts, zortest::pageTexts(inMemory.pages[p])) << "page " << p;
            EXPECT_TRUE(texts.contains(QStringLiteral("Página %1 de %2").arg(p + 1).arg(spooled.pageCount()))) << "page " << p;
            for (const auto& it : spooled.pages[p].items)
                if (it.kind == PreparedItem::Kind::Image) logos.insert(spooled.pages[p].image(it).cacheKey());
        }
    EXPECT_EQ(logos.size(), 1u);
    for (int p = 0; p < spooled.pageCount(); p += 2) EXPECT_EQ(renderPage(spooled, p, 40), renderPage(inMemory, p, 40)) << "page " << p;

    PreparedReport copy = spooled;
    EXPECT_EQ(copy.pages.spooledPages(), 0u);
    copy.pages[1].items.clear();
    EXPECT_EQ(zortest::pageTexts(spooled.pages[1]), zortest::pageTexts(inMemory.pages[1]));

    exportPdf(spooled, dir.filePath("spooled.pdf"));
    exportPdf(inMemory, dir.filePath("memory.pdf"));
    const QString text = run("pdftotext", {"-layout", dir.filePath("spooled.pdf"), "-"});
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(text, run("pdftotext", {"-layout", dir.filePath("memory.pdf"), "-"}));
    EXPECT_EQ(embeddedPictures(dir.filePath("spooled.pdf")), 1);
}

// A report of numbered rows, one a line, under a header with "Página N de M".
constexpr const char* kNumberedRows = R"(<report><page paper="A4"/>
      <band type="PageHeader" name="H" height="10"><memo name="P" left="120" top="0" width="60" height="5" halign="right">Página [PAGE#] de [TOTALPAGES#]</memo></band>
      <band type="MasterData" name="D" height="8" dataset="rows"><memo name="M" left="0" top="0" width="50" height="8">Fila [rows."N"]</memo></band></report>)";

TableDataSource numberedRows(int count) {
    TableDataSource rows({{"N", FieldType::Integer}});
    for (int i = 0; i < count; ++i) rows.appendRow({rtl::Variant(std::int32_t(i))});
    return rows;
}

// The preview shows the first page of a long report before the rest is laid
// out: its page counter and "Página N de M" fill in once the count is known,
// the pages are the ones prepare() lays out, and taking the pages half-way
// completes them first.
TEST(ProgressivePreview, ShowsTheFirstPageAndFillsInTheCountWhenKnown) {
    zortest::ensureApp();
    Report report(ReportDefinition::parse(kNumberedRows));
    TableDataSource rows = numberedRows(50000);
    report.setDataSet("rows", &rows);
    const PreparedReport whole = report.prepare();
    ASSERT_GE(whole.pageCount(), 10);

    PreviewWindow w(std::make_unique<Preparation>(report));
    ASSERT_TRUE(w.preparing());
    EXPECT_GE(w.pageCount(), 1);
    EXPECT_LT(w.pageCount(), whole.pageCount());
    auto* counter = w.findChild<QLabel*>();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->text(), QStringLiteral(" de … "));
    EXPECT_TRUE(zortest::pageTexts(w.prepared().pages[0]).contains(QStringLiteral("Página 1 de ")));
    w.show();

    QEventLoop loop;
    bool ended = false;
    QObject::connect(&w, &PreviewWindow::preparationFinished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (w.preparing()) loop.exec();
    ASSERT_TRUE(ended || !w.preparing()) << "the preparation did not end within 20 s";
    EXPECT_EQ(w.pageCount(), whole.pageCount());
    EXPECT_EQ(counter->text(), QStringLiteral(" de %1 ").arg(whole.pageCount()));
    for (int p = 0; p < whole.pageCount(); ++p) EXPECT_EQ(zortest::pageTexts(w.prepared().pages[p]), zortest::pageTexts(whole.pages[p])) << p;

    PreviewWindow early(std::make_unique<Preparation>(report));
    ASSERT_TRUE(early.preparing());
    const PreparedReport taken = early.takePrepared();
    ASSERT_EQ(taken.pageCount(), whole.pageCount());
    EXPECT_EQ(zortest::pageTexts(taken.pages[std::size_t(whole.pageCount() - 1)]), zortest::pageTexts(whole.pages[std::size_t(whole.pageCount() - 1)]));
}

// A source that tells how far into its rows a reader went.
class WatchedRows : public TableDataSource {
public:
    using TableDataSource::TableDataSource;
    rtl::Variant value(int row, int field) const override {
        furthest = std::max(furthest, row);
        return TableDataSource::value(row, field);
    }
    mutable int furthest = -1;
};

// The first page of a long report is laid out from the rows it shows, not
// after the group conditions of every row: a group header that sums its
// group reads that group to its end, and no further. The pages are those a
// whole preparation lays out (the headers' sums cover their whole groups,
// the count is filled in at the end).
TEST(ProgressivePreview, TheFirstPageReadsOnlyTheRowsItNeeds) {
    zortest::ensureApp();
    Report report(ReportDefinition::parse(R"(<report><page paper="A4"/>
      <band type="PageHeader" name="H" height="10"><memo name="P" left="120" top="0" width="60" height="5" halign="right">Página [PAGE#] de [TOTALPAGES#]</memo></band>
      <band type="GroupHeader" name="G1" height="8" condition='rows."G"' startnewpage="true"><memo name="T" left="0" top="0" width="120" height="8">Grupo [rows."G"]: [SUM(&lt;rows."N"&gt;,D)] en [COUNT(D)] filas</memo></band>
      <band type="GroupHeader" name="G2" height="6" condition='rows."S"'><memo name="S" left="0" top="0" width="60" height="6">Subgrupo [rows."S"]</memo></band>
      <band type="MasterData" name="D" height="6" dataset="rows"><memo name="M" left="0" top="0" width="50" height="6">Fila [rows."N"]</memo></band>
      <band type="GroupFooter" name="F2" height="6" group="G2"><memo name="FS" left="0" top="0" width="80" height="6">Total subgrupo [SUM(&lt;rows."N"&gt;,D)]</memo></band>
      <band type="Footer" name="F" height="6"><memo name="FT" left="0" top="0" width="80" height="6">Total [SUM(&lt;rows."N"&gt;,D)]</memo></band></report>)"));
    WatchedRows rows({{"G", FieldType::Integer}, {"S", FieldType::Integer}, {"N", FieldType::Integer}});
    const int groupRows = 500, total = 40000;
    for (int i = 0; i < total; ++i)
        rows.appendRow({rtl::Variant(std::int32_t(i / groupRows)), rtl::Variant(std::int32_t(i / 7)), rtl::Variant(std::int32_t(i))});
    report.setDataSet("rows", &rows);
    const PreparedReport whole = report.prepare();
    ASSERT_GE(whole.pageCount(), total / groupRows);

    rows.furthest = -1;
    Preparation p(report);
    while (p.completePages() < 1) ASSERT_FALSE(p.advance(1));
    EXPECT_GE(rows.furthest, groupRows - 1) << "the first group's sum needs its last row";
    EXPECT_LT(rows.furthest, 2 * groupRows) << "the first page read rows far beyond its groups";
    const QStringList first = zortest::pageTexts(p.pages().pages[0]);
    // 0 + 1 + ... + 499 in 500 rows.
    EXPECT_TRUE(first.contains(QStringLiteral("Grupo 0: 124750 en 500 filas"))) << first.join(u'|').toStdString();

    const PreparedReport progressive = p.take();
    ASSERT_EQ(progressive.pageCount(), whole.pageCount());
    for (int i = 0; i < whole.pageCount(); ++i)
        EXPECT_EQ(zortest::pageTexts(progressive.pages[std::size_t(i)]), zortest::pageTexts(whole.pages[std::size_t(i)])) << i;
    EXPECT_EQ(progressive.outline.size(), whole.outline.size());
}

// The preview on the screen paints its first page before it prepares more
// (also when events run between its making and its showing): the first
// paint shows the pages the window was made with, and the rest of the report
// is prepared afterwards.
TEST(ProgressivePreview, PaintsTheFirstPageBeforePreparingMore) {
    zortest::ensureApp();
    Report report(ReportDefinition::parse(kNumberedRows));
    TableDataSource rows = numberedRows(100000);
    report.setDataSet("rows", &rows);

    PreviewWindow w(std::make_unique<Preparation>(report));
    ASSERT_TRUE(w.preparing());
    const int made = w.pageCount();
    auto* scroll = w.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    struct FirstPaint : QObject {
        PreviewWindow* w;
        QEventLoop* loop;
        int pages = -1;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && pages < 0) {
                pages = w->pageCount();
                loop->quit();
            }
            return false;
        }
    };
    QEventLoop loop;
    FirstPaint first;
    first.w = &w;
    first.loop = &loop;
    scroll->widget()->installEventFilter(&first);
    QObject::connect(&w, &PreviewWindow::preparationFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // The program runs the pending events before it shows a modal window.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.pageCount(), made) << "a slice of the preparation ran before the window was shown";
    w.show();
    loop.exec();
    ASSERT_GE(first.pages, 0) << "the page was not painted within 20 s";
    EXPECT_EQ(first.pages, made) << "a slice of the preparation ran before the first page was painted";
    scroll->widget()->removeEventFilter(&first);
    if (w.preparing()) loop.exec();
    EXPECT_FALSE(w.preparing()) << "the preparation did not go on after the first paint";
}

// Reads a zip member with python3 (no unzip tool needed).
QString zipMember(const QString& zip, const QString& member) {
    return run("python3", {"-c", "import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())", zip, member});
}

TEST_F(Outputs, XlsxWritesNumbersAsNumbersUnderACommaDecimalLocale) {
    const char* old = setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "es_CO.UTF-8")) GTEST_SKIP() << "no comma-decimal locale";
    const QString xlsx = dir.filePath("r.xlsx");
    exportXlsx(prepared, xlsx);
    setlocale(LC_NUMERIC, saved.c_str());
    const QString sheet = zipMember(xlsx, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_TRUE(sheet.contains("<v>1234.5</v>")) << sheet.left(3000).toStdString();
    EXPECT_TRUE(sheet.contains("<v>11112.5</v>"));
    EXPECT_TRUE(sheet.contains("<v>800000001</v>"));
    EXPECT_FALSE(sheet.contains("<v>1234,5</v>"));
    const QString styles = zipMember(xlsx, "xl/styles.xml");
    EXPECT_TRUE(styles.contains("#,##0.00")) << styles.toStdString();
    // The amount column is one column: every amount sits in the same column letter.
    QRegularExpression amount("<c r=\"([A-Z]+)\\d+\"[^>]*><v>1234.5</v>");
    auto m = amount.match(sheet);
    ASSERT_TRUE(m.hasMatch());
    QRegularExpression total("<c r=\"([A-Z]+)\\d+\"[^>]*><v>11112.5</v>");
    EXPECT_EQ(total.match(sheet).captured(1), m.captured(1));
    EXPECT_TRUE(QDir(dir.path()).entryList({".zorreport*"}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(Outputs, XmlSpreadsheetHasNumericCells) {
    const QString xml = dir.filePath("r.xml");
    exportXmlSpreadsheet(prepared, xml);
    QFile f(xml);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(&f, true));
    QStringList numbers;
    QDomNodeList data = doc.elementsByTagNameNS("urn:schemas-microsoft-com:office:spreadsheet", "Data");
    for (int i = 0; i < data.size(); ++i) {
        QDomElement e = data.at(i).toElement();
        if (e.attributeNS("urn:schemas-microsoft-com:office:spreadsheet", "Type") == "Number") numbers << e.text();
    }
    EXPECT_TRUE(numbers.contains("1234.5")) << numbers.join(' ').toStdString();
    EXPECT_TRUE(numbers.contains("11112.5"));
    EXPECT_TRUE(numbers.contains("800000001"));
}

TEST_F(Outputs, AFailedExportLeavesNoFile) {
    const QString bad = dir.filePath("no/such/dir/r.pdf");
    EXPECT_THROW(exportPdf(prepared, bad), EReportError);
    EXPECT_THROW(exportXmlSpreadsheet(prepared, dir.filePath("no/such/r.xml")), EReportError);
    EXPECT_THROW(exportXlsx(prepared, dir.filePath("no/such/r.xlsx")), EReportError);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Outputs, PreviewExportsThroughTheHookAndFindsText) {
    PreviewWindow w(prepared);
    report->OnPreview = nullptr;
    w.setCaption("Orvane");
    w.setBorderIcons(Qt::WindowSystemMenuHint);
    EXPECT_EQ(w.windowTitle(), "Orvane");
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    const QString target = dir.filePath("p.pdf");
    dialogHooks().saveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return target; };
    EXPECT_EQ(w.exportTo("pdf"), target);
    EXPECT_TRUE(QFile::exists(target));
    dialogHooks().saveFile = [](QWidget*, const QString&, const QString&, const QString&) { return QString(); };
    EXPECT_EQ(w.exportTo("xlsx"), QString());
    dialogHooks().print = [](QPrinter&, QWidget*) { return false; };
    EXPECT_FALSE(w.print());
    resetDialogHooks();
    EXPECT_TRUE(w.find("GRAN TOTAL"));
    EXPECT_FALSE(w.find("no existe en el reporte"));
}

// Every output of a new file gets the mode the umask leaves (the XLSX's
// temporary file is owner-only), and one that replaces a file keeps its mode.
TEST_F(Outputs, EveryOutputFollowsTheUmask) {
    const mode_t old = ::umask(022);
    const auto mode = [](const QString& f) {
        struct stat st {};
        return ::stat(QFile::encodeName(f).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
    };
    exportPdf(prepared, dir.filePath("m.pdf"));
    exportXlsx(prepared, dir.filePath("m.xlsx"));
    exportXmlSpreadsheet(prepared, dir.filePath("m.xml"));
    EXPECT_EQ(mode(dir.filePath("m.pdf")), 0644u);
    EXPECT_EQ(mode(dir.filePath("m.xlsx")), 0644u);
    EXPECT_EQ(mode(dir.filePath("m.xml")), 0644u);
    ::chmod(QFile::encodeName(dir.filePath("m.xlsx")).constData(), 0640);
    exportXlsx(prepared, dir.filePath("m.xlsx"));
    EXPECT_EQ(mode(dir.filePath("m.xlsx")), 0640u);
    ::umask(old);
}

class PreviewUse : public Outputs {
protected:
    void TearDown() override { resetDialogHooks(); }
};

// Find brings the match into sight; after fit-to-width the zoom box shows the
// zoom in force.
TEST_F(PreviewUse, FindScrollsToTheMatchAndTheZoomBoxFollowsFitWidth) {
    PreviewWindow w(prepared);
    w.resize(420, 300);
    w.show();
    QCoreApplication::processEvents();
    auto* zoom = w.findChild<QComboBox*>("cbxZoom");
    ASSERT_NE(zoom, nullptr);
    w.fitWidth();
    EXPECT_EQ(zoom->currentText(), QStringLiteral("%1%").arg(qRound(w.zoom() * 100)));
    w.setZoom(2.5);
    EXPECT_EQ(zoom->currentText(), QStringLiteral("250%"));
    auto* scroll = w.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(w.find("Brelko"));  // the page footer, at the bottom
    QCoreApplication::processEvents();
    const int top = scroll->verticalScrollBar()->value(), height = scroll->viewport()->height();
    // The footer's line (at about 270 mm of the page) lies inside the visible band.
    const double y = 270.0 * w.logicalDpiX() * w.zoom() / 25.4;
    EXPECT_GT(top, 0);
    EXPECT_LE(top, y);
    EXPECT_GE(top + height, y);
}

// A name typed without extension gets the format's; the dialog starts in the
// folder used last, never in the process's working folder.
TEST_F(PreviewUse, ExportsGetTheirExtensionAndTheDialogStartsInTheLastFolder) {
    PreviewWindow w(prepared);
    QDir(dir.path()).mkpath("sub");
    const QString sub = dir.filePath("sub");
    QStringList folders;
    QString answer = sub + "/sinextension";
    dialogHooks().saveFile = [&](QWidget*, const QString&, const QString&, const QString& folder) {
        folders << folder;
        return answer;
    };
    EXPECT_EQ(w.exportTo("pdf"), sub + "/sinextension.pdf");
    EXPECT_EQ(w.exportTo("xlsx"), sub + "/sinextension.xlsx");
    answer = sub + "/otro.XML";
    EXPECT_EQ(w.exportTo("xml"), sub + "/otro.XML");
    for (const char* f : {"sinextension.pdf", "sinextension.xlsx", "otro.XML"}) EXPECT_TRUE(QFile::exists(sub + "/" + f)) << f;
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders[1], sub);
    EXPECT_EQ(folders[2], sub);
    EXPECT_EQ(PreviewWindow::startFolder(), sub);
    // A folder that is gone: the documents folder or home, not the working folder.
    ASSERT_TRUE(QDir(sub).removeRecursively());
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QString start = PreviewWindow::startFolder();
    QDir::setCurrent(before);
    EXPECT_NE(start, dir.path());
    EXPECT_TRUE(start == QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) || start == QDir::homePath())
        << start.toStdString();
}

// Quick export: the last format and folder, without a dialog.
TEST_F(PreviewUse, QuickExportUsesTheLastFormatAndFolder) {
    PreviewWindow w(prepared);
    w.setObjectName("frxRptDulvarPreview");
    const QString first = dir.filePath("primero.xlsx");
    dialogHooks().saveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return first; };
    ASSERT_EQ(w.exportTo("xlsx"), first);
    dialogHooks().saveFile = [](QWidget*, const QString&, const QString&, const QString&) {
        ADD_FAILURE() << "quick export asked for a name";
        return QString();
    };
    const QString quick = w.quickExport();
    EXPECT_EQ(QFileInfo(quick).absolutePath(), dir.path());
    EXPECT_TRUE(QFileInfo(quick).fileName().startsWith("frxRptDulvar-")) << quick.toStdString();
    EXPECT_TRUE(quick.endsWith(".xlsx"));
    QFile f(quick);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(2) == "PK");
    EXPECT_EQ(PreviewWindow::lastExportFormat(), "xlsx");
}

// Page set-up before printing: the paper, orientation and margins chosen are
// those of the printed pages.
TEST_F(PreviewUse, PageSetUpGivesThePrintedPaperAndOrientation) {
    PreviewWindow w(prepared);
    dialogHooks().pageSetup = [](QPrinter& printer, QWidget*) {
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(20, 20, 20, 20),
                                          QPageLayout::Millimeter));
        return true;
    };
    ASSERT_TRUE(w.pageSetup());
    const QString pdf = dir.filePath("impreso.pdf");
    dialogHooks().print = [&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    ASSERT_TRUE(w.print());
    const QString info = run("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+84[12](\\.\\d+)? x 595(\\.\\d+)? pts"))) << info.toStdString();
    EXPECT_TRUE(run("pdftotext", {pdf, "-"}).contains("GRAN TOTAL"));
    // Cancelled, the earlier set-up stays.
    dialogHooks().pageSetup = [](QPrinter&, QWidget*) { return false; };
    EXPECT_FALSE(w.pageSetup());
    ASSERT_TRUE(w.print());
    EXPECT_TRUE(run("pdfinfo", {pdf}).contains(QRegularExpression("84[12](\\.\\d+)? x 595")));
}

// A prepared report saved to a file opens again, without its data, page for
// page as it was; a file that is not one is refused with a message.
TEST_F(PreviewUse, APreparedReportSavedOpensAgainAsItWas) {
    PreviewWindow w(prepared);
    dialogHooks().saveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return dir.filePath("guardado"); };
    const QString file = w.savePrepared();
    ASSERT_EQ(file, dir.filePath("guardado.zrp"));
    PreviewWindow other(PreparedReport{});
    dialogHooks().openFile = [&](QWidget*, const QString&, const QString&, const QString&) { return file; };
    ASSERT_TRUE(other.openPrepared());
    const PreparedReport& back = other.prepared();
    ASSERT_EQ(back.pageCount(), prepared.pageCount());
    for (int p = 0; p < back.pageCount(); ++p) {
        EXPECT_EQ(zortest::pageTexts(back.pages[p]), zortest::pageTexts(prepared.pages[p]));
        EXPECT_EQ(renderPage(back, p, 60), renderPage(prepared, p, 60)) << "page " << p;
    }
    EXPECT_EQ(back.outline.size(), prepared.outline.size());
    EXPECT_TRUE(other.find("GRAN TOTAL"));
    // Not a prepared report; one cut short.
    QFile junk(dir.filePath("otro.zrp"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no es un reporte");
    junk.close();
    EXPECT_THROW(loadPrepared(junk.fileName()), EReportError);
    QFile whole(file);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(dir.filePath("cortado.zrp"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    EXPECT_THROW(loadPrepared(cut.fileName()), EReportError);
    EXPECT_EQ(other.prepared().pageCount(), prepared.pageCount());
}

}  // namespace
