// The parameter form's start-up in a language: the plug-in's load against a
// real application server on the demo database, with the translation service
// stand-in on a free loopback port holding the English demo document. The
// company change of the start-up loads the company's language (company 2 of
// the English user ANALISTA is English, company 1 of NOMINA is Spanish) and
// translates the form, the data modules and the report layouts.
#include "report/frmdulvar.h"

#include "controls/kpfield.h"
#include "controls/ksfecha.h"
#include "host/cdulvar.h"
#include "host/plugin.h"
#include "host/session.h"
#include "platform/os/os.h"
#include "platform/remote/classregistry.h"
#include "platform/reports/definition.h"
#include "platform/vcl/vcl.h"
#include "processes.h"
#include "report/dtmdulvar.h"
#include "report/dtmreporte.h"
#include "support/server_process.h"
#include "zorcompanions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

int argc_ = 1;
char arg0_[] = "language_startup_test";
char* argv_[] = {arg0_, nullptr};
QApplication* app() {
    static QApplication* a = new QApplication(argc_, argv_);
    return a;
}

const char* kClave = "Nomina.Demo.2024";

void errorHook(const ZorErrorInfo* info, void* ctx) {
    static_cast<QStringList*>(ctx)->push_back(QString::fromUtf16(info->errorMessage));
}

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

const char* kEncabezadoEs =
    "[gStTitulo]\n[gStNomCcos]\nCERTIFICADO DE DISPONIBILIDAD PRESUPUESTAL No. [gStCdp]\n"
    "NÓMINA DEL MES DE [gStMesNomi] DE [gStAnoNomi]\nDESCUENTOS NÓMINA TERCEROS";
const char* kEncabezadoEn =
    "[gStTitulo]\n[gStNomCcos]\nBUDGET AVAILABILITY CERTIFICATE No. [gStCdp]\n"
    "PAYROLL FOR THE MONTH OF [gStMesNomi] [gStAnoNomi]\nTHIRD-PARTY PAYROLL DEDUCTIONS";

class Arranque : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        app();
        vortel_ = new langtest::VortelProcess();
        if (vortel_->load("1", langtest::sourceDir() + "/tools/vortel/demo/en.json") != 0)
            throw std::runtime_error("zorvortel --load failed");
        zortest::ServerOptions o;
        o.seed = [](zortest::ServerProcess& s) {
            const std::string cmd = langtest::binDir() + "/zordemo --db '" + s.dbPath() + "' --size 1 > /dev/null";
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zordemo failed");
        };
        srv_ = new zortest::ServerProcess(o);
    }
    static void TearDownTestSuite() {
        delete srv_;
        srv_ = nullptr;
        delete vortel_;
        vortel_ = nullptr;
    }
    // The demo's translation-service row points at `url`.
    static void servicio(const std::string& url) {
        srv_->execSql("UPDATE GN_WEBSE SET WES_URLU = '" + url + "' WHERE UPPER(TIP_SERV) = 'EML'");
        ASSERT_EQ(srv_->queryValue("SELECT WES_URLU FROM GN_WEBSE WHERE UPPER(TIP_SERV) = 'EML'"), url);
    }
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("ZOR_REGISTRY_FILE", dir_.filePath("registry.ini").toLocal8Bit());
        os::setSuiteRoot(dir_.filePath("suite"));
        const QString path = dir_.filePath("classes.ini");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[%1]\r\nProgID=%2\r\nPort=%3\r\n")
                    .arg(QString::fromUtf16(session::kServerGUID), QString::fromUtf16(session::kServerName))
                    .arg(srv_->port())
                    .toUtf8());
        f.close();
        qputenv("ZOR_CLASS_REGISTRY", path.toLocal8Bit());
        remote::ClassRegistry::instance().reload();
        vcl::ModalHooks::clear();
        vcl::ModalHooks::setStrict(true);
        vcl::ModalHooks::setOnUnexpected([](const vcl::ModalWindowInfo& i) {
            ADD_FAILURE() << "unexpected window: " << i.kind.toStdString() << " " << i.text.toStdString();
        });
        vcl::application().resetTerminated();
        host::setMessageHook([this](const QString&, const QString& t) { hostErrors_ << t; });
        errorLib_ = os::loadLibrary("ZorError.dll");
        ASSERT_NE(errorLib_, nullptr);
        auto set = reinterpret_cast<ZorErrorSetHookFn>(os::getProcAddress(errorLib_, "ZorErrorSetHook"));
        ASSERT_NE(set, nullptr);
        set(&errorHook, &errors_);
    }
    void TearDown() override {
        ZorUnLoadDll();
        if (auto set = reinterpret_cast<ZorErrorSetHookFn>(os::getProcAddress(errorLib_, "ZorErrorSetHook"))) set(nullptr, nullptr);
        host::setMessageHook(nullptr);
        vcl::ModalHooks::clear();
        qunsetenv("ZOR_CLASS_REGISTRY");
        remote::ClassRegistry::instance().reload();
    }

    // The host's load for `user` with `profile` (company code first).
    report::TFrmDulvar* load(const char* user, const char16_t* profile) {
        zortest::Http http(srv_->port());
        const auto r = http.post("/v1/menu/login", {{"user", user}, {"password", kClave}});
        if (r.status != 200) {
            ADD_FAILURE() << "menu login: " << r.raw;
            return nullptr;
        }
        const QString key = QString::fromStdString(r.body["session"].get<std::string>());
        const QString clave = QString::fromUtf8(kClave);
        const QString usuario = QString::fromLatin1(user);
        const std::uint32_t id =
            ZorLoadDllW(0, u"DCOM", reinterpret_cast<const char16_t*>(key.utf16()), u"",
                        reinterpret_cast<const char16_t*>(usuario.utf16()),
                        reinterpret_cast<const char16_t*>(clave.utf16()), profile, u"x \"AND A.COD_EMPR = 1\"",
                        u"14.0.3;2024-05-17");
        EXPECT_NE(id, 0u) << hostErrors_.join("; ").toStdString();
        EXPECT_TRUE(hostErrors_.isEmpty()) << hostErrors_.join("; ").toStdString();
        EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
        return qobject_cast<report::TFrmDulvar*>(host::FrmDulvar());
    }

    // The form, its data module and its layouts as the designer and the layout files have them.
    static void enEspanol(report::TFrmDulvar& f) {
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
        EXPECT_EQ(memo(f.DtmReporte(), "frxRptDulvar", "Memo7"), u8(kEncabezadoEs));
        EXPECT_EQ(memo(f.DtmReporte(), "frxRptDulvar", "Memo1"), u8("[frxDBDtsEmpresa.\"NOM_EMPR\"]"));
    }

    static zortest::ServerProcess* srv_;
    static langtest::VortelProcess* vortel_;
    QTemporaryDir dir_;
    QStringList hostErrors_, errors_;
    os::LibHandle errorLib_ = nullptr;
};
zortest::ServerProcess* Arranque::srv_ = nullptr;
langtest::VortelProcess* Arranque::vortel_ = nullptr;

