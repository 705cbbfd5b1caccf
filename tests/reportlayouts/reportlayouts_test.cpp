// The report data module and its five layouts, printed from small result
// tables: pages read back from the PDF (headings, group totals, the grand
// total against the rows, blank fund totals, page breaks), the variables, the
// preview and the exports, and the golden page texts of each layout.
#include "golden.h"
#include "helpers.h"

#include "host/session.h"
#include "language/klngdefi.h"
#include "platform/reports/output.h"
#include "platform/reports/preview.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/application.h"
#include "platform/vcl/modal.h"
#include "report/dtmdulvar.h"
#include "report/dtmreporte.h"
#include "report/report_kinds.h"
#include "report/report_params.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QDir>
#include <QTemporaryDir>

#include <array>
#include <gtest/gtest.h>

#include <map>
#include <set>

using report::TDtmReporte;

namespace {

// One row of CdsDulvar, amounts in cents.
struct Fila {
    // COD_TERN, the category. The outermost group of each layout breaks on it, so rows of one
    // category have to be adjacent.
    int tern;
    const char* nomTern;
    const char* tip;
    // COD_TERC, the third party; a double because the table holds the code as a float. The second
    // group of the detail layouts breaks on it.
    double terc;
    const char* nomTerc;
    // COD_EMPL. In fixtures without employee lines it repeats the third party's code.
    double empl;
    const char* nomEmpl;
    // Municipality code, filled just for the employee detail, whose innermost group breaks on it.
    const char* mpio;
    const char* nomMpio;
    // Whole cents, so that the sums the tests expect are exact; the conversion to a decimal amount
    // happens when the row is appended.
    qint64 val;
    // The fund's total, set on the last row of a fund in the social-security fixture. Left at 0
    // elsewhere, which that layout prints as a blank.
    qint64 tot = 0;
};

// The result table as the deductions module creates it.
std::unique_ptr<db::ClientDataSet> resultado(const std::vector<Fila>& filas, const QString& indice = QStringLiteral("COD_TERN")) {
    // The fields come from defineResultTable, the production definition, so they must exist before
    // a row is appended. The values of appendRecord are positional and follow its field order; a
    // field added there needs its value here too. Names are converted from UTF-8 because the
    // fixtures hold plain C strings.
    auto cds = std::make_unique<db::ClientDataSet>();
    cds->setObjectName(QStringLiteral("CdsDulvar"));
    report::defineResultTable(*cds, indice);
    for (const Fila& f : filas)
        cds->appendRecord({std::int16_t(f.tern), QString::fromUtf8(f.nomTern), QString::fromUtf8(f.tip), f.terc,
                           QString::fromUtf8(f.nomTerc), f.empl, QString::fromUtf8(f.nomEmpl), QString::fromUtf8(f.mpio),
                           QString::fromUtf8(f.nomMpio), double(f.val) / 100.0, double(f.tot) / 100.0});
    // Appending moves the cursor; this puts it back on the first row in index order.
    cds->first();
    return cds;
}

// Draws a small PNG in memory, a blue field with a white line across the middle, so the image
// column has real picture data without a file on disk.
QByteArray logo() {
    QImage img(60, 30, QImage::Format_RGB32);
    img.fill(QColor(30, 80, 160));
    for (int x = 0; x < 60; ++x) img.setPixelColor(x, 15, Qt::white);
    QByteArray bytes;
    QBuffer buf(&bytes);
    // QImage::save needs a device that is open for writing; the buffer then fills the byte array
    // that is returned.
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// The company catalogue with a single row, code 1. The page header takes its company name from
// here, as the long-name test shows by editing this table.
std::unique_ptr<db::ClientDataSet> empresas() {
    auto cds = std::make_unique<db::ClientDataSet>();
    cds->setObjectName(QStringLiteral("CdsGnEmpre"));
    auto& d = cds->fieldDefs();
    d.add(QStringLiteral("COD_EMPR"), db::FieldType::SmallInt);
    d.add(QStringLiteral("INI_EMPR"), db::FieldType::String, 10);
    d.add(QStringLiteral("NOM_EMPR"), db::FieldType::String, 80);
    d.add(QStringLiteral("BMP_REPO"), db::FieldType::Blob);
    d.add(QStringLiteral("NIT_EMPR"), db::FieldType::Float);
    d.add(QStringLiteral("PAI_EMPR"), db::FieldType::SmallInt);
    // The fields must be defined before this call, which makes the table from them; the row below
    // gives its values in the same order.
    cds->createDataSet();
    cds->appendRecord({std::int16_t(1), QStringLiteral("EPR"), QStringLiteral("EMPRESA DE PRUEBA S.A."), logo(), 890900123.0,
                       std::int16_t(169)});
    cds->first();
    return cds;
}

// What QryEmpresa brings from the server for the current company.
std::unique_ptr<db::ClientDataSet> empresaActual() {
    // Same company and NIT as in empresas(), with just three fields and the name as a fixed-width
    // column of 80 characters.
    auto cds = std::make_unique<db::ClientDataSet>();
    cds->setObjectName(QStringLiteral("QryEmpresaLocal"));
    auto& d = cds->fieldDefs();
    d.add(QStringLiteral("NOM_EMPR"), db::FieldType::FixedChar, 80);
    d.add(QStringLiteral("NIT_EMPR"), db::FieldType::Float);
    d.add(QStringLiteral("BMP_REPO"), db::FieldType::Blob);
    cds->createDataSet();
    cds->appendRecord({QStringLiteral("EMPRESA DE PRUEBA S.A."), 890900123.0, logo()});
    cds->first();
    return cds;
}

// The kind at a selector index of the table.
report::ReportKind kindAt(int index) { return report::kReportKinds.at(std::size_t(index)).kind; }

// Plays the part of the form. The data module asks it for its texts and parameters, and because
// the members are open a test can change one between two runs and see what the next report prints.
struct Controles : report::TReporteControles {
    report::ReportParameters run;
    // Returns a reference to the member, so what SetUp or a test writes into run afterwards is
    // seen by the module.
    const report::ReportParameters& runParameters() const override { return run; }
    // The defaults that the header and footer checks look for; the date is day first, to agree
    // with the format in use.
    QString programa = QStringLiteral("KDulvar"), titulo = QStringLiteral("ALCALDÍA DE PRUEBA"),
            nomUcco = QStringLiteral("SECRETARÍA GENERAL"), cdp = QStringLiteral("123"), fecInic = QStringLiteral("01/03/2024");
    QString pnlProgramaTexto() const override { return programa; }
    QString EdtTituloTexto() const override { return titulo; }
    QString EdtNomUccoTexto() const override { return nomUcco; }
    QString EdtCdpTexto() const override { return cdp; }
    QString EdtFecInicTexto() const override { return fecInic; }
};

// "$1,234.50" under the default format settings.
QString pesos(qint64 cents) {
    // Expects an amount of zero or more. 125050000 cents give "1250500"; commas go in from the
    // right at 4 and then at 1, which makes "1,250,500", and the cents add ".00".
    QString entero = QString::number(cents / 100);
    // Stops before position 0, so "500" gets no leading comma.
    for (int i = entero.size() - 3; i > 0; i -= 3) entero.insert(i, ',');
    // The cents are padded to two digits: 5 becomes "05".
    return QStringLiteral("$%1.%2").arg(entero).arg(cents % 100, 2, 10, QChar('0'));
}

// Collects the amounts of a line from left to right. Comparing the whole list also proves that a
// column is blank, since a blank adds no entry.
QStringList amountsOf(const QString& line) {
    static const QRegularExpression re(QStringLiteral(R"(\$[0-9,]+\.[0-9]{2})"));
    QStringList out;
    for (auto it = re.globalMatch(line); it.hasNext();) out << it.next().captured(0);
    return out;
}

// The module with the test's tables, the session and the report parameters.
class ReportLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before the data module and its reports are created.
        zortest::ensureApp();
        // The session is shared by the whole process and a test may change it, so each test starts
        // by writing these values again.
        session::current().gStCodUsua = QStringLiteral("ADMIN");
        session::current().gStDateFormat = QStringLiteral("dd/mm/yyyy");
        // Year first here, while the footer is expected to show it as 17/05/2024.
        session::current().gStFechaCliente = QStringLiteral("2024-05-17");
        // The signatories go straight into the parameters, without the form's validation; the
        // "(A)" is therefore part of the text here and is expected on the page unchanged.
        controles.run.gStNomFir1 = QStringLiteral("ANA PÉREZ");
        controles.run.gStNomCar1 = QStringLiteral("Tesorera (A)");
        controles.run.gStNomFir2 = QStringLiteral("LUIS GÓMEZ");
        controles.run.gStNomCar2 = QStringLiteral("Pagador");
        dtm = std::make_unique<TDtmReporte>();
        // The module gets plain pointers to the controls and to the tables; they stay owned by the
        // fixture and must outlive it.
        dtm->setControles(&controles);
        dtm->setEmpresas(cdsEmpresas.get());
        dtm->frxDBDtsIMPEmpresa->setDataSet(cdsEmpresa.get());
        // A fixed clock for each report. The pages print date and time, so without it neither the
        // footer checks nor the golden texts could be repeated.
        for (reports::Report* r : dtm->Reportes()) r->setNow(zortest::goldenNow());
    }

