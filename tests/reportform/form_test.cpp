// The parameter form as the host gets it: the plug-in's load against a real
// application server on the demo database creates this form, whose start-up
// reads the customer flag, checks the default prototypes and registers the
// label links; then a generation, and a second one answered No.
#include "report/frmdulvar.h"

#include "controls/kpfield.h"
#include "host/cdulvar.h"
#include "host/plugin.h"
#include "host/session.h"
#include "platform/os/os.h"
#include "platform/remote/classregistry.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/vcl.h"
#include "report/report_params.h"
#include "support/kinfoayuda.h"
#include "support/server_process.h"
#include "zorcompanions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

int argc_ = 1;
char arg0_[] = "reportform_form_test";
char* argv_[] = {arg0_, nullptr};
QApplication* app() {
    static QApplication* a = new QApplication(argc_, argv_);
    return a;
}

const char* kClave = "Nomina.Demo.2024";

std::string binDir() { return std::getenv("ZOR_BIN_DIR") ? std::getenv("ZOR_BIN_DIR") : ZOR_TEST_BIN_DIR; }

void errorHook(const ZorErrorInfo* info, void* ctx) {
    static_cast<QStringList*>(ctx)->push_back(QString::fromUtf16(info->errorMessage));
}

class Forma : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        app();
        zortest::ServerOptions o;
        o.seed = [](zortest::ServerProcess& s) {
            const std::string cmd = binDir() + "/zordemo --db '" + s.dbPath() + "' --size 1 > /dev/null";
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zordemo failed");
        };
        srv_ = new zortest::ServerProcess(o);
    }
    static void TearDownTestSuite() {
        delete srv_;
        srv_ = nullptr;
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
        // The suite's error dialog reports to the test instead of showing.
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

    report::TFrmDulvar* load(const char16_t* profile = u"1C0000S") {
        zortest::Http http(srv_->port());
        const auto r = http.post("/v1/menu/login", {{"user", "NOMINA"}, {"password", kClave}});
        if (r.status != 200) {
            ADD_FAILURE() << "menu login: " << r.raw;
            return nullptr;
        }
        const QString key = QString::fromStdString(r.body["session"].get<std::string>());
        const QString clave = QString::fromUtf8(kClave);
        const std::uint32_t id = ZorLoadDllW(0, u"DCOM", reinterpret_cast<const char16_t*>(key.utf16()), u"", u"NOMINA",
                                             reinterpret_cast<const char16_t*>(clave.utf16()), profile,
                                             u"x \"AND A.COD_EMPR = 1\"", u"14.0.3;2024-05-17");
        EXPECT_NE(id, 0u) << hostErrors_.join("; ").toStdString();
        EXPECT_TRUE(hostErrors_.isEmpty()) << hostErrors_.join("; ").toStdString();
        return qobject_cast<report::TFrmDulvar*>(host::FrmDulvar());
    }

    static QString fecha(int y, int m, int d) { return rtl::dateToStr(rtl::encodeDate(y, m, d)); }

    void llenar(report::TFrmDulvar& f) {
        f.EdtCdp->setText("CDP-2024-01");
        f.EdtFecInic->setText(fecha(2024, 1, 1));
        f.EdtFecFina->setText(fecha(2024, 6, 30));
        f.EdtCodCont->setText("1");
        f.EdtCodContExit();
        f.EdtCodIpro->setText("1");
        f.EdtCodIproExit();
        f.EdtCodUcco->setText("9");
        f.EdtCodUccoExit();
        const QString empleado = QString::fromStdString(srv_->queryValue(
            "SELECT A.COD_EMPL FROM NM_CONTR A, NM_CAREL C WHERE A.COD_EMPR = C.COD_EMPR AND A.COD_CARE = C.COD_CARE"
            " AND A.IND_ACTI = 'A' AND A.COD_EMPR = 1 ORDER BY A.COD_EMPL LIMIT 1"));
        ASSERT_FALSE(empleado.isEmpty());
        for (auto* e : {f.EdtCodFir1, f.EdtCodFir2}) {
            e->setText(empleado.section('.', 0, 0));
            f.EdtCodFirmaExit(e);
        }
    }

    static zortest::ServerProcess* srv_;
    QTemporaryDir dir_;
    QStringList hostErrors_, errors_;
    os::LibHandle errorLib_ = nullptr;
};
zortest::ServerProcess* Forma::srv_ = nullptr;