TEST_F(Arranque, AnEnglishCompanyTranslatesTheFormTheDataModuleAndTheLayouts) {
    servicio(vortel_->url());
    report::TFrmDulvar* f = load("ANALISTA", u"2C0000S");
    ASSERT_NE(f, nullptr) << "the load did not create the report's form";
    EXPECT_EQ(vcl::application().tag(), 2);

    // Captions and hints of the components the form owns; the form is the
    // root of the translation, not one of its components: its caption stays.
    EXPECT_EQ(f->caption(), u8(" Reporte Descuentos Nómina Terceros"));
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
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo4"), "Page: [PAGE#]");
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo7"), u8(kEncabezadoEn));
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo10"), "TYPE");
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo12"), "DEDUCTED");
    EXPECT_EQ(memo(r, "frxRptDulvar", "Memo1"), u8("[frxDBDtsEmpresa.\"NOM_EMPR\"]"));
    EXPECT_EQ(memo(r, "frxRptSegSoci", "Memo7"), u8(kEncabezadoEn));
    bool granTotal = false;
    for (const char* rpt : {"frxRptDulvar", "frxRptDetTerc", "frxRptSegSoci", "frxRptReint", "frxRptTerEmpl"}) {
        QObject* o = r->findChild<QObject*>(QString::fromLatin1(rpt));
        ASSERT_NE(o, nullptr) << rpt;
        for (reports::ReportObject* obj : o->property("ReportDefinition").value<reports::ReportDefinition*>()->objects()) {
            if (obj->kind() != reports::ObjectKind::Memo) continue;
            const QString t = static_cast<reports::MemoObject*>(obj)->text();
            EXPECT_NE(t, "GRAN TOTAL") << rpt;
            EXPECT_FALSE(t.contains(u8("DESCUENTOS NÓMINA TERCEROS"))) << rpt << " " << t.toStdString();
            granTotal = granTotal || t == "GRAND TOTAL";
        }
    }
    EXPECT_TRUE(granTotal);

    // Still usable: the accounting's exit check fills its name.
    f->EdtCodCont->setText("1");
    f->EdtCodContExit();
    EXPECT_FALSE(f->EdtNomCont->text().isEmpty());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

TEST_F(Arranque, ASpanishCompanyLeavesTheFormUntranslated) {
    servicio(vortel_->url());
    report::TFrmDulvar* f = load("NOMINA", u"1C0000S");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vcl::application().tag(), 1);
    enEspanol(*f);
}

TEST_F(Arranque, AServiceThatIsDownLeavesTheFormUntranslatedAndUsable) {
    servicio("http://127.0.0.1:" + std::to_string(langtest::closedPort()) + "/wsvortel");
    report::TFrmDulvar* f = load("ANALISTA", u"2C0000S");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vcl::application().tag(), 2);
    enEspanol(*f);
    f->EdtCodCont->setText("1");
    f->EdtCodContExit();
    EXPECT_FALSE(f->EdtNomCont->text().isEmpty());
    EXPECT_TRUE(f->GrBxtip_nomiCh->isEnabled());
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

}  // namespace