    // The pages of kind `kind` over `filas`, read back from the PDF.
    QStringList paginas(int kind, const std::vector<Fila>& filas, const QString& indice = QStringLiteral("COD_TERN")) {
        // Assigning destroys the table of an earlier call, to which the module may still point;
        // setResultado has to follow before anything is prepared.
        cds = resultado(filas, indice);
        dtm->setResultado(cds.get());
        const QString pdf = dir.filePath(QStringLiteral("k%1.pdf").arg(kind));
        // Goes the whole way through preparation and PDF export, so the checks see what is printed
        // and not just what the layout defines.
        dtm->Exportar(kindAt(kind), pdf);
        // ZOR_KEEP_PDF=folder keeps the last PDF of each kind there, for a look.
        if (const QString keep = qEnvironmentVariable("ZOR_KEEP_PDF"); !keep.isEmpty()) {
            const QString target = keep + QStringLiteral("/") + dtm->Reporte(kindAt(kind))->objectName() + QStringLiteral(".pdf");
            // QFile::copy does not overwrite, so an older copy must be removed first.
            QFile::remove(target);
            QFile::copy(pdf, target);
        }
        QString error;
        const QString text = zortest::pdfText(pdf, &error);
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // The extracted text separates pages with a form feed. A separator after the last page
        // would count as one more page, so blank pages at the end are dropped; a blank page in the
        // middle is kept and would show in the page count.
        QStringList pages = text.split(QChar('\f'));
        while (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
        return pages;
    }

    // Members are destroyed in reverse order. The controls and tables are declared before dtm, so
    // the module that points to them goes first.
    Controles controles;
    // The two company tables are built with the fixture; cds stays null until a test fills it with
    // rows.
    std::unique_ptr<db::ClientDataSet> cdsEmpresas = empresas(), cdsEmpresa = empresaActual(), cds;
    std::unique_ptr<TDtmReporte> dtm;
    QTemporaryDir dir;
};

QStringList lineas(const QString& page) { return page.split('\n'); }

// The first line of `page` that contains `needle` (trimmed), or "".
QString linea(const QString& page, const QString& needle) {
    // The match is case sensitive and takes the first line from the top. Callers use the empty
    // answer as "not printed", so a needle should be specific enough not to hit an earlier line.
    for (const QString& l : lineas(page))
        if (l.contains(needle)) return l.trimmed();
    return {};
}

// Counts lines, not occurrences: a text that stands twice on one line counts once.
int cuenta(const QString& page, const QString& needle) {
    int n = 0;
    for (const QString& l : lineas(page))
        if (l.contains(needle)) ++n;
    return n;
}

// Sums of VAL_TRAN (and TOT_TRAN) by category, and over all rows.
struct Sumas {
    // Keyed by category code, in cents. A category seen for the first time starts at 0 because
    // operator[] of the map creates it so.
    std::map<int, qint64> val, tot;
    qint64 valTotal = 0, totTotal = 0;
};
// Computed from the rows alone, without the report engine, to give the printed totals an
// independent value to be compared with.
Sumas sumas(const std::vector<Fila>& filas) {
    Sumas s;
    for (const Fila& f : filas) {
        s.val[f.tern] += f.val;
        s.tot[f.tern] += f.tot;
        s.valTotal += f.val;
        s.totTotal += f.tot;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Fixtures: rows as the processing writes them for each kind.

const std::vector<Fila> kTerceros = {
    {7, "Libranzas", "N", 800000001, "COOPERATIVA FINANCIERA DEL NORTE", 800000001, "COOPERATIVA FINANCIERA DEL NORTE", "", "", 125050000},
    {7, "Libranzas", "N", 860512377, "SINTRAKOVE", 860512377, "SINTRAKOVE", "", "", 95000},
    {7, "Libranzas", "N", 899304128, "FONDO SOLIDARIO", 899304128, "FONDO SOLIDARIO", "", "", 5000},
    {8, "Aportes", "C", 71234567, "RESTREPO GÓMEZ MARÍA", 71234567, "RESTREPO GÓMEZ MARÍA", "", "", 4567833},
    {8, "Aportes", "N", 890903938, "CAJA DE COMPENSACIÓN", 890903938, "CAJA DE COMPENSACIÓN", "", "", 12000000},
    {2, "Reintegros", "N", 800123456, "BANCO POPULAR", 800123456, "BANCO POPULAR", "", "", 33300},
};

const std::vector<Fila> kDetalle = {
    {5, "Aportes Voluntarios", "C", 800200001, "PORVENIR", 1017123, "ARANGO PÉREZ JUAN", "", "", 10000000},
    {5, "Aportes Voluntarios", "C", 800200001, "PORVENIR", 1017456, "BEDOYA RÍOS ANA", "", "", 5050000},
    {5, "Aportes Voluntarios", "N", 800200002, "PROTECCIÓN", 800200002, "PROTECCIÓN", "", "", 750000},
    {6, "Fomento a la Construcción", "C", 800300001, "FONDO NACIONAL DEL AHORRO", 43111222, "CARDONA LUZ", "", "", 2000000},
};

const std::vector<Fila> kSegSocial = {
    {1, "AFP", "N", 800100001, "A.F.P. PORVENIR", 800100001, "A.F.P. PORVENIR", "", "", 40000000},
    {1, "AFP", "N", 800100001, "A.F.P. FDO SOLID. PORVENIR", 800100001, "A.F.P. FDO SOLID. PORVENIR", "", "", 1000000},
    {1, "AFP", "N", 800100001, "A.F.P. FDO SUBSI. PORVENIR", 800100001, "A.F.P. FDO SUBSI. PORVENIR", "", "", 500000, 41500000},
    {1, "AFP", "N", 800100002, "A.F.P. COLFONDOS", 800100002, "A.F.P. COLFONDOS", "", "", 2345678, 2345678},
    {2, "EPS", "N", 800400001, "SURA EPS", 800400001, "SURA EPS", "", "", 30000050, 30000050},
    {2, "EPS", "N", 800400002, "NUEVA EPS", 800400002, "NUEVA EPS", "", "", 999999, 999999},
};

const std::vector<Fila> kReintegros = {
    {2, "Reintegros", "N", 800500001, "BANCO POPULAR", 800500001, "REINTEGRO DE INCAPACIDADES", "", "", 150000},
    {2, "Reintegros", "N", 800500001, "BANCO POPULAR", 800500001, "REINTEGRO DE VIÁTICOS", "", "", 45000},
    {2, "Reintegros", "C", 800500002, "DAVIVIENDA", 800500002, "REINTEGRO DE INCAPACIDADES", "", "", 150000},
    {2, "Reintegros", "C", 800500002, "DAVIVIENDA", 800500002, "REINTEGRO DE VIÁTICOS", "", "", 45000},
};

const std::vector<Fila> kEmpleados = {
    {7, "Libranzas", "C", 800600001, "COOPERATIVA COOMEVA", 1020304, "ÁLVAREZ RUIZ PEDRO", "05001", "MEDELLÍN", 300000},
    {7, "Libranzas", "C", 800600001, "COOPERATIVA COOMEVA", 1020305, "BOTERO DÍAZ LINA", "05001", "MEDELLÍN", 250050},
    {7, "Libranzas", "C", 800600001, "COOPERATIVA COOMEVA", 1020306, "CASTAÑO MEJÍA RAÚL", "05088", "BELLO", 125000},
    {7, "Libranzas", "C", 800600002, "BANCO DE BOGOTÁ", 1020307, "DUQUE SALAZAR EVA", "05001", "MEDELLÍN", 400000},
    {8, "Aportes", "C", 800600003, "CAJA DE COMPENSACIÓN", 1020308, "ESCOBAR TORO JOSÉ", "05088", "BELLO", 99999},
};

// The rows of each kind, in kind order; a kind without rows here fails the
// test that asks for them instead of reading past the list.
const std::vector<Fila>& fixture(int kind) {
    // The position is the selector index of the kind, so the order must follow the table of kinds;
    // the entries are pointers to the fixtures above and nothing is copied.
    static const std::array<const std::vector<Fila>*, 5> all{&kTerceros, &kDetalle, &kSegSocial, &kReintegros, &kEmpleados};
    return *all.at(std::size_t(kind));
}
// Social security is also ordered by third party, which keeps the lines of one fund together under
// its category.
QString indice(int kind) { return kind == 2 ? QStringLiteral("COD_TERN;COD_TERC") : QStringLiteral("COD_TERN"); }

// ---------------------------------------------------------------------------
// The definitions themselves.

struct Definicion {
    // Index of the kind in the selector, passed through kindAt to reach its report.
    int kind;
    const char* name;
    std::vector<const char*> conditions;  // group conditions, outermost first
    // Runs parallel to the conditions: entry i tells whether group i starts a new page. For the
    // employee detail {true, true, false} means that category and third party break the page and
    // the municipality does not.
    std::vector<bool> newPage;
    const char* subtitle;
    // Column titles in the order in which they stand in the category heading's band.
    std::vector<const char*> titles;
};
void PrintTo(const Definicion& c, std::ostream* os) { *os << c.name; }

// Joins the prepared module of ReportLayouts with a parameter, so each case runs with a fresh
// module.
class LayoutDefinition : public ReportLayouts, public ::testing::WithParamInterface<Definicion> {};

// One per kind, in kind order.
const Definicion kDefiniciones[] = {
    Definicion{0, "frxRptDulvar", {"COD_TERN"}, {false}, "Descuentos Nómina Terceros", {"NIT ó C.C", "TIPO", "TERCERO", "DEDUCIDO"}},
    Definicion{1, "frxRptDetTerc", {"COD_TERN", "COD_TERC"}, {true, false}, "Descuentos Nómina Terceros", {"NIT ó C.C", "TIPO", "TERCERO", "DEDUCIDO"}},
    Definicion{2, "frxRptSegSoci", {"COD_TERN"}, {false}, "Descuentos Nómina Seguridad Social", {"NIT", "ENTIDAD", "DEDUCIDO", "TOTAL"}},
    Definicion{3, "frxRptReint", {"COD_TERN", "COD_TERC"}, {false, false}, "Descuentos Nómina Terceros", {"NIT ó C.C", "TERCERO", "DEDUCIDO"}},
    Definicion{4, "frxRptTerEmpl", {"COD_TERN", "COD_TERC", "COD_MPIO"}, {true, true, false}, "Descuentos Nómina Terceros", {"NIT ó C.C", "TIPO", "TERCERO", "DEDUCIDO"}}};

// The component's name becomes the test's name, which GoogleTest wants unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, LayoutDefinition, ::testing::ValuesIn(kDefiniciones),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LayoutDefinition, PageVariablesAndGroupsAreTheOnesOfItsKind) {
    const Definicion& c = GetParam();
    // The component is checked both by kind and by name, and the two ways must lead to the same
    // object.
    report::TfrxReport* comp = dtm->Reporte(kindAt(c.kind));
    EXPECT_EQ(comp->objectName(), QString::fromLatin1(c.name));
    EXPECT_EQ(dtm->findComponent(QString::fromLatin1(c.name)), comp);
    const reports::ReportDefinition& def = *comp->reportDefinition();
    EXPECT_EQ(def.name, QString::fromLatin1(c.name));
    // Letter size in millimetres, 8.5 by 11 inches, with margins of 10 on the four sides.
    EXPECT_DOUBLE_EQ(def.page.widthMm, 215.9);
    EXPECT_DOUBLE_EQ(def.page.heightMm, 279.4);
    for (double m : {def.page.marginLeft, def.page.marginTop, def.page.marginRight, def.page.marginBottom}) EXPECT_DOUBLE_EQ(m, 10);

    // The order is part of the check. The sizes are compared with ASSERT first, so the loop cannot
    // index past the end of the variables.
    const QStringList vars = {"gStCodUsua", "gStDateFormat", "gStNomProg", "gStTitulo", "gStNomCcos", "gStCdp",
                              "gStMesNomi", "gStAnoNomi", "gStNomFir1", "gStNomCar1", "gStNomFir2", "gStNomCar2", "gStFecVers"};
    ASSERT_EQ(def.variables.size(), std::size_t(vars.size()));
    for (int i = 0; i < vars.size(); ++i) {
        EXPECT_EQ(def.variables[std::size_t(i)].name, vars[i]);
        EXPECT_EQ(def.variables[std::size_t(i)].category, QStringLiteral(" Globales"));
        // The definition holds no values: they are supplied while the report runs, by the callback
        // that the Variables cases call directly.
        EXPECT_TRUE(def.variables[std::size_t(i)].value.isEmpty());
    }

    auto groups = def.bandsOf(reports::BandType::GroupHeader);
    // Fatal on purpose, as the loop below indexes the conditions and the page-break flags by
    // group.
    ASSERT_EQ(groups.size(), c.conditions.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i]->condition, QStringLiteral("frxDBDtsDulvar.\"%1\"").arg(QLatin1String(c.conditions[i])));
        EXPECT_EQ(groups[i]->startNewPage, c.newPage[i]) << i;
        // Only the category heading comes back on a new page.
        EXPECT_EQ(groups[i]->reprintOnNewPage, i == 0) << i;
    }
    // Each group that opens needs its footer, where its total is printed.
    EXPECT_EQ(def.bandsOf(reports::BandType::GroupFooter).size(), c.conditions.size());
    auto data = def.bandsOf(reports::BandType::MasterData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]->name, QStringLiteral("MasterData1"));
    EXPECT_EQ(data[0]->dataSet, QStringLiteral("frxDBDtsDulvar"));

    // Arial throughout; the column titles on shaded, framed cells.
    QStringList titles;
    for (reports::ReportObject* o : def.objects())
        if (auto* m = dynamic_cast<reports::MemoObject*>(o)) {
            EXPECT_EQ(m->font.family, QStringLiteral("Arial")) << m->name.toStdString();
            if (m->fill.isValid() && groups[0]->objects.size() && m->rect.top() > 1) titles << m->text();
        }
    QStringList expected;
    for (const char* t : c.titles) expected << QString::fromUtf8(t);
    QStringList shown;
    // A top above 1 leaves out the category heading at the head of the band and keeps the column
    // titles below it, collected in the order of the band's objects.
    for (auto& o : groups[0]->objects)
        if (auto* m = dynamic_cast<reports::MemoObject*>(o.get()); m && m->rect.top() > 1) {
            shown << m->text();
            EXPECT_TRUE(m->fill.isValid());
            EXPECT_EQ(m->frame, unsigned(reports::FrameAll));
        }
    EXPECT_EQ(shown, expected);
    // The subtitle may be any memo of the page header, so the loop asks whether one of them has
    // exactly that text.
    bool subtitle = false;
    for (auto& o : def.bandsOf(reports::BandType::PageHeader)[0]->objects)
        if (auto* m = dynamic_cast<reports::MemoObject*>(o.get())) subtitle |= m->text() == QString::fromUtf8(c.subtitle);
    EXPECT_TRUE(subtitle);
}

