// Outputs read back from real files: PDF text and fonts, XLSX and XML spreadsheet cells.
#include "helpers.h"

#include "platform/reports/output.h"
#include "platform/reports/preview.h"

#include <QDir>
#include <QDomDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>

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
        ASSERT_GE(at, 0) << "missing or out of order: " << e.toStdString() << "\n" << text.toStdString();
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
    const QString target = dir.filePath("p.pdf");
    dialogHooks().saveFile = [&](QWidget*, const QString&, const QString&) { return target; };
    EXPECT_EQ(w.exportTo("pdf"), target);
    EXPECT_TRUE(QFile::exists(target));
    dialogHooks().saveFile = [](QWidget*, const QString&, const QString&) { return QString(); };
    EXPECT_EQ(w.exportTo("xlsx"), QString());
    dialogHooks().print = [](QPrinter&, QWidget*) { return false; };
    EXPECT_FALSE(w.print());
    resetDialogHooks();
    EXPECT_TRUE(w.find("GRAN TOTAL"));
    EXPECT_FALSE(w.find("no existe en el reporte"));
}

}  // namespace
