// The parameter form's start-up in a language: the plug-in's load against a
// real application server on the demo database, with the translation service
// stand-in on a free loopback port holding the English demo document. The
// company change of the start-up loads the company's language (company 2 of
// the English user ANALISTA is English, company 1 of NOMINA is Spanish) and
// translates the form, the data modules and the report layouts.
#include "report/frmdulvar.h"

#include "controls/kpfield.h"
#include "controls/ksfecha.h"
#include "platform/reports/definition.h"
#include "platform/vcl/vcl.h"
#include "processes.h"
#include "report/dtmdulvar.h"
#include "report/dtmreporte.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The memo texts of a layout, by memo name.
QString memo(report::TDtmReporte* dtm, const char* report, const char* name) {
    QObject* rpt = dtm ? dtm->findChild<QObject*>(QString::fromLatin1(report)) : nullptr;
    if (!rpt) return QStringLiteral("<no report %1>").arg(QString::fromLatin1(report));
    auto* def = rpt->property("ReportDefinition").value<reports::ReportDefinition*>();
    if (!def) return QStringLiteral("<no definition>");
    reports::MemoObject* m = def->findMemo(QString::fromLatin1(name));
    return m ? m->text() : QStringLiteral("<no memo %1>").arg(QString::fromLatin1(name));
}

const char* kHeaderEs =
    "[gStTitulo]\n[gStNomCcos]\nCERTIFICADO DE DISPONIBILIDAD PRESUPUESTAL No. [gStCdp]\n"
    "NÓMINA DEL MES DE [gStMesNomi] DE [gStAnoNomi]\nDESCUENTOS NÓMINA TERCEROS";
const char* kHeaderEn =
    "[gStTitulo]\n[gStNomCcos]\nBUDGET AVAILABILITY CERTIFICATE No. [gStCdp]\n"
    "PAYROLL FOR THE MONTH OF [gStMesNomi] [gStAnoNomi]\nTHIRD-PARTY PAYROLL DEDUCTIONS";

class LanguageStartup : public zortest::PluginLoadTest {
protected:
    static void SetUpTestSuite() {
        PluginLoadTest::SetUpTestSuite();
        vortel_ = new langtest::VortelProcess();
        if (vortel_->load("1", langtest::sourceDir() + "/tools/vortel/demo/en.json") != 0)
            throw std::runtime_error("zorvortel --load failed");
    }
    static void TearDownTestSuite() {
        delete vortel_;
        vortel_ = nullptr;
        PluginLoadTest::TearDownTestSuite();
    }
    // The demo's translation-service row points at `url`.
    static void pointAtService(const std::string& url) {
        srv_->execSql("UPDATE GN_WEBSE SET WES_URLU = '" + url + "' WHERE UPPER(TIP_SERV) = 'EML'");
        ASSERT_EQ(srv_->queryValue("SELECT WES_URLU FROM GN_WEBSE WHERE UPPER(TIP_SERV) = 'EML'"), url);
    }

    // The host's load for `user` with `profile` (company code first).
    report::TFrmDulvar* load(const char* user, const char16_t* profile) {
        return qobject_cast<report::TFrmDulvar*>(loadPlugin(user, profile));
    }

    // The form, its data module and its layouts as the designer and the layout files have them.
    static void expectSpanish(report::TFrmDulvar& f) {
        EXPECT_EQ(f.caption(), u8(" Reporte Descuentos Nómina Terceros"));
        EXPECT_EQ(f.TabSheet2->caption(), "Prototipos");
        EXPECT_EQ(f.BitBtnGenerar->caption(), "&Generar");
        EXPECT_EQ(f.KsFecInic->hint(), "Fecha");
        EXPECT_EQ(f.RdgReport->items().first(), "Terceros");
        EXPECT_EQ(f.RdgTiprepo->items(), (QStringList{"Ingreso", "Egreso"}));
        EXPECT_EQ(f.RdgTiprepo->itemIndex(), 1);
        EXPECT_EQ(f.KPFldFir2->titulos(), (QStringList{"Empleado", "Nombres", "Apellidos", "Nro. Contrato", "Jefatura"}));
        EXPECT_EQ(f.DtmDulvar()->QryNmNccon->fieldByName("NOM_CONT").displayLabel(), "NOM_CONT");
        EXPECT_EQ(memo(f.DtmReporte(), "frxRptDulvar", "Memo3"), u8("Descuentos Nómina Terceros"));
        EXPECT_EQ(memo(f.DtmReporte(), "frxRptDulvar", "Memo7"), u8(kHeaderEs));
        EXPECT_EQ(memo(f.DtmReporte(), "frxRptDulvar", "Memo1"), u8("[frxDBDtsEmpresa.\"NOM_EMPR\"]"));
    }

    static langtest::VortelProcess* vortel_;
};
langtest::VortelProcess* LanguageStartup::vortel_ = nullptr;