// The language component reaches every report through its properties.
TEST_P(LayoutDefinition, ThePropertiesThatTheLanguageComponentReadsLeadToTheReport) {
    report::TfrxReport* comp = dtm->Reporte(kindAt(GetParam().kind));
    // Compares addresses, not contents: the properties must lead to the live report and its own
    // definition, since a memo changed in a copy would not show on the printed page.
    EXPECT_EQ(comp->property("Report").value<reports::Report*>(), comp->report());
    EXPECT_EQ(comp->property("ReportDefinition").value<reports::ReportDefinition*>(), &comp->report()->definition());
}

// Every kind of the table has its component, named as the table says, over its own layout.
TEST_F(ReportLayouts, EveryKindOfTheTableHasItsReport) {
    // The module's reports and the table of expected definitions must both have one entry for each
    // kind, so a kind added to the table fails here until the other two follow.
    EXPECT_EQ(dtm->Reportes().size(), std::size_t(report::kNumReportKinds));
    EXPECT_EQ(std::size(kDefiniciones), std::size_t(report::kNumReportKinds));
    for (const report::ReportKindInfo& k : report::kReportKinds) {
        const QString name = QString::fromUtf16(k.component);
        EXPECT_EQ(dtm->Reporte(k.kind)->objectName(), name);
        EXPECT_EQ(dtm->Reporte(k.kind)->reportDefinition()->name, name);
        // The layout is looked for under the resource path that the module gives for the kind, so
        // a layout left out of the resources is noticed without preparing a report.
        EXPECT_TRUE(QFile::exists(TDtmReporte::layoutResource(k.kind))) << name.toStdString();
    }
}

// ---------------------------------------------------------------------------
// The variables.

struct VariableCase {
    // The variable as the layouts name it, handed to the callback.
    const char* name;
    // Start date typed in the form. The month and year variables are derived from it; the other
    // cases keep one fixed date.
    const char* fecInic;
    const char* expected;
};
void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.name << " " << c.fecInic; }

class Variables : public ReportLayouts, public ::testing::WithParamInterface<VariableCase> {};