TEST_F(Forma, TheLoadCreatesThisFormAndItsStartUpRuns) {
    report::TFrmDulvar* f = load();
    ASSERT_NE(f, nullptr) << "the load did not create the report's form";
    EXPECT_EQ(f->objectName(), "FrmDulvar");
    EXPECT_EQ(f->caption(), QString::fromUtf8(" Reporte Descuentos Nómina Terceros"));
    EXPECT_EQ(session::gStCodProg, "KDulvar");
    EXPECT_EQ(vcl::application().tag(), 1);
    // The data modules are those of the load.
    EXPECT_EQ(f->DtmDulvar(), host::DtmDulvar());
    EXPECT_EQ(static_cast<QObject*>(f->DtmReporte()), host::DtmReporte());

    // Customer flag "S" for company 1: the title and the ten defaults, each checked.
    EXPECT_EQ(f->EdtTitulo->text(), QString::fromUtf8("SUBDIRECCIÓN DE GESTION DE PERSONAL - COORDINACIÓN DE NÓMINA"));
    const int defaults[] = {146, 147, 148, 149, 151, 150, 153, 154, 155, 304};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(f->Prototipos[i].codigo->text(), QString::number(defaults[i]));
        EXPECT_FALSE(f->Prototipos[i].nombre->text().isEmpty()) << i;
    }
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();

    // Settings of the body from the Designer form.
    EXPECT_EQ(f->PageControl1->count(), 3);
    EXPECT_EQ(f->PageControl1->currentIndex(), 0);
    EXPECT_EQ(f->TabSheet2->caption(), "Prototipos");
    EXPECT_EQ(f->RdgReport->itemIndex(), 0);
    EXPECT_EQ(f->RdgTiprepo->itemIndex(), 1);
    EXPECT_TRUE(f->ChkValSint->isChecked());
    EXPECT_FALSE(f->chkRetro->isChecked());
    EXPECT_FALSE(f->GrBxtip_nomiCh->isEnabled());
    EXPECT_EQ(f->EdtCdp->maxLength(), 15);
    EXPECT_EQ(f->KPFContab->titulo(), QString::fromUtf8(" Lista de Contabilización"));
    EXPECT_EQ(f->KPFContab->variables().last(), "NOM_VACA ");
    EXPECT_EQ(f->KPFldFir2->titulos(), (QStringList{"Empleado", "Nombres", "Apellidos", "Nro. Contrato", "Jefatura"}));
    EXPECT_EQ(f->BitBtnGenerar->caption(), "&Generar");
    EXPECT_TRUE(f->BitBtnGenerar->isDefault());
    EXPECT_FALSE(f->DBQbe1->isVisibleTo(f));

    // Fifteen label links, with their keys.
    EXPECT_EQ(f->KInfoAyuda1->FListaObjetosControls().size(), 15u);
    EXPECT_TRUE(f->KInfoAyuda1->ListaObjetosLLaves().contains("COD_EMPL,COD_EMPL;"));

    // The accounting's exit check fills the payroll kinds and enables their group.
    f->EdtCodCont->setText("1");
    f->EdtCodContExit();
    EXPECT_FALSE(f->EdtNomCont->text().isEmpty());
    EXPECT_TRUE(f->GrBxtip_nomiCh->isEnabled());
    EXPECT_EQ(report::gInCodCont, 1);
    f->EdtCodCont->setText("99");
    try {
        f->EdtCodContExit();
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("No Existe la Contabilización!!"));
    }
    EXPECT_TRUE(f->EdtNomCont->text().isEmpty());
    f->EdtCodFir1->setText("999999999");
    try {
        f->EdtCodFirmaExit(f->EdtCodFir1);
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), "El empleado no es jefe.");
    }

    // Kind 2 hides the prototypes and disables the output buttons.
    f->RdgReport->setItemIndex(2);
    f->RdgReportClick();
    EXPECT_FALSE(f->PageControl1->isTabVisible(1));
    EXPECT_FALSE(f->BitBtnPrelimin->isEnabled());
}

TEST_F(Forma, RegenerateAnsweredNoKeepsTheResult) {
    report::TFrmDulvar* f = load();
    ASSERT_NE(f, nullptr);
    llenar(*f);
    // The first generation previews at once.
    vcl::ModalHooks::expect(QString(), vcl::mrOk);
    f->BitBtnGenerarClick();
    const int filas = f->DtmDulvar()->CdsDulvar->recordCount();
    ASSERT_GT(filas, 0);
    EXPECT_TRUE(f->BitBtnPrelimin->isEnabled());
    EXPECT_EQ(report::gInProApvo, 304);
    EXPECT_EQ(report::gStNatTran, "C");

    vcl::ModalHooks::expect(QString::fromUtf8("¿Desea Volver a Generar el Reporte?"), vcl::mrNo);
    f->BitBtnGenerarClick();
    EXPECT_EQ(f->DtmDulvar()->CdsDulvar->recordCount(), filas);
    EXPECT_TRUE(f->BitBtnPrelimin->isEnabled());
    EXPECT_TRUE(f->BitBtnImprimir->isEnabled());
    EXPECT_EQ(vcl::ModalHooks::pendingExpectations(), 0);

    // The title is kept on the server for the company.
    f->EdtTitulo->setText("TITULO GUARDADO");
    f->GuardarTitulo();
    f->EdtTitulo->clear();
    f->LeerTitulo();
    EXPECT_EQ(f->EdtTitulo->text(), "TITULO GUARDADO");
}

TEST_F(Forma, NoDataFailsAndDisablesTheOutput) {
    report::TFrmDulvar* f = load();
    ASSERT_NE(f, nullptr);
    llenar(*f);
    f->EdtFecInic->setText(fecha(2030, 1, 1));
    f->EdtFecFina->setText(fecha(2030, 1, 31));
    try {
        f->BitBtnGenerarClick();
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), "No se Encontraron Datos!!");
    }
    EXPECT_FALSE(f->BitBtnPrelimin->isEnabled());
    EXPECT_FALSE(f->BitBtnImprimir->isEnabled());
}

}  // namespace