TEST_F(LanguageStartup, AnEnglishCompanyTranslatesTheFormTheDataModuleAndTheLayouts) {
    pointAtService(vortel_->url());
    report::TFrmDulvar* f = load("ANALISTA", u"2C0000S");
    ASSERT_NE(f, nullptr) << "the load did not create the report's form";
    EXPECT_EQ(vcl::application().tag(), 2);

    // Captions and hints of the components the form owns; the form's own
    // title follows the whole program's language.
    EXPECT_EQ(f->caption().trimmed(), "Third-Party Payroll Deductions Report");
    EXPECT_EQ(f->TabSheet1->caption(), "General");
    EXPECT_EQ(f->TabSheet2->caption(), "Prototypes");
    EXPECT_EQ(f->TabSheet3->caption(), "Signatures");
    EXPECT_EQ(f->BitBtnGenerar->caption(), "&Generate");
    EXPECT_EQ(f->ChkValSint->caption(), "Validate SintraKOVE Third Party");
    EXPECT_EQ(f->GrBxtip_nomiCh->caption(), "Payroll Types");
    EXPECT_EQ(f->KsFecInic->hint(), "Date");
    EXPECT_EQ(f->KsFecFina->hint(), "Date");

    // Radio groups: items translated line by line, the selection kept.
    EXPECT_EQ(f->RdgReport->caption(), "Report");
    EXPECT_EQ(f->RdgReport->items(),
              (QStringList{"Third Parties", "Third-Party Detail", "Social Security", "Refund Detail",
                           "Employee Detail by Third Party"}));
    EXPECT_EQ(f->RdgReport->itemIndex(), 0);
    EXPECT_EQ(f->RdgTiprepo->items(), (QStringList{"Income", "Expense"}));
    EXPECT_EQ(f->RdgTiprepo->itemIndex(), 1);
    // A selection list's titles.
    EXPECT_EQ(f->KPFldFir2->titulos(),
              (QStringList{"Employee", "First Names", "Last Names", "Contract No.", "Head Position"}));

    // The data module's field labels, by field name.
    EXPECT_EQ(f->DtmDulvar()->QryNmNccon->fieldByName("NOM_CONT").displayLabel(), "Accounting Name");
    EXPECT_EQ(f->DtmDulvar()->QryNmNccon->fieldByName("COD_CONT").displayLabel(), "Accounting");

    // The layouts' memos: literal text translated, bracket expressions kept.
    report::TDtmReporte* r = f->DtmReporte();
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo3"), "Third-Party Payroll Deductions");
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo2"), "Tax ID: [frxDBDtsIMPEmpresa.\"NIT_EMPR\"]");
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo4"), "Page [PAGE#] of [TOTALPAGES#]");
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo7"), u8(kHeaderEn));
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo10"), "TYPE");
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo12"), "DEDUCTED");
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo1"), u8("[frxDBDtsEmpresa.\"NOM_EMPR\"]"));
    EXPECT_EQ(memo(r, "frxRptSegSoci", "Memo7"), u8(kHeaderEn));
    bool grandTotal = false;
    for (const char* rpt : {"frxRptDulvar", "frxRptDetTerc", "frxRptSegSoci", "frxRptReint", "frxRptTerEmpl"}) {
        QObject* o = r->findChild<QObject*>(QString::fromLatin1(rpt));
        ASSERT_NE(o, nullptr) << rpt;
        for (reports::ReportObject* obj : o->property("ReportDefinition").value<reports::ReportDefinition*>()->objects()) {
            if (obj->kind() != reports::ObjectKind::Memo) continue;
            const QString t = static_cast<reports::MemoObject*>(obj)->text();
            EXPECT_NE(t, "GRAN TOTAL") << rpt;
            EXPECT_FALSE(t.contains(u8("DESCUENTOS NÓMINA TERCEROS"))) << rpt << " " << t.toStdString();
            grandTotal = grandTotal || t == "GRAND TOTAL";
        }
    }
    EXPECT_TRUE(grandTotal);

    // Still usable: the accounting's exit check fills its name.
    f->EdtCodCont->setText("1");
    f->EdtCodContExit();
    EXPECT_FALSE(f->EdtNomCont->text().isEmpty());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

TEST_F(LanguageStartup, ASpanishCompanyLeavesTheFormUntranslated) {
    pointAtService(vortel_->url());
    report::TFrmDulvar* f = load("NOMINA", u"1C0000S");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vcl::application().tag(), 1);
    expectSpanish(*f);
}

TEST_F(LanguageStartup, AServiceThatIsDownLeavesTheFormUntranslatedAndUsable) {
    pointAtService("http://127.0.0.1:" + std::to_string(langtest::closedPort()) + "/wsvortel");
    report::TFrmDulvar* f = load("ANALISTA", u"2C0000S");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vcl::application().tag(), 2);
    expectSpanish(*f);
    f->EdtCodCont->setText("1");
    f->EdtCodContExit();
    EXPECT_FALSE(f->EdtNomCont->text().isEmpty());
    EXPECT_TRUE(f->GrBxtip_nomiCh->isEnabled());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

}  // namespace