// The index goes into the test name because a variable such as gStMesNomi has several cases and
// the names must be unique. The last case asks for a name that the callback does not know.
INSTANTIATE_TEST_SUITE_P(
    Table, Variables,
    ::testing::Values(VariableCase{"gStMesNomi", "15/03/2024", "MARZO"}, VariableCase{"gStAnoNomi", "15/03/2024", "2024"},
                      VariableCase{"gStMesNomi", "01/01/1999", "ENERO"}, VariableCase{"gStAnoNomi", "31/12/1999", "1999"},
                      VariableCase{"gStMesNomi", "30/09/2025", "SEPTIEMBRE"}, VariableCase{"gStMesNomi", "31/12/2025", "DICIEMBRE"},
                      VariableCase{"gStNomFir1", "15/03/2024", "ANA PÉREZ"}, VariableCase{"gStNomCar1", "15/03/2024", "Tesorera (A)"},
                      VariableCase{"gStNomFir2", "15/03/2024", "LUIS GÓMEZ"}, VariableCase{"gStNomCar2", "15/03/2024", "Pagador"},
                      VariableCase{"gStCodUsua", "15/03/2024", "ADMIN"}, VariableCase{"gStDateFormat", "15/03/2024", "dd/mm/yyyy"},
                      VariableCase{"gStNomProg", "15/03/2024", "KDulvar"}, VariableCase{"gStFecVers", "15/03/2024", "17/05/2024"}, VariableCase{"gStTitulo", "15/03/2024", "ALCALDÍA DE PRUEBA"},
                      VariableCase{"gStNomCcos", "15/03/2024", "SECRETARÍA GENERAL"}, VariableCase{"gStCdp", "15/03/2024", "123"},
                      VariableCase{"gStOtra", "15/03/2024", "sin tocar"}),
    [](const auto& info) { return std::string(info.param.name) + "_" + std::to_string(info.index); });

TEST_P(Variables, TheCallbackAnswersTheFormSessionAndParameters) {
    controles.fecInic = QString::fromUtf8(GetParam().fecInic);
    // The marker shows whether the callback wrote anything: for the unknown gStOtra it must still
    // be there afterwards.
    rtl::Variant v(QStringLiteral("sin tocar"));
    dtm->frxRptDulvarGetValue(QString::fromLatin1(GetParam().name), v);
    EXPECT_EQ(v.toString(), QString::fromUtf8(GetParam().expected));
}

TEST_F(ReportLayouts, MonthAndYearAreReadWhenTheReportRuns) {
    // One row is enough, as the month and year stand in the header of the first page.
    auto filas = std::vector<Fila>{kTerceros[0]};
    controles.fecInic = QStringLiteral("10/03/2024");
    QStringList p = paginas(0, filas);
    ASSERT_FALSE(p.isEmpty());
    EXPECT_FALSE(linea(p[0], QStringLiteral("NÓMINA DEL MES DE MARZO DE 2024")).isEmpty());
    // Same module and same rows, just another date: if the text were read once and kept, the
    // second run would still say MARZO DE 2024.
    controles.fecInic = QStringLiteral("10/11/2023");
    p = paginas(0, filas);
    EXPECT_FALSE(linea(p[0], QStringLiteral("NÓMINA DEL MES DE NOVIEMBRE DE 2023")).isEmpty());
}

TEST_F(ReportLayouts, AStartDateThatNoLongerParsesFailsTheReport) {
    // February has no day 31, so the text cannot be converted to a date. The error must come out
    // of the callback itself and also out of an export that needs the variable.
    controles.fecInic = QStringLiteral("31/02/2024");
    rtl::Variant v;
    EXPECT_THROW(dtm->frxRptDulvarGetValue(QStringLiteral("gStMesNomi"), v), rtl::EConvertError);
    cds = resultado(kTerceros);
    dtm->setResultado(cds.get());
    const QString pdf = dir.filePath(QStringLiteral("bad.pdf"));
    EXPECT_THROW(dtm->Exportar(kindAt(0), pdf), rtl::EConvertError);
    // The failure comes before an output file exists, so no half-written PDF is left behind.
    EXPECT_FALSE(QFile::exists(pdf));
}

// ---------------------------------------------------------------------------
// The printed pages.

