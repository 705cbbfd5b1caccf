// The engine's own PDF writer against Qt's: the same pages painted through
// paintPage on a QPdfWriter are the reference for the text pdftotext reads
// and for the pixels pdftoppm draws; the file itself is checked for its
// cross-reference table, its fonts and its pictures.
#include "golden.h"
#include "helpers.h"

#include "platform/reports/output.h"
#include "platform/reports/pdf_writer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace reports;

namespace {

QString dataDir() { return QStringLiteral(ZOR_REPORTS_TEST_DATA); }

QByteArray runTool(const QString& prog, const QStringList& args, QByteArray* err = nullptr) {
    QProcess p;
    p.start(prog, args);
    if (!p.waitForFinished(120000)) return {};
    if (err) *err = p.readAllStandardError();
    return p.readAllStandardOutput();
}

// The same pages painted by Qt's PDF writer, as the engine exported them before it wrote its own.
void referencePdf(const PreparedReport& r, const QString& path) {
    installFontSubstitutions();
    QPdfWriter w(path);
    w.setResolution(600);
    w.setCreator("zorreport");
    w.setPageLayout(QPageLayout(QPageSize(QSizeF(r.page.widthMm, r.page.heightMm), QPageSize::Millimeter), QPageLayout::Portrait,
                                QMarginsF(0, 0, 0, 0)));
    QPainter p(&w);
    for (int i = 0; i < r.pageCount(); ++i) {
        if (i > 0) w.newPage();
        paintPage(p, r.pages[i], 600);
    }
}

QByteArray pngOf(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A logo with a transparent corner and a gradient, as company logos are.
QImage translucentLogo() {
    QImage img(60, 30, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    QLinearGradient g(0, 0, 60, 0);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    g.setColorAt(1, QColor(0xc0, 0x30, 0x30, 160));
    p.setBrush(g);
    p.drawEllipse(QRectF(2, 2, 56, 26));
    return img;
}

// Bold runs, accents and ñ, wrapped memos, frames, fills, lines, rectangles,
// alignments, underline and italics, a logo with transparency, translucent
// fills, text and frames over it, many pages.
const char* kMixedLayout = R"(<report><page paper="A4"/>
  <band type="PageHeader" name="H" height="24">
    <picture name="Logo" left="0" top="0" width="30" height="15" dataset="emp" field="LOGO"/>
    <memo name="E" left="32" top="0" width="120" height="6" size="12" bold="true">Compañía Ñandú de Señales S.A.</memo>
    <memo name="P" left="150" top="0" width="40" height="5" halign="right" size="7">Página [PAGE#] de [TOTALPAGES#]</memo>
    <memo name="T" left="32" top="7" width="158" height="6" tags="true" halign="center">Año &lt;b&gt;2024&lt;/b&gt;: pensión, cesantías y &lt;i&gt;más&lt;/i&gt; &lt;u&gt;subrayado&lt;/u&gt;</memo>
    <line name="L" left="0" top="17" width="190" height="0" linewidth="0.4"/>
    <rect name="R" left="0" top="18" width="190" height="5" fill="#EEEEFF"/>
    <memo name="C" left="10" top="5" width="60" height="16" fill="#5000A000" color="#80C00000" size="14" bold="true" frame="all" framecolor="#800000FF" framewidth="0.8">BORRADOR</memo>
  </band>
  <band type="MasterData" name="D" height="6" dataset="rows">
    <memo name="N" left="0" top="0" width="30" height="6" frame="all" halign="right">[rows."N"]</memo>
    <memo name="M" left="30" top="0" width="60" height="6" stretch="true" frame="all" tags="true">&lt;b&gt;Nombre:&lt;/b&gt; [rows."T"]</memo>
    <memo name="V" left="90" top="0" width="40" height="6" frame="bottom,right" fill="#D9D9D9" halign="center" valign="center" format="%2.2m">[rows."V"]</memo>
    <memo name="W" left="130" top="0" width="60" height="6" stretch="true" italic="true" color="#1F4E79">[rows."T"]</memo>
  </band>
  <band type="ReportSummary" name="S" height="10">
    <memo name="G" left="0" top="2" width="130" height="6" bold="true" halign="right" frame="top">GRAN TOTAL [SUM(&lt;rows."V"&gt;, D)]</memo>
  </band></report>)";

PreparedReport prepareMixed(int rows) {
    static Report report(ReportDefinition::parse(kMixedLayout));
    static TableDataSource emp({{"LOGO", FieldType::Blob}});
    static TableDataSource data({{"N", FieldType::Integer}, {"V", FieldType::Currency}, {"T", FieldType::String}});
    emp = TableDataSource({{"LOGO", FieldType::Blob}});
    emp.appendRow({rtl::Variant(pngOf(translucentLogo()))});
    data = TableDataSource({{"N", FieldType::Integer}, {"V", FieldType::Currency}, {"T", FieldType::String}});
    const QStringList names = {QStringLiteral("José Muñoz"), QStringLiteral("María Peña Ibáñez, de la Cooperativa de Ahorro y Crédito del Magisterio"),
                               QStringLiteral("Ñusta Ávila"), QStringLiteral("Oficina de Beneficios fiscales: Ü ö ç ¿? ¡!")};
    for (int i = 0; i < rows; ++i)
        data.appendRow({rtl::Variant(std::int32_t(i)), rtl::Variant(rtl::Currency::fromDouble(i * 1234.5)), rtl::Variant(names[i % names.size()])});
    report.setDataSet("emp", &emp);
    report.setDataSet("rows", &data);
    report.setNow(zortest::goldenNow());
    return report.prepare();
}

// A landscape page of one memo per row.
PreparedReport prepareLandscape() {
    static Report report(ReportDefinition::parse(R"(<report><page paper="A4" orientation="landscape"/>
      <band type="MasterData" name="D" height="8" dataset="rows">
        <memo name="N" left="0" top="0" width="250" height="8" frame="all" halign="center">Línea [rows."N"] — año de la señal</memo></band></report>)"));
    static TableDataSource data({{"N", FieldType::Integer}});
    data = TableDataSource({{"N", FieldType::Integer}});
    for (int i = 0; i < 40; ++i) data.appendRow({rtl::Variant(std::int32_t(i))});
    report.setDataSet("rows", &data);
    return report.prepare();
}

PreparedReport prepareTerceros() {
    auto report = Report::load(dataDir() + "/terceros.xml");
    static JsonDataFile data;
    data = JsonDataFile::load(dataDir() + "/terceros.json");
    for (auto& [n, ds] : data.dataSets) report->setDataSet(n, ds.get());
    report->OnGetValue = [](const QString& name, rtl::Variant& v) {
        for (auto& [n, val] : data.variables)
            if (n == name) v = val;
    };
    report->setNow(zortest::goldenNow());
    return report->prepare();
}

// The first `pages` pages of two PDFs, rasterized at a modest resolution,
// differ in a handful of pixels at most, and none is blank. With `block` > 1
// the pages are compared as averages of block x block pixels (text drawn as
// outlines is smoothed otherwise than text drawn from its font).
void expectSamePixels(const QString& own, const QString& ref, int pages, int block = 1) {
    const QStringList common = {"-r", "50", "-gray", "-png", "-f", "1", "-l", QString::number(pages)};
    const QString dir = QFileInfo(own).absolutePath();
    runTool("pdftoppm", common + QStringList{own, dir + "/own"});
    runTool("pdftoppm", common + QStringList{ref, dir + "/ref"});
    const QStringList ownPngs = QDir(dir).entryList({"own-*.png"}, QDir::Files, QDir::Name);
    const QStringList refPngs = QDir(dir).entryList({"ref-*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(ownPngs.size(), pages);
    ASSERT_EQ(refPngs.size(), pages);
    for (int i = 0; i < pages; ++i) {
        const QImage a(dir + "/" + ownPngs[i]), b(dir + "/" + refPngs[i]);
        ASSERT_EQ(a.size(), b.size()) << "page " << i + 1;
        auto gray = [&](const QImage& img) {
            const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
            return block > 1 ? g.scaled(g.width() / block, g.height() / block, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : g;
        };
        const QImage ga = gray(a), gb = gray(b);
        qint64 off = 0, ink = 0;
        for (int y = 0; y < ga.height(); ++y)
            for (int x = 0; x < ga.width(); ++x) {
                const int pa = ga.constScanLine(y)[x], pb = gb.constScanLine(y)[x];
                if (std::abs(pa - pb) > 48) ++off;
                if (pb < 200) ++ink;
            }
        EXPECT_GT(ink, 100) << "page " << i + 1 << " is blank";
        EXPECT_LE(off, std::max<qint64>(10, ink / 200)) << "page " << i + 1 << ": " << off << " pixels differ of " << ink << " inked";
    }
}

struct Layout {
    const char* name;
    PreparedReport (*prepare)();
};
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class SameAsQtsPdf : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        zortest::ensureApp();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

INSTANTIATE_TEST_SUITE_P(Layouts, SameAsQtsPdf,
                         ::testing::Values(Layout{"terceros", &prepareTerceros}, Layout{"mixed", [] { return prepareMixed(90); }},
                                           Layout{"landscape", &prepareLandscape}),
                         [](const auto& info) { return std::string(info.param.name); });

// The text pdftotext reads is the reference's, page by page and line by
// line; the pages drawn by pdftoppm differ from the reference's only in a
// few antialiased pixels.
TEST_P(SameAsQtsPdf, ReadsAndLooksAsThePaintedPdf) {
    const PreparedReport r = GetParam().prepare();
    ASSERT_GE(r.pageCount(), 1);
    const QString own = dir.filePath("own.pdf"), ref = dir.filePath("ref.pdf");
    exportPdf(r, own);
    referencePdf(r, ref);
    QString error;
    const QString ownText = zortest::pdfText(own, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString refText = zortest::pdfText(ref, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_FALSE(ownText.trimmed().isEmpty());
    EXPECT_EQ(ownText.toStdString(), refText.toStdString());
    auto pageSize = [](const QString& pdf) { return QString::fromUtf8(runTool("pdfinfo", {pdf})).split(u'\n').filter(QStringLiteral("Page size")).join(u'\n'); };
    EXPECT_FALSE(pageSize(own).isEmpty());
    EXPECT_EQ(pageSize(own).toStdString(), pageSize(ref).toStdString());
    if (QByteArray(GetParam().name) == "mixed") {
        for (const char* expected : {"Compañía Ñandú de Señales S.A.", "Año 2024: pensión, cesantías y más subrayado", "Nombre: María Peña",
                                     "Oficina de Beneficios fiscales: Ü ö ç", "GRAN TOTAL"})
            EXPECT_TRUE(ownText.contains(QString::fromUtf8(expected))) << expected;
    }

    expectSamePixels(own, ref, std::min(r.pageCount(), 3));
}

// Every in-use entry of the cross-reference table points at its object; the
// trailer names the catalogue and the info dictionary; pdfinfo reads it
// without complaint, with the creator and the page count.
TEST(OwnPdf, IsWellFormedWithItsCrossReferences) {
    zortest::ensureApp();
    QTemporaryDir dir;
    const PreparedReport r = prepareMixed(200);
    ASSERT_GE(r.pageCount(), 6);
    const QString path = dir.filePath("r.pdf");
    exportPdf(r, path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    ASSERT_TRUE(pdf.startsWith("%PDF-1."));
    ASSERT_TRUE(pdf.endsWith("%%EOF\n"));
    const QRegularExpression startRe("startxref\\s+(\\d+)\\s+%%EOF\\s*$");
    const auto start = startRe.match(QString::fromLatin1(pdf.right(64)));
    ASSERT_TRUE(start.hasMatch());
    const qsizetype xref = start.captured(1).toLongLong();
    ASSERT_EQ(pdf.mid(xref, 5), "xref\n");
    qsizetype at = xref + 5;
    const qsizetype lineEnd = pdf.indexOf('\n', at);
    const QList<QByteArray> header = pdf.mid(at, lineEnd - at).split(' ');
    ASSERT_EQ(header.size(), 2);
    ASSERT_EQ(header[0], "0");
    const int size = header[1].toInt();
    ASSERT_GT(size, 10);
    at = lineEnd + 1;
    int inUse = 0;
    for (int i = 0; i < size; ++i, at += 20) {
        const QByteArray entry = pdf.mid(at, 20);
        ASSERT_EQ(entry.size(), 20);
        ASSERT_TRUE(entry.endsWith(" \n") || entry.endsWith("\r\n")) << entry.constData();
        if (entry[17] != 'n') continue;
        ++inUse;
        const qsizetype offset = entry.left(10).toLongLong();
        EXPECT_EQ(pdf.mid(offset, QByteArray::number(i).size() + 6), QByteArray::number(i) + " 0 obj") << "object " << i;
    }
    EXPECT_EQ(inUse, size - 1);
    EXPECT_TRUE(pdf.mid(at).startsWith("trailer")) << pdf.mid(at, 40).constData();
    EXPECT_TRUE(pdf.mid(at).contains("/Size " + QByteArray::number(size)));
    EXPECT_TRUE(pdf.mid(at).contains("/Root 1 0 R"));

    QByteArray err;
    const QString info = QString::fromUtf8(runTool("pdfinfo", {path}, &err));
    EXPECT_TRUE(err.isEmpty()) << err.constData();
    EXPECT_TRUE(info.contains(QRegularExpression("Creator:\\s+zorreport"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(r.pageCount())))) << info.toStdString();
    // Each face once, a CID TrueType subset, embedded.
    const QString fonts = QString::fromUtf8(runTool("pdffonts", {path}));
    const QStringList rows = fonts.split('\n', Qt::SkipEmptyParts).mid(2);
    QStringList names;
    for (const QString& row : rows) {
        EXPECT_TRUE(row.contains("CID TrueType")) << row.toStdString();
        EXPECT_TRUE(row.contains(QRegularExpression("Identity-H\\s+yes\\s+yes\\s+yes"))) << row.toStdString();
        names << row.section(' ', 0, 0).section('+', 1);
    }
    for (const char* face : {"LiberationSans", "LiberationSans-Bold", "LiberationSans-Italic"}) EXPECT_EQ(names.count(face), 1) << face << "\n"
                                                                                                                                << fonts.toStdString();
    EXPECT_EQ(names.removeDuplicates(), 0) << fonts.toStdString();
}

// The logo every page header shows is one picture in the file, with its
// transparency as one soft mask; another picture of the same content is the
// same picture.
TEST(OwnPdf, EmbedsEachPictureOnceWithItsTransparency) {
    zortest::ensureApp();
    QTemporaryDir dir;
    const PreparedReport r = prepareMixed(300);
    ASSERT_GE(r.pageCount(), 8);
    exportPdf(r, dir.filePath("r.pdf"));
    QFile f(dir.filePath("r.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_EQ(pdf.count("/Subtype /Image"), 2);  // the colours and their mask
    EXPECT_EQ(pdf.count("/SMask "), 1);
    EXPECT_EQ(pdf.count(" Do Q"), 0);  // page contents are compressed
    // The same picture twice, as two images of equal content.
    PreparedReport twice;
    twice.page = r.page;
    PreparedPage& page = twice.pages.emplace_back(twice.styles);
    const QImage logo = translucentLogo();
    for (int i = 0; i < 2; ++i) {
        PreparedItem it;
        it.kind = PreparedItem::Kind::Image;
        it.setRect(QRectF(10 + i * 40, 10, 30, 15));
        it.first = page.addImage(logo.copy());
        page.items.push_back(it);
    }
    twice.pages.complete(0);
    exportPdf(twice, dir.filePath("twice.pdf"));
    QFile t(dir.filePath("twice.pdf"));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll().count("/Subtype /Image"), 2);
}

// The same pages give the same file, byte for byte but for its date,
// whichever worker thread meets a font or a picture first.
TEST(OwnPdf, TheSamePagesGiveTheSameFile) {
    zortest::ensureApp();
    QTemporaryDir dir;
    const PreparedReport r = prepareMixed(400);
    ASSERT_GE(r.pageCount(), 10);
    auto bytes = [&](const QString& name) {
        exportPdf(r, dir.filePath(name));
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromLatin1(f.readAll()).replace(QRegularExpression("/CreationDate \\(D:\\d+Z\\)"), "/CreationDate ()").toLatin1();
    };
    const QByteArray first = bytes("a.pdf");
    EXPECT_TRUE(first.contains("/CreationDate ()"));
    for (const char* name : {"b.pdf", "c.pdf", "d.pdf"}) EXPECT_TRUE(bytes(name) == first) << name;
}

// An export that cannot be written says where and why, and leaves neither
// the target nor a temporary file behind.
TEST(OwnPdf, AnUnwritableTargetGivesTheErrorAndLeavesNoFile) {
    zortest::ensureApp();
    QTemporaryDir dir;
    const PreparedReport r = prepareMixed(20);
    QFile blocker(dir.filePath("archivo"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const QString& bad : {dir.filePath("no/existe/r.pdf"), dir.filePath("archivo/r.pdf")}) {
        try {
            exportPdf(r, bad);
            ADD_FAILURE() << "no error for " << bad.toStdString();
        } catch (const EReportError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("No se pudo escribir el archivo %1: ").arg(bad))) << e.what();
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"archivo"});
}

// A subset keeps every glyph id: kept glyphs (and the parts of composite
// ones) draw as in the font, the others are empty.
// A face with no TrueType outlines (CFF, Type 1) cannot be embedded as a
// TrueType subset: its glyphs are drawn as their outlines, so the page looks
// as painted and no font is left for the viewer to guess.
TEST(OwnPdf, AFaceWithoutTrueTypeOutlinesShowsAsPainted) {
    zortest::ensureApp();
    installFontSubstitutions();
    const QString family = QStringLiteral("Nimbus Sans");
    ASSERT_TRUE(QRawFont::fromFont(QFont(family, 12)).fontTable("glyf").isEmpty()) << "the test needs a CFF or Type 1 face: " << family.toStdString();
    static Report report(ReportDefinition::parse(R"(<report><page paper="A4"/>
      <band type="MasterData" name="D" height="10" dataset="rows">
        <memo name="N" left="10" top="0" width="120" height="10" font="Nimbus Sans" size="16">Señal número [rows."N"]</memo>
        <memo name="A" left="130" top="0" width="60" height="10" size="12">Año [rows."N"]</memo></band></report>)"));
    static TableDataSource data({{"N", FieldType::Integer}});
    data = TableDataSource({{"N", FieldType::Integer}});
    for (int i = 0; i < 20; ++i) data.appendRow({rtl::Variant(std::int32_t(i))});
    report.setDataSet("rows", &data);
    const PreparedReport r = report.prepare();
    QTemporaryDir dir;
    const QString own = dir.filePath("own.pdf"), ref = dir.filePath("ref.pdf");
    exportPdf(r, own);
    referencePdf(r, ref);
    // Every font the file names is embedded.
    const QStringList fonts = QString::fromUtf8(runTool("pdffonts", {own})).split(u'\n', Qt::SkipEmptyParts).mid(2);
    EXPECT_FALSE(fonts.isEmpty());
    static const QRegularExpression columns(QStringLiteral("\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
    for (const QString& line : fonts) {
        const QRegularExpressionMatch m = columns.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        EXPECT_EQ(m.captured(1), "yes") << "not embedded: " << line.toStdString();
    }
    QString error;
    EXPECT_TRUE(zortest::pdfText(own, &error).contains(QStringLiteral("Año 19"))) << error.toStdString();
    expectSamePixels(own, ref, 1, 4);
}

TEST(TrueTypeSubset, KeepsGlyphIdsAndTheComponentsOfCompositeGlyphs) {
    zortest::ensureApp();
    installFontSubstitutions();
    QFont font("Arial");
    font.setPixelSize(100);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    const QList<quint32> ids = raw.glyphIndexesForString(QStringLiteral("AÁñz"));
    ASSERT_EQ(ids.size(), 4);
    const QByteArray sub = pdf::subsetTrueType([&](const char tag[4]) { return raw.fontTable(tag); }, {ids[0], ids[1], ids[2]});
    ASSERT_FALSE(sub.isEmpty());
    EXPECT_LT(sub.size(), raw.fontTable("glyf").size() / 4);
    const QRawFont back(sub, 100);
    ASSERT_TRUE(back.isValid());
    for (int i = 0; i < 3; ++i) {
        const QPainterPath a = raw.pathForGlyph(ids[i]), b = back.pathForGlyph(ids[i]);
        EXPECT_FALSE(b.isEmpty()) << i;
        EXPECT_EQ(a.boundingRect(), b.boundingRect()) << i;
        EXPECT_EQ(a.elementCount(), b.elementCount()) << i;
    }
    EXPECT_TRUE(back.pathForGlyph(ids[3]).isEmpty());
    EXPECT_FALSE(raw.pathForGlyph(ids[3]).isEmpty());
}

}  // namespace