// Each category: one heading, its TOTAL equal to the sum of its rows; the
// grand total equal to the sum of all rows.
struct TotalsCase {
    // Selector index of the kind. The golden cases use this struct too.
    int kind;
    const char* name;
};
void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.name; }
class Totals : public ReportLayouts, public ::testing::WithParamInterface<TotalsCase> {};
// Together the five cases cover each fixture, and a failing layout is named in the test's name.
INSTANTIATE_TEST_SUITE_P(Kinds, Totals,
                         ::testing::Values(TotalsCase{0, "frxRptDulvar"}, TotalsCase{1, "frxRptDetTerc"}, TotalsCase{2, "frxRptSegSoci"},
                                           TotalsCase{3, "frxRptReint"}, TotalsCase{4, "frxRptTerEmpl"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Totals, CategoryTotalsAndTheGrandTotalAddUpTheRows) {
    const int kind = GetParam().kind;
    const auto& filas = fixture(kind);
    const QStringList pages = paginas(kind, filas, indice(kind));
    ASSERT_FALSE(pages.isEmpty());
    // The pages are joined because a category's total may stand on a later page than its heading.
    const QString all = pages.join('\n');
    const Sumas s = sumas(filas);
    std::map<int, QString> nombres;
    // The headings print the category in capitals while the rows hold it in mixed case, so the
    // expected name is converted first.
    for (const Fila& f : filas) nombres[f.tern] = QString::fromUtf8(f.nomTern).toUpper();
    for (auto& [tern, nombre] : nombres) {
        const QString total = linea(all, QStringLiteral("TOTAL ") + nombre);
        ASSERT_FALSE(total.isEmpty()) << nombre.toStdString();
        // Social security has a second amount column with the funds' totals, so its total lines
        // must show two amounts; the other layouts show exactly one.
        QStringList expected = {pesos(s.val.at(tern))};
        if (kind == 2) expected << pesos(s.tot.at(tern));
        EXPECT_EQ(amountsOf(total), expected) << total.toStdString();
        // The heading itself: once, and again on each new page of its own,
        // which in the employee detail is one per third party.
        int headings = 0;
        // The whole trimmed line must equal the name, which leaves out the line "TOTAL " plus the
        // same name.
        for (const QString& l : lineas(all)) headings += l.trimmed() == nombre;
        // The number of distinct third parties is the number of pages a category takes in the
        // employee detail. Libranzas has two there and gets two headings; Aportes has one.
        std::set<double> terceros;
        for (const Fila& f : filas)
            if (f.tern == tern) terceros.insert(f.terc);
        EXPECT_EQ(headings, kind == 4 ? int(terceros.size()) : 1) << nombre.toStdString();
    }
    // For the first fixture the rows add up to 141751133 cents, so the line must show
    // $1,417,511.33.
    const QString gran = linea(all, QStringLiteral("GRAN TOTAL"));
    QStringList expected = {pesos(s.valTotal)};
    if (kind == 2) expected << pesos(s.totTotal);
    EXPECT_EQ(amountsOf(gran), expected) << gran.toStdString();
    EXPECT_EQ(cuenta(all, QStringLiteral("GRAN TOTAL")), 1);
    // The five-line header, once, on the first page.
    for (const char* h : {"ALCALDÍA DE PRUEBA", "SECRETARÍA GENERAL", "CERTIFICADO DE DISPONIBILIDAD PRESUPUESTAL No. 123",
                          "NÓMINA DEL MES DE MARZO DE 2024", "DESCUENTOS NÓMINA TERCEROS"}) {
        EXPECT_EQ(cuenta(pages[0], QString::fromUtf8(h)), 1) << h;
        // Once on the first page and once in the whole text means that the later pages do not
        // repeat it. The match is case sensitive, so the capitals of this title are not confused
        // with the mixed-case subtitle that each page carries.
        EXPECT_EQ(cuenta(all, QString::fromUtf8(h)), 1) << h;
    }
    // The signatures after the grand total, on the last page.
    const QString last = pages.back();
    EXPECT_FALSE(linea(last, QStringLiteral("ANA PÉREZ")).isEmpty());
    EXPECT_FALSE(linea(last, QStringLiteral("Tesorera (A)")).isEmpty());
    EXPECT_FALSE(linea(last, QStringLiteral("LUIS GÓMEZ")).isEmpty());
    // Position in the extracted text stands for the order from top to bottom on the page.
    EXPECT_GT(last.indexOf(QStringLiteral("ANA PÉREZ")), last.indexOf(QStringLiteral("GRAN TOTAL")));
    // Page header and footer on every page.
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(cuenta(pages[i], QStringLiteral("EMPRESA DE PRUEBA S.A.")), 1) << i;
        EXPECT_FALSE(linea(pages[i], QStringLiteral("Nit: 890900123")).isEmpty()) << i;
        // Both numbers are checked: the page's own and the total, which is known only once the
        // whole report is prepared.
        EXPECT_FALSE(linea(pages[i], QStringLiteral("Página %1 de %2").arg(i + 1).arg(pages.size())).isEmpty()) << i;
        EXPECT_FALSE(linea(pages[i], QStringLiteral("Fecha: 15/03/2024")).isEmpty()) << i;
        EXPECT_FALSE(linea(pages[i], QStringLiteral("Hora: 09:30:00")).isEmpty()) << i;
        // The footer must show the version date itself and not the dd/mm/yyyy pattern, which is
        // also one of the report's variables.
        const QString pie = linea(pages[i], QStringLiteral("Orvane: KDulvar"));
        EXPECT_TRUE(pie.contains(QStringLiteral("Usuario: ADMIN")) && pie.contains(QStringLiteral("17/05/2024")) &&
                    !pie.contains(QStringLiteral("dd/mm/yyyy")) &&
                    pie.contains(QStringLiteral("Brelko")))
            << pie.toStdString();
        EXPECT_EQ(cuenta(pages[i], kind == 2 ? QStringLiteral("Descuentos Nómina Seguridad Social")
                                             : QStringLiteral("Descuentos Nómina Terceros")),
                  1)
            << i;
    }
}

TEST_F(ReportLayouts, OneCategoryPrintsOneHeadingOneTotalAndAnEqualGrandTotal) {
    // The first three rows share category 7, so the report has a single group and its total must
    // equal the grand total.
    const std::vector<Fila> filas(kTerceros.begin(), kTerceros.begin() + 3);
    const QStringList pages = paginas(0, filas);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(cuenta(pages[0], QStringLiteral("LIBRANZAS")), 2);  // heading and its TOTAL
    // 125150000 cents, printed as $1,251,500.00 on both total lines.
    const qint64 total = 125050000 + 95000 + 5000;
    EXPECT_EQ(amountsOf(linea(pages[0], QStringLiteral("TOTAL LIBRANZAS"))), QStringList{pesos(total)});
    EXPECT_EQ(amountsOf(linea(pages[0], QStringLiteral("GRAN TOTAL"))), QStringList{pesos(total)});
    // Third parties print with thousands separators, amounts in currency notation.
    EXPECT_EQ(amountsOf(linea(pages[0], QStringLiteral("800,000,001"))), QStringList{QStringLiteral("$1,250,500.00")});
}

TEST_F(ReportLayouts, SocialSecurityShowsEachFundTotalOnceOnItsLastLine) {
    const QStringList pages = paginas(2, kSegSocial, indice(2));
    ASSERT_EQ(pages.size(), 1);  // no page breaks
    // The fund's lines: the amount on each, the fund's total only on its last.
    const struct {
        const char* name;
        QStringList amounts;
    } lines[] = {
        {"A.F.P. PORVENIR", {pesos(40000000)}},
        {"A.F.P. FDO SOLID. PORVENIR", {pesos(1000000)}},
        {"A.F.P. FDO SUBSI. PORVENIR", {pesos(500000), pesos(41500000)}},
        {"A.F.P. COLFONDOS", {pesos(2345678), pesos(2345678)}},
        {"SURA EPS", {pesos(30000050), pesos(30000050)}},
        {"NUEVA EPS", {pesos(999999), pesos(999999)}},
    };
    // The names of a fund's lines resemble each other, so a line is accepted only if it and the
    // expected name both contain "FDO" or both lack it.
    for (const auto& l : lines) {
        QString found;
        for (const QString& x : lineas(pages[0]))
            if (x.contains(QString::fromUtf8(l.name)) && !x.contains(QStringLiteral("FDO")) == !QString::fromUtf8(l.name).contains("FDO"))
                found = x;
        // One amount means that the total column is blank. The third line of PORVENIR shows
        // $415,000.00, which is 400,000 + 10,000 + 5,000, and a fund with one line shows its
        // amount twice.
        EXPECT_EQ(amountsOf(found), l.amounts) << l.name << ": " << found.toStdString();
    }
    // Both columns give the same figure, 41500000 + 2345678 = 43845678 cents, because each fund's
    // total is the sum of its lines and is counted once.
    EXPECT_EQ(amountsOf(linea(pages[0], QStringLiteral("TOTAL AFP"))), QStringList({pesos(43845678), pesos(43845678)}));
    // Signatures stand under the grand total, on the same page.
    EXPECT_GT(pages[0].indexOf(QStringLiteral("LUIS GÓMEZ")), pages[0].indexOf(QStringLiteral("GRAN TOTAL")));
}

TEST_F(ReportLayouts, EmployeeDetailPrintsAMunicipalityBlockPerMunicipalityBeforeTheThirdPartyTotal) {
    const QStringList pages = paginas(4, kEmpleados);
    // A new page for each category and each third party: three third parties.
    ASSERT_EQ(pages.size(), 3);
    const QStringList l = lineas(pages[0]);
    // Index of the first line from the given start that contains the text, or -1. Line numbers
    // make it possible to compare the order of the blocks.
    auto at = [&l](const QString& needle, int from = 0) {
        for (int i = from; i < l.size(); ++i)
            if (l[i].contains(needle)) return i;
        return -1;
    };
    const int med = at(QStringLiteral("MEDELLÍN"));
    const int medTotal = at(QStringLiteral("TOTAL MEDELLÍN"));
    const int bello = at(QStringLiteral("BELLO"));
    const int belloTotal = at(QStringLiteral("TOTAL BELLO"));
    const int tercTotal = at(QStringLiteral("TOTAL COOPERATIVA COOMEVA"));
    // The strict order also proves that each municipality has a heading of its own: if the name
    // stood just on its total line, both searches would find the same line and the comparison
    // would fail.
    ASSERT_TRUE(med >= 0 && medTotal > med && bello > medTotal && belloTotal > bello && tercTotal > belloTotal)
        << pages[0].toStdString();
    EXPECT_EQ(amountsOf(l[medTotal]), QStringList{pesos(300000 + 250050)});
    EXPECT_EQ(amountsOf(l[belloTotal]), QStringList{pesos(125000)});
    // 550050 cents of Medellín and 125000 of Bello make 675050, printed as $6,750.50.
    EXPECT_EQ(amountsOf(l[tercTotal]), QStringList{pesos(675050)});
    // The third party's heading: its code and name; employees on the lines.
    EXPECT_TRUE(linea(pages[0], QStringLiteral("800,600,001")).contains(QStringLiteral("COOPERATIVA COOMEVA")));
    EXPECT_TRUE(linea(pages[0], QStringLiteral("1,020,304")).contains(QStringLiteral("ÁLVAREZ RUIZ PEDRO")));
    // The second third party on its own page, under the category heading again.
    EXPECT_FALSE(linea(pages[1], QStringLiteral("BANCO DE BOGOTÁ")).isEmpty());
    EXPECT_EQ(cuenta(pages[1], QStringLiteral("LIBRANZAS")), 2);  // heading repeated, and the category's TOTAL
    EXPECT_FALSE(linea(pages[1], QStringLiteral("TOTAL LIBRANZAS")).isEmpty());
    EXPECT_FALSE(linea(pages[2], QStringLiteral("APORTES")).isEmpty());
    // The last third party opens the category Aportes on a third page, and the grand total follows
    // there without a further page.
    EXPECT_FALSE(linea(pages[2], QStringLiteral("GRAN TOTAL")).isEmpty());
}

// Page breaks of the table: which categories start a page.
struct BreaksCase {
    // Selector index of the kind whose fixture the page list below refers to.
    int kind;
    const char* name;
    std::vector<int> pagesOfRows;  // the page (0-based) each fixture row prints on
};
void PrintTo(const BreaksCase& c, std::ostream* os) { *os << c.name; }
class Breaks : public ReportLayouts, public ::testing::WithParamInterface<BreaksCase> {};
// One entry for each row of the fixture. In the third-party detail the fourth row belongs to
// another category and moves to page 1; in the employee detail the fourth has a new third party
// and the fifth a new category, hence pages 1 and 2.
INSTANTIATE_TEST_SUITE_P(Kinds, Breaks,
                         ::testing::Values(BreaksCase{0, "frxRptDulvar", {0, 0, 0, 0, 0, 0}}, BreaksCase{1, "frxRptDetTerc", {0, 0, 0, 1}},
                                           BreaksCase{2, "frxRptSegSoci", {0, 0, 0, 0, 0, 0}},
                                           BreaksCase{3, "frxRptReint", {0, 0, 0, 0}},
                                           BreaksCase{4, "frxRptTerEmpl", {0, 0, 0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Breaks, EachRowPrintsOnThePageTheBreaksGiveIt) {
    const int kind = GetParam().kind;
    const auto& filas = fixture(kind);
    const QStringList pages = paginas(kind, filas, indice(kind));
    // The highest page index plus one, so {0, 0, 0, 1, 2} asks for exactly three pages.
    const int expectedPages = *std::max_element(GetParam().pagesOfRows.begin(), GetParam().pagesOfRows.end()) + 1;
    ASSERT_EQ(pages.size(), expectedPages);
    // Rows in index order: the fixtures are already sorted by category.
    for (std::size_t i = 0; i < filas.size(); ++i) {
        // The text that identifies a line depends on the layout: the summary and social security
        // print the third party, the others the name in the employee column, which for the refunds
        // holds the concept.
        const QString nombre = QString::fromUtf8(kind == 0 || kind == 2 ? filas[i].nomTerc : filas[i].nomEmpl);
        const int page = GetParam().pagesOfRows[i];
        // At least once and not exactly once, because a name can also appear on a heading or a
        // total line of the same page.
        EXPECT_GE(cuenta(pages[page], nombre), 1) << i << " " << nombre.toStdString();
    }
    // The first category starts under the header, on the first page.
    EXPECT_FALSE(linea(pages[0], QString::fromUtf8(filas[0].nomTern).toUpper()).isEmpty());
}

TEST_F(ReportLayouts, TheCategoryHeadingComesBackOnEveryNewPage) {
    std::vector<Fila> filas;
    // Ninety rows of one category, more than a page can hold, each with its own code from
    // 800000000 to 800000089.
    for (int i = 0; i < 90; ++i)
        filas.push_back({7, "Libranzas", "N", 800000000.0 + i, "TERCERO", 800000000.0 + i, "TERCERO", "", "", 100000});
    for (const int kind : {0, 1, 3}) {
        // In the detail reports all rows belong to one third party.
        const QStringList pages = paginas(kind, filas);
        ASSERT_GE(pages.size(), 2) << kind;
        for (int p = 0; p < pages.size(); ++p) {
            const QStringList l = lineas(pages[p]);
            // Both start at -1 and keep the first match, so a page without a heading fails the
            // check below instead of passing with an old index.
            int heading = -1, titles = -1;
            for (int i = 0; i < l.size(); ++i) {
                if (heading < 0 && l[i].trimmed() == QStringLiteral("LIBRANZAS")) heading = i;
                if (titles < 0 && l[i].contains(QStringLiteral("DEDUCIDO"))) titles = i;
            }
            EXPECT_GE(heading, 0) << kind << " page " << p;
            // The column titles must follow directly under the heading on each page, which shows
            // that the band comes back as a whole.
            EXPECT_EQ(titles, heading + 1) << kind << " page " << p;
        }
        // 90 times $1,000.00 is $90,000.00: the repeated headings must not restart or double the
        // sum.
        EXPECT_EQ(amountsOf(linea(pages.back(), QStringLiteral("GRAN TOTAL"))), QStringList{pesos(90 * 100000)});
    }
}

// A company name of the field's full 80 characters prints whole in the page
// header of every layout, on one line, inside its cell; a fund name with its
// prefix prints whole in the social-security table.
TEST_F(ReportLayouts, LongCompanyAndFundNamesPrintWhole) {
    const QString empresa = QStringLiteral("EMPRESA DE SERVICIOS PUBLICOS DOMICILIARIOS DE ACUEDUCTO DEL ORIENTE S.A. E.S.P.");
    ASSERT_EQ(empresa.size(), 80);
    cdsEmpresas->first();
    // The row is changed through edit and post in the table the module already points to, so it
    // needs no new connection.
    cdsEmpresas->edit();
    cdsEmpresas->fieldByName(QStringLiteral("NOM_EMPR")).setAsString(empresa);
    cdsEmpresas->post();
    const QString fondo = QStringLiteral("A.F.P. FDO SUBSI. ADMINISTRADORA PENSIONES Y CESANTIAS PROTECCION DEL PUEBLO S.A.");
    // A copy, because the fixture is shared with the other tests.
    std::vector<Fila> seg = kSegSocial;
    // Fila keeps only a pointer to its text. The UTF-8 bytes therefore need a variable that lives
    // as long as the rows are used; a temporary would leave the pointer dangling.
    const QByteArray fondoUtf8 = fondo.toUtf8();
    seg[2].nomTerc = seg[2].nomEmpl = fondoUtf8.constData();
    for (int kind = 0; kind < report::kNumReportKinds; ++kind) {
        const QStringList pages = paginas(kind, kind == 2 ? seg : fixture(kind), indice(kind));
        ASSERT_FALSE(pages.isEmpty()) << kind;
        // cuenta looks at single lines, so finding all 80 characters in one proves that the name
        // was not wrapped.
        for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(cuenta(pages[i], empresa), 1) << kind << " page " << i;
        // The prepared item itself: one line, inside the memo's rectangle.
        const reports::PreparedReport r = dtm->Preparar(kindAt(kind));
        // Guards the loop below: without a matching item none of its checks would run and the test
        // would pass for nothing.
        bool found = false;
        for (const auto& it : r.pages[0].items)
            if (r.pages[0].plainText(it) == empresa) {
                found = true;
                EXPECT_EQ(r.pages[0].lineCount(it), 1) << kind;
                // Between 6 and 12: the long name is set in a smaller type to fit its cell, but
                // must stay legible.
                EXPECT_LT(r.pages[0].style(it).font.size, 12) << kind;
                EXPECT_GE(r.pages[0].style(it).font.size, 6) << kind;
            }
        EXPECT_TRUE(found) << kind;
        if (kind == 2) {
            // Wrapped in its cell: the item holds the whole name, and the
            // cell grew to show every line of it.
            EXPECT_EQ(zortest::countText(r, fondo), 1);
            for (const auto& it : r.pages[0].items)
                if (r.pages[0].plainText(it) == fondo) {
                    EXPECT_GE(r.pages[0].lineCount(it), 2);
                    // The height must be enough for all the lines; the small tolerance absorbs
                    // rounding in the stored height.
                    EXPECT_GE(double(it.h) + 1e-3, r.pages[0].lineCount(it) * r.pages[0].style(it).lineHeight);
                }
            // The name is spread over several lines of the extracted text, so the search is for
            // its tail, which would be lost first if the cell cut it.
            EXPECT_TRUE(pages.join(' ').contains(QStringLiteral("PROTECCION DEL PUEBLO S.A.")));
        }
    }
}

// Without a version date the footer leaves its place blank: never the pattern.
TEST_F(ReportLayouts, WithoutAVersionDateTheFooterShowsNoDate) {
    // The session outlives the test, but SetUp writes the date again before the next one.
    session::current().gStFechaCliente.clear();
    const QStringList pages = paginas(0, kTerceros);
    ASSERT_FALSE(pages.isEmpty());
    const QString pie = linea(pages[0], QStringLiteral("Orvane: KDulvar"));
    // The rest of the footer still has to print, so an empty date must not take the line with it.
    EXPECT_TRUE(pie.contains(QStringLiteral("Brelko"))) << pie.toStdString();
    EXPECT_FALSE(pie.contains(QStringLiteral("dd/mm/yyyy"))) << pie.toStdString();
    // Rules out any date of the form dd/dd/dddd on that line, not just the one that SetUp gives.
    EXPECT_FALSE(pie.contains(QRegularExpression(QStringLiteral("\\d\\d/\\d\\d/\\d{4}")))) << pie.toStdString();
}

// When the signatures spill onto a page of their own, that page carries no
// heading or column titles of a group that has closed.
TEST_F(ReportLayouts, SignaturesOnANewPageComeWithoutTheClosedGroupsHeading) {
    for (const int kind : {0, 1, 3, 4}) {
        // Rows enough to bring the grand total near the bottom of a page.
        bool spilled = false;
        // The row count that pushes the signatures over depends on the heights of each layout, so
        // the test tries 30 to 59 rows and stops at the first that does it.
        for (int n = 30; n < 60 && !spilled; ++n) {
            std::vector<Fila> filas;
            for (int i = 0; i < n; ++i)
                filas.push_back({7, "Libranzas", "C", 800000001, "COOPERATIVA", 1000000.0 + i, "EMPLEADO", "05001", "MEDELLÍN", 100000});
            const QStringList pages = paginas(kind, filas);
            ASSERT_FALSE(pages.isEmpty());
            const QString last = pages.back();
            // The wanted case is a last page with the signatures but without the grand total; the
            // other row counts are passed over.
            if (last.contains(QStringLiteral("GRAN TOTAL")) || !last.contains(QStringLiteral("ANA PÉREZ"))) continue;
            spilled = true;
            EXPECT_EQ(cuenta(last, QStringLiteral("LIBRANZAS")), 0) << kind << ":\n"
                                                                    << last.toStdString();
            EXPECT_EQ(cuenta(last, QStringLiteral("DEDUCIDO")), 0) << kind;
            // The grand total has to stand on the page before. With 40 rows, for instance, it
            // would read $40,000.00.
            EXPECT_EQ(amountsOf(linea(pages[pages.size() - 2], QStringLiteral("GRAN TOTAL"))), QStringList{pesos(n * 100000LL)});
        }
        // If no count gave such a page, the checks in the loop would not have run; this turns that
        // into a failure.
        EXPECT_TRUE(spilled) << "no row count put the signatures alone on the last page, kind " << kind;
    }
}

// File names of the remittance lists: the NIT's digits and the name's letters
// and digits without accents, nothing a file system or a shell reads apart.
TEST(ListasPorTercero, FileNamesAreTheNitAndTheNameMadeSafe) {
    // Capitals without accents, and each run of other characters becomes one underscore, with none
    // left at the end. That removes the dots and slashes of a path as well as quotes and spaces. A
    // blank name leaves the NIT alone, without an underscore, and in the last case the name part
    // is cut at 60 characters.
    const struct {
        double nit;
        const char* nombre;
        const char* esperado;
    } casos[] = {
        {800600001, "COOPERATIVA COOMEVA", "800600001_COOPERATIVA_COOMEVA"},
        {800600002, "BANCO DE BOGOTÁ", "800600002_BANCO_DE_BOGOTA"},
        {71234567, "Núñez, Peña & Cía. \"LA ÚNICA\"", "71234567_NUNEZ_PENA_CIA_LA_UNICA"},
        {900000001, "../../etc/passwd", "900000001_ETC_PASSWD"},
        {900000002, "   ", "900000002"},
        {900000003, "A.F.P. FDO SUBSI. ADMINISTRADORA DE FONDOS DE PENSIONES Y CESANTIAS PROTECCION S.A.",
         "900000003_A_F_P_FDO_SUBSI_ADMINISTRADORA_DE_FONDOS_DE_PENSIONES_Y_CESA"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TDtmReporte::nombreArchivoTercero(c.nit, QString::fromUtf8(c.nombre)).toStdString(), c.esperado) << c.nombre;
}

// The lists of the employee detail: one PDF and one XLSX per third party,
// each with only its rows, its own totals and the signatures; the summary's
// totals are the third parties' sums by category and add up to the grand
// total; the table is whole again afterwards.
TEST_F(ReportLayouts, RemittanceListsHoldEachThirdPartysRowsAndAddUpToTheGrandTotal) {
    std::vector<Fila> filas = kEmpleados;
    // A fourth third party whose name has quotes and a comma, to make the summary file quote a
    // field.
    filas.push_back({8, "Aportes", "C", 800600004, "COOPERATIVA \"LA 1\", LTDA", 1020309, "FLÓREZ GIL ANA", "05001", "MEDELLÍN", 12345});
    // Keeps the rows ordered by category, and a stable sort leaves those within a category in
    // their order.
    std::stable_sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) { return a.tern < b.tern; });
    cds = resultado(filas);
    dtm->setResultado(cds.get());
    // The type of each third party itself. The rows say "C" throughout, yet the summary must show
    // "N" for the first three, so its column has to come from this map.
    const std::map<double, QString> tipos{{800600001, "N"}, {800600002, "N"}, {800600003, "N"}, {800600004, "C"}};
    std::vector<TDtmReporte::ListaTercero> resumen;
    const QString carpeta = dir.filePath("listas");
    // The summary kind has no lists and must refuse before anything is exported.
    EXPECT_THROW(dtm->ExportarPorTercero(kindAt(0), carpeta, tipos), reports::EReportError);
    const QStringList escritos = dtm->ExportarPorTercero(kindAt(4), carpeta, tipos, &resumen);
    // Four third parties with two files each, and the summary: nine paths.
    EXPECT_EQ(escritos.size(), 4 * 2 + 1);
    EXPECT_EQ(cds->recordCount(), int(filas.size()));
    // Keyed by the code as an integer, which can go directly into a file name pattern.
    std::map<qint64, qint64> porTercero;
    qint64 total = 0;
    for (const Fila& f : filas) {
        porTercero[qint64(f.terc)] += f.val;
        total += f.val;
    }
    for (const auto& [nit, suma] : porTercero) {
        // The underscore after the NIT separates the code from the name; exactly one PDF may
        // match.
        const QStringList pdfs = QDir(carpeta).entryList({QStringLiteral("%1_*.pdf").arg(nit)}, QDir::Files);
        ASSERT_EQ(pdfs.size(), 1) << nit;
        EXPECT_TRUE(QFile::exists(QDir(carpeta).filePath(QString(pdfs[0]).replace(".pdf", ".xlsx"))));
        QString error;
        const QString texto = zortest::pdfText(QDir(carpeta).filePath(pdfs[0]), &error);
        // Within its own file a third party's sum is the grand total, which shows that the other
        // rows were left out of the calculation too.
        EXPECT_EQ(amountsOf(linea(texto, QStringLiteral("GRAN TOTAL"))), QStringList{pesos(suma)}) << nit;
        EXPECT_FALSE(linea(texto, QStringLiteral("ANA PÉREZ")).isEmpty()) << nit;
        for (const auto& [otro, _] : porTercero)
            if (otro != nit) {
                // Rebuilds the printed form of the code: 800600002 becomes "800,600002" and then
                // "800,600,002". Seeing another party's code would mean that its rows leaked into
                // this list.
                EXPECT_EQ(cuenta(texto, QString::number(otro).insert(3, ',').insert(7, ',')), 0) << nit << " shows " << otro;
            }
    }
    QFile csv(QDir(carpeta).filePath("resumen_terceros.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString contenido = QString::fromUtf8(csv.readAll());
    // Amounts here are plain decimals without currency sign or thousands separators, 675050 cents
    // being 6750.50. Lines end in CR LF, and a field with commas or quotes is put in quotes with
    // its inner quotes doubled.
    EXPECT_EQ(contenido.toStdString(),
              QStringLiteral("NIT,TIPO,NOMBRE,CATEGORIA,TOTAL\r\n"
                             "800600001,N,COOPERATIVA COOMEVA,Libranzas,6750.50\r\n"
                             "800600002,N,BANCO DE BOGOTÁ,Libranzas,4000.00\r\n"
                             "800600003,N,CAJA DE COMPENSACIÓN,Aportes,999.99\r\n"
                             "800600004,C,\"COOPERATIVA \"\"LA 1\"\", LTDA\",Aportes,123.45\r\n")
                  .toStdString());
    qint64 suma = 0;
    // The entries handed back to the caller are in cents, so they can be added and compared with
    // the rows exactly.
    for (const auto& l : resumen) suma += l.centavos;
    EXPECT_EQ(suma, total);
}

// ---------------------------------------------------------------------------
// Golden page texts: one fixture per layout.

class Golden : public ReportLayouts, public ::testing::WithParamInterface<TotalsCase> {};
// Uses the same names as the totals, which here also select the golden file of the layout.
INSTANTIATE_TEST_SUITE_P(Kinds, Golden,
                         ::testing::Values(TotalsCase{0, "frxRptDulvar"}, TotalsCase{1, "frxRptDetTerc"}, TotalsCase{2, "frxRptSegSoci"},
                                           TotalsCase{3, "frxRptReint"}, TotalsCase{4, "frxRptTerEmpl"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Golden, GoldenPages) {
    const int kind = GetParam().kind;
    const QStringList pages = paginas(kind, fixture(kind), indice(kind));
    // The form feed goes back between the pages, so a page break that moves changes the golden
    // text as well.
    const QString actual = pages.join(QChar('\f'));
    const QString path = QStringLiteral(ZOR_REPORTLAYOUTS_DATA "/%1.golden.txt").arg(QLatin1String(GetParam().name));
    // With the variable set, the test writes the current text as the new golden file and returns
    // without comparing, so such a run proves nothing about the layout.
    if (qEnvironmentVariableIsSet("ZOR_UPDATE_GOLDEN")) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(actual.toUtf8());
        return;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no golden " << path.toStdString() << " (ZOR_UPDATE_GOLDEN=1 writes it)";
    const QStringList e = QString::fromUtf8(f.readAll()).split('\n'), a = actual.split('\n');
    // Runs to the longer of the two texts; the shorter one answers "<end>", so lines added or lost
    // at the end are reported as well. ASSERT stops at the first difference, since those after it
    // are mostly its consequences.
    for (qsizetype i = 0; i < std::max(e.size(), a.size()); ++i) {
        const QString el = i < e.size() ? e[i] : QStringLiteral("<end>"), al = i < a.size() ? a[i] : QStringLiteral("<end>");
        ASSERT_EQ(el.toStdString(), al.toStdString()) << path.toStdString() << " differs at line " << i + 1;
    }
}

// ---------------------------------------------------------------------------
// Preview, printing set-up, exports, the language rewriting memos.

TEST_F(ReportLayouts, ThePreviewShowsFreshPagesWithTheApplicationTitleAndOnlyTheSystemMenu) {
    // The preview window is expected to take its caption from the application.
    vcl::application().setTitle(QStringLiteral("Orvane - Descuentos"));
    cds = resultado(kTerceros);
    dtm->setResultado(cds.get());
    bool seen = false;
    {
        // Problems with modal windows are reported through this callback and turned into test
        // failures.
        vcl::ModalScope scope([](const QString& problem) { ADD_FAILURE() << problem.toStdString(); });
        // The expectation has to be in place before Mostrar, which opens the window and returns
        // once it is closed.
        vcl::ModalHooks::expect(
            [](const vcl::ModalWindowInfo& info) { return info.className == QStringLiteral("reports::PreviewWindow"); },
            [&seen](QWidget* w) {
                auto* p = qobject_cast<reports::PreviewWindow*>(w);
                ASSERT_NE(p, nullptr);
                seen = true;
                EXPECT_EQ(p->windowTitle(), QStringLiteral("Orvane - Descuentos"));
                EXPECT_FALSE(p->windowFlags() & Qt::WindowMinimizeButtonHint);
                EXPECT_FALSE(p->windowFlags() & Qt::WindowMaximizeButtonHint);
                EXPECT_EQ(p->prepared().pageCount(), 1);
                // Closes the preview from inside the handler; without it Mostrar would keep
                // waiting for the user.
                p->reject();
            });
        dtm->Mostrar(kindAt(0));
    }
    // The checks live in the handler, so the test must also prove that the handler ran.
    EXPECT_TRUE(seen);
    // Changed rows give changed pages: nothing prepared earlier is kept.
    cds->appendRecord({std::int16_t(9), QStringLiteral("Aportes Voluntarios"), QStringLiteral("N"), 1.0, QStringLiteral("X"), 1.0,
                       QStringLiteral("X"), QString(), QString(), 1.0, 0.0});
    auto w = dtm->Previsualizar(kindAt(0));
    // The new row opens a category that the first preview did not have; finding its heading shows
    // that the pages were prepared again from the table.
    EXPECT_EQ(zortest::countText(w->prepared(), QStringLiteral("APORTES VOLUNTARIOS")), 1);
}

TEST_F(ReportLayouts, TheFormsPreviewSetUpReplacesTheDefaultOne) {
    cds = resultado(kTerceros);
    dtm->setResultado(cds.get());
    // Set on each report after the module has been created, so it takes the place of whatever the
    // module put there; the caption tells which of the two ran.
    for (reports::Report* r : dtm->Reportes()) r->OnPreview = [](reports::PreviewWindow& w) { w.setCaption(QStringLiteral("propia")); };
    for (int kind = 0; kind < report::kNumReportKinds; ++kind) EXPECT_EQ(dtm->Previsualizar(kindAt(kind))->windowTitle(), QStringLiteral("propia"));
}

TEST_F(ReportLayouts, ExportsWriteTheKindTheExtensionNames) {
    cds = resultado(kTerceros);
    dtm->setResultado(cds.get());
    // The upper-case entry checks that the extension is recognised whatever its case.
    for (const char* ext : {"pdf", "xlsx", "xml", "PDF"}) {
        const QString path = dir.filePath(QStringLiteral("salida.%1").arg(QLatin1String(ext)));
        dtm->Exportar(kindAt(0), path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << ext;
        const QByteArray head = f.read(8);
        const QByteArray kind = QByteArray(ext).toLower();
        // The first bytes of each format: an XLSX file is a ZIP archive and starts with "PK". This
        // proves that the content changes with the extension and not just the name.
        const QByteArray magic = kind == "pdf" ? "%PDF" : kind == "xlsx" ? "PK"
                                                                         : "<?xml";
        EXPECT_TRUE(head.startsWith(magic)) << ext;
    }
    const QString doc = dir.filePath(QStringLiteral("salida.doc"));
    // An extension without an export raises an error, and no empty file may remain under that
    // name.
    EXPECT_THROW(dtm->Exportar(kindAt(0), doc), reports::EReportError);
    EXPECT_FALSE(QFile::exists(doc));
}

TEST_F(ReportLayouts, AMemoRewrittenThroughTheReportPropertyPrintsRewritten) {
    report::TfrxReport* comp = dtm->Reporte(kindAt(0));
    // The definition is reached through the property, the way the language component does it, and
    // edited in place.
    auto* def = comp->property("ReportDefinition").value<reports::ReportDefinition*>();
    bool rewritten = false;
    for (reports::ReportObject* o : def->objects())
        if (auto* m = dynamic_cast<reports::MemoObject*>(o); m && m->text() == QStringLiteral("GRAN TOTAL")) {
            m->setText(QStringLiteral("GRAND TOTAL"));
            rewritten = true;
        }
    ASSERT_TRUE(rewritten);
    const QStringList pages = paginas(0, kTerceros);
    // The amount must be unchanged: the rewritten text belongs to the label, and the sum beside it
    // is calculated as before.
    EXPECT_EQ(amountsOf(linea(pages.join('\n'), QStringLiteral("GRAND TOTAL"))), QStringList{pesos(sumas(kTerceros).valTotal)});
}

// The language component of the suite finds the five reports of the module
// and rewrites their memos by their whole text.
TEST_F(ReportLayouts, TheLanguageComponentTranslatesTheMemosOfEveryReport) {
    language::TKLngDefi lng;
    // The first original is in lower case with spaces around it, while the memo says "GRAN TOTAL":
    // the match ignores case and outer spaces but needs the whole text.
    lng.setJsonText(QStringLiteral(R"({"texto": {"traducciones": [
        {"original": " gran total ", "traducido": "GRAND TOTAL"},
        {"original": "DEDUCIDO", "traducido": "DEDUCTED"}]}})"));
    lng.Translate(static_cast<vcl::DataModule*>(dtm.get()));
    for (int kind = 0; kind < report::kNumReportKinds; ++kind) {
        int gran = 0, deducido = 0;
        for (reports::ReportObject* o : dtm->Reporte(kindAt(kind))->reportDefinition()->objects())
            if (auto* m = dynamic_cast<reports::MemoObject*>(o)) {
                // Adds a comparison's true or false as 1 or 0, which counts the memos with the new
                // text.
                gran += m->text() == QStringLiteral("GRAND TOTAL");
                deducido += m->text() == QStringLiteral("DEDUCTED");
                EXPECT_NE(m->text(), QStringLiteral("GRAN TOTAL"));
            }
        // Exactly one of each in every layout: no report is passed over, and longer texts that
        // merely contain the words are not touched.
        EXPECT_EQ(gran, 1) << kind;
        EXPECT_EQ(deducido, 1) << kind;
    }
    const QStringList pages = paginas(2, kSegSocial, indice(2));
    EXPECT_EQ(amountsOf(linea(pages.join('\n'), QStringLiteral("GRAND TOTAL"))),
              QStringList({pesos(sumas(kSegSocial).valTotal), pesos(sumas(kSegSocial).totTotal)}));
}

TEST_F(ReportLayouts, WithoutTheResultTableTheReportRefusesToPrepare) {
    // The fixture connects the company tables but not the result, so preparing must raise an error
    // rather than print an empty report.
    EXPECT_THROW(dtm->Preparar(kindAt(0)), reports::EReportError);
}

// The test's table is the deductions module's result table, field for field.
TEST_F(ReportLayouts, TheTestTableHasTheFieldsAndIndexOfTheResultTable) {
    report::TDtmDulvar dulvar;
    // An empty table is enough, since only its fields and index are compared.
    auto mine = resultado({});
    const db::FieldDefs& a = dulvar.CdsDulvar->fieldDefs();
    const db::FieldDefs& b = mine->fieldDefs();
    // Fatal, because the loop indexes both lists with one counter.
    ASSERT_EQ(a.count(), b.count());
    for (int i = 0; i < a.count(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].dataType, b[i].dataType) << a[i].name.toStdString();
        EXPECT_EQ(a[i].size, b[i].size) << a[i].name.toStdString();
    }
    // The index decides how the rows are grouped, so the tests stand for the real table only if
    // both use the same default.
    EXPECT_EQ(dulvar.CdsDulvar->indexFieldNames(), mine->indexFieldNames());
    // The report reads the module's own table too.
    dtm->setResultado(dulvar.CdsDulvar);
    // An empty table that is connected is valid and gives one page, unlike the table that was not
    // connected at all in the test above.
    EXPECT_EQ(dtm->Preparar(kindAt(0)).pageCount(), 1);  // no rows: page header, summary, footer
}

}  // namespace
