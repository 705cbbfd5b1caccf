// The report form: its start-up against a real application server, the
// company change, remote functions, and the services answered through the
// modal hooks.
#include "framework/frmformareporte.h"
#include "controls/kscmbcodigo.h"
#include "controls/orvanedbgrid.h"
#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "host/session.h"
#include "notes/knotas.h"
#include "language/klngdefi.h"
#include "qbe/ksdbqbe.h"
#include "platform/db/widgets/dbcontrols.h"
#include "platform/os/os.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/vcl.h"
#include "support/client_support.h"
#include "support/qt_app.h"
#include "support/server_process.h"
#include "zorcompanions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace framework;
using rtl::Variant;
using rtl::VariantArray;

namespace {

// Fixture that keeps settings, registry and suite files inside a temporary folder and builds the
// server and the form on demand. The calls have an order: startServer first, then sessionFor, then
// form() or showAndSettle, because sessionFor asks the running server for a menu key and the
// start-up reads the session globals it fills.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        zortest::QtApp::get();
        // The paths set below derive from this folder, so the test stops here when it could not be
        // created.
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_RUNTIME_DIR", dir_.filePath("run").toLocal8Bit());
        QDir().mkpath(dir_.filePath("run"));
        // The XDG runtime folder must belong to its user alone, so group and others lose their
        // access.
        QFile::setPermissions(dir_.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("ZOR_REGISTRY_FILE", dir_.filePath("registry.ini").toLocal8Bit());
        os::setSuiteRoot(dir_.filePath("suite"));
        zortest::strictModalHooks();
        // The terminated flag and gBoColoresCambiados are shared by the whole process. A denied
        // start-up in one test would otherwise leave the next form already asked to close.
        vcl::application().resetTerminated();
        gBoColoresCambiados = false;
    }
    // The order matters: the form goes first, while the modal hooks, the registry and the server
    // it may still use exist. The registry goes before the server whose port it was built with.
    void TearDown() override {
        form_.reset();
        vcl::ModalHooks::clear();
        registry_.reset();
        srv_.reset();
        // The service set by a test may capture that test's locals by reference, so it is dropped
        // before another test can call it.
        setLanguageService({});
    }
    // Starts a server with the users the tests share: ANA on companies 1 and 2, ADM (type A, the
    // auditor) on 12, SIETE and NEGADO on 7. The grant text decides the access: 0000S lets the
    // user in, 0000N denies it.
    void startServer() {
        zortest::ServerOptions o;
        o.seed = [](zortest::ServerProcess& s) {
            s.addCompany(1, "Empresa Uno");
            s.addCompany(2, "Comercial, S.A.");
            s.addCompany(7, "Siete");
            s.addCompany(12, "Doce");
            s.addUser("ANA", "secreta", 'C');
            s.grant("ANA", 1, "0000S");
            s.grant("ANA", 2, "0000S");
            s.addUser("ADM", "secreta", 'A');
            s.grant("ADM", 12, "0000S");
            s.addUser("SIETE", "secreta", 'C');
            s.grant("SIETE", 7, "0000S");
            s.addUser("NEGADO", "secreta", 'C');
            s.grant("NEGADO", 7, "0000N");
        };
        if (extraSeed_) {
            // The base seed is captured by value. A lambda reading o.seed itself would find the
            // wrapper just assigned to it and call itself without end. The extra seed runs second,
            // so it can grant rights on companies 1 and 2.
            auto base = o.seed;
            o.seed = [base, extra = extraSeed_](zortest::ServerProcess& s) {
                base(s);
                extra(s);
            };
        }
        srv_ = std::make_unique<zortest::ServerProcess>(o);
        // The explicit reset is needed because make_unique builds the new object before the
        // assignment destroys the old one, whose restoring would then undo the new registration.
        registry_.reset();  // the registry of before comes back first
        registry_ = std::make_unique<zortest::ClassRegistryFile>(srv_->port());
    }
    // Fills the session globals as the host does before it opens the form. With fromMenu the
    // server must already be running, since srv_ gives the port for the key. Without it the
    // session key stays empty and the login ends in status 2, which needs a hand-off from the
    // menu.
    void sessionFor(const std::string& user, const QString& profile, bool fromMenu = true) {
        using namespace session;
        session::current().gStProtocolo = QString::fromUtf16(kProtocoloDCOM);
        session::current().gStSesion = fromMenu ? QString::fromStdString(zortest::menuKey(srv_->port(), user, "secreta")) : QString();
        session::current().gStServidor = QString();
        session::current().gStUsuario = QString::fromStdString(user);
        session::current().gStClaveHost = QStringLiteral("secreta");
        // The profile is the company's digits, the type letter and the rights: "12C0000S" is
        // company 12, type C, rights 0000S, while "12A" is an auditor on 12 with no rights text.
        session::current().gStEmprUsua = profile;
        session::current().gStServerGUID = QString::fromUtf16(kServerGUID);
        session::current().gStServerName = QString::fromUtf16(kServerName);
        session::current().gStCodProg = QStringLiteral("KDulvar");
        session::current().gStFechaCliente = QString();
    }
    // Builds the form on first use, so a test can prepare the session and the hooks before it.
    // After form_.reset() the next call gives a new form, which is how the tests with several
    // rounds start again.
    TfrmFormaReporte& form() {
        if (!form_) {
            form_ = std::make_unique<TfrmFormaReporte>();
            // The error dialog takes its title from this text, which
            // ErrorHookCallsTheSuiteDialogWithTheKind compares.
            form_->NotasOrvane->setTituloForma(QStringLiteral("Reporte Descuentos Nómina Terceros"));
        }
        return *form_;
    }

    // Shows the form as the load does (its start-up runs), then lets the
    // queued work of the start-up run.
    void showAndSettle() {
        // Unlike a direct FormCreate call, whose exceptions reach the test, this path lets the
        // form handle a failed start-up itself: it shows the error and closes.
        form().show();
        settle();
    }
    static void settle() {
        // Several passes, because handling one event can queue another that the same pass may not
        // reach.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Waits, with a bound, for the form to be closed.
    bool closedWithin(int ms) {
        QElapsedTimer t;
        t.start();
        while (form().isVisible() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Looks at the form again instead of the clock, so a close handled in the last pass still
        // counts.
        return !form().isVisible();
    }

    // Set it before startServer, which copies it into the seed; a later change does not reach a
    // server already started.
    std::function<void(zortest::ServerProcess&)> extraSeed_;
    // Declared before the server, the registry and the form, so it is destroyed after them and the
    // folder outlasts its users.
    QTemporaryDir dir_;
    std::unique_ptr<zortest::ServerProcess> srv_;
    std::unique_ptr<zortest::ClassRegistryFile> registry_;
    std::unique_ptr<TfrmFormaReporte> form_;
};

// One start of the program: who enters with which profile, and what must come of it. The company
// is the one in the session afterwards, which may differ from the profile's, and it is checked for
// a denied user too.
struct StartCase {
    const char* user;
    const char* profile;
    bool granted;
    bool auditor;
    const char* company;
};
// Without this, GoogleTest prints the bytes of the struct, which here are mostly pointers, when a
// case fails.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.user << " " << c.profile; }

// FormTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StartUp : public FormTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUp, ProfileDecidesAccess) {
    const auto& c = GetParam();
    startServer();
    sessionFor(c.user, c.profile);
    if (!c.granted) vcl::ModalHooks::expect(QStringLiteral("El usuario No Tiene Permisos Para Acceder Al programa"), vcl::mrOk);
    // The tag holds the chosen company and outlives each test. Clearing it makes the 0 expected
    // after a denial mean that this start-up chose none.
    vcl::application().setTag(0);
    form().FormCreate();
    EXPECT_EQ(vcl::application().terminated(), !c.granted);
    EXPECT_EQ(form().auditor(), c.auditor);
    // Status 0 holds for the denied user as well: the login itself succeeded, and the permission
    // is decided after it.
    EXPECT_EQ(form().loginStatus(), 0);
    EXPECT_EQ(session::current().gStCodEmpr, QString::fromUtf8(c.company));
    EXPECT_EQ(vcl::ModalHooks::pendingExpectations(), 0);
    if (c.granted) {
        EXPECT_EQ(vcl::application().tag(), QString::fromUtf8(c.company).toInt());
        EXPECT_TRUE(form().InfoBde->caption().contains("Protocolo: DCOM"));
    } else {
        // The start-up ends at the denial: no company is chosen or asked for.
        EXPECT_EQ(vcl::application().tag(), 0);
        EXPECT_TRUE(form().cmbEmpresa->codigos().isEmpty());
        EXPECT_TRUE(form().InfoBde->caption().isEmpty());
    }
}

// In the last two rows the type letter moves. ANA comes with "12C0000S" but holds 1 and 2, so
// company 1 is taken and the letter goes from the third place to the second. ADM comes with "7A"
// but holds 12, so it goes from the second to the third.
INSTANTIATE_TEST_SUITE_P(Profiles, StartUp,
                         ::testing::Values(StartCase{"ADM", "12A", true, true, "12"},
                                           StartCase{"SIETE", "7C0000S", true, false, "7"},
                                           StartCase{"NEGADO", "7C0000N", false, false, "7"},
                                           // The host's company is not the user's: the server falls
                                           // back to another whose code has fewer or more digits,
                                           // and its profile is read where its type letter is.
                                           StartCase{"ANA", "12C0000S", true, false, "1"},
                                           StartCase{"ADM", "7A", true, true, "12"}),
                         [](const ::testing::TestParamInfo<StartCase>& i) {
                             // The user alone would repeat, as ADM does, and GoogleTest needs
                             // distinct names; the profile makes them so, as in ADM_12A and
                             // ADM_7A.
                             return std::string(i.param.user) + "_" + i.param.profile;
                         });

TEST_F(FormTest, FallbackCompanyOfTheDemoNominaUserIsGranted) {
    // NOMINA holds 0000S on companies 1 to 3 and the menu starts it on 12.
    extraSeed_ = [](zortest::ServerProcess& s) {
        // Companies 1 and 2 come from the base seed, which has run by now; 3 must be added here
        // before the grant below names it.
        s.addCompany(3, "Tres");
        s.addUser("NOMINA", "secreta", 'C');
        for (int e : {1, 2, 3}) s.grant("NOMINA", e, "0000S");
    };
    startServer();
    sessionFor("NOMINA", "12C0000S");
    showAndSettle();
    EXPECT_FALSE(vcl::application().terminated());
    EXPECT_FALSE(form().startupFailed());
    EXPECT_TRUE(form().isVisible());
    // The start-up rewrites the profile for the company it fell back to: "12C0000S" becomes
    // "1C0000S".
    EXPECT_EQ(session::current().gStEmprUsua, QStringLiteral("1C0000S"));
    // The position counts from 1: C is the second character of "1C0000S", though it was the third
    // in the profile received. Keeping the old position would read a 0 as the type.
    EXPECT_EQ(session::current().gInPosTipo, 2);
    EXPECT_EQ(form().cmbEmpresa->codigos(), QStringList({"1", "2", "3"}));
    EXPECT_EQ(vcl::application().tag(), 1);
}

TEST_F(FormTest, DeniedStartUpShowsItsMessageAndClosesTheForm) {
    startServer();
    sessionFor("NEGADO", "7C0000N");
    vcl::ModalHooks::expect(QStringLiteral("El usuario No Tiene Permisos Para Acceder Al programa"), vcl::mrOk);
    showAndSettle();
    EXPECT_EQ(vcl::ModalHooks::pendingExpectations(), 0);
    EXPECT_TRUE(vcl::application().terminated());
    EXPECT_TRUE(form().startupFailed());
    EXPECT_TRUE(closedWithin(5000)) << "the form is still open";
    // Nothing after the denial ran: no company list.
    EXPECT_TRUE(form().cmbEmpresa->codigos().isEmpty());
}

// Runs three failing start-ups through the real load. Two fail after the suite's error hook is in
// place and reach the dialog library; the profile without a letter fails earlier and gets a
// message box.
TEST_F(FormTest, StartUpThatRaisesShowsTheErrorThenClosesTheForm) {
    struct Seen {
        QStringList messages;
    } seen;
    os::LibHandle lib = os::loadLibrary("ZorError.dll");
    ASSERT_NE(lib, nullptr);
    auto setHook = reinterpret_cast<ZorErrorSetHookFn>(os::getProcAddress(lib, "ZorErrorSetHook"));
    // The library takes a plain function pointer, so the lambda captures nothing and finds the
    // results through ctx.
    setHook([](const ZorErrorInfo* i, void* ctx) { static_cast<Seen*>(ctx)->messages << QString::fromUtf16(i->errorMessage); },
            &seen);
    startServer();
    const struct {
        const char* name;
        const char* password;
        bool fromMenu;
        const char* profile;
        const char* message;
        bool errorHook;  // shown by the suite's error dialog (else, before the hook is set, by a message box)
    } cases[] = {
        {"wrong password", "no-es-la-clave", true, "1C0000S", "Error al iniciar sesión: ", true},
        {"no menu hand-off", "secreta", false, "1C0000S", "No ha ejecutado el programa a través del Menú ORVANE HCM", true},
        {"profile without type letter", "secreta", true, "10000S", "Tipo de Usuario Invalido", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form_.reset();
        // The row before has ended with the application terminated, which would close the new form
        // whatever its own start-up did.
        vcl::application().resetTerminated();
        seen.messages.clear();
        sessionFor("ANA", QString::fromUtf8(c.profile), c.fromMenu);
        // Comes after sessionFor, which writes the right password. The menu key was also obtained
        // with the right one, so in the first row just the form's own login fails.
        session::current().gStClaveHost = QString::fromUtf8(c.password);
        if (!c.errorHook) vcl::ModalHooks::expect(QString::fromUtf8(c.message), vcl::mrOk);
        showAndSettle();
        if (c.errorHook) {
            ASSERT_EQ(seen.messages.size(), 1) << seen.messages.join("; ").toStdString();
            // Just the beginning is compared, because the login error carries the cause after the
            // colon.
            EXPECT_TRUE(seen.messages[0].startsWith(QString::fromUtf8(c.message))) << seen.messages[0].toStdString();
        } else {
            EXPECT_TRUE(seen.messages.isEmpty());
            EXPECT_EQ(vcl::ModalHooks::pendingExpectations(), 0);
        }
        EXPECT_TRUE(vcl::application().terminated());
        EXPECT_TRUE(form().startupFailed());
        EXPECT_TRUE(closedWithin(5000)) << "the form is still open";
    }
    setHook(nullptr, nullptr);
}

TEST_F(FormTest, TerminationRequestedAfterTheStartUpClosesTheForm) {
    startServer();
    sessionFor("ANA", "1C0000S");
    showAndSettle();
    ASSERT_TRUE(form().isVisible());
    // Rules out a failed start-up, so the close below can come just from Terminate.
    ASSERT_FALSE(form().startupFailed());
    vcl::application().Terminate();
    EXPECT_TRUE(closedWithin(5000)) << "the form is still open";
}

TEST_F(FormTest, CompaniesWithCommasAndFirstWhenAbsent) {
    startServer();
    // Company 9 is neither seeded nor granted, so the form must settle on the first of ANA's
    // companies, 1.
    sessionFor("ANA", "9C0000S");
    form().FormCreate();
    // The comma in "Comercial, S.A." belongs to the name. A list filled from comma-separated text
    // would give three items here and no longer match the two codes.
    EXPECT_EQ(form().cmbEmpresa->items(), QStringList({"Empresa Uno", "Comercial, S.A."}));
    EXPECT_EQ(form().cmbEmpresa->codigos(), QStringList({"1", "2"}));
    EXPECT_EQ(form().cmbEmpresa->currentIndex(), 0);
    EXPECT_EQ(vcl::application().tag(), 1);
    // The label's data set must stand on the chosen company too, not just the combo box and the
    // tag.
    EXPECT_EQ(form().dbtEmpresa->dataSource()->dataSet()->fieldByName("COD_EMPR").asInteger(), 1);
}

TEST_F(FormTest, CompanyChangeColoursAndBack) {
    startServer();
    sessionFor("ANA", "1C0000S");
    form().FormCreate();
    EXPECT_EQ(form().PnlHint->color(), vcl::clBtnFace);
    form().cmbEmpresa->setItemIndex(1);
    form().cmbEmpresaChange();
    EXPECT_EQ(vcl::application().tag(), 2);
    // The four panels change together when the company leaves the one of the start-up, and the
    // return to index 0 must restore them.
    for (auto* p : {form().PnlHint, form().pnlUsuario, form().pnlPrograma, form().pnlEmpresa}) EXPECT_EQ(p->color(), vcl::clInfoBk);
    form().cmbEmpresa->setItemIndex(0);
    form().cmbEmpresaChange();
    for (auto* p : {form().PnlHint, form().pnlUsuario, form().pnlPrograma, form().pnlEmpresa}) EXPECT_EQ(p->color(), vcl::clBtnFace);
}

TEST_F(FormTest, StartUpAndCompanyChangeReachTheQueryButton) {
    startServer();
    sessionFor("ADM", "12A");
    auto* qbe = qobject_cast<qbe::TKSDBQbe*>(form().DBQbe1);
    ASSERT_NE(qbe, nullptr);
    // The derived form binds the selection button to its list before the start-up.
    data::SClientDataSet list;
    list.setRemoteServer(form().DCOMCnction);
    list.setProviderName("DtsPTemporal");
    list.setCommandText("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE");
    qbe->setDataset(&list);
    form().FormCreate();
    EXPECT_TRUE(qbe->inicializado());
    EXPECT_TRUE(qbe->auditor());
    EXPECT_FALSE(qbe->formatoFecha().isEmpty());
    EXPECT_EQ(qbe->formatoFecha(), session::current().gStDateFormat);
    EXPECT_EQ(qbe->FCodEmpr, QStringLiteral("12"));
    // The company change opened the list with its columns and no rows.
    ASSERT_TRUE(list.active());
    EXPECT_EQ(list.recordCount(), 0);
    EXPECT_NE(list.findField("NOM_EMPR"), nullptr);
    // A condition that is never true makes the server return the columns without a row, which is
    // why the field is found while the count is 0.
    EXPECT_TRUE(list.commandText().contains("1=0")) << list.commandText().toStdString();
}

TEST_F(FormTest, CompanyLanguageReachesTheLanguageComponentsAndTranslates) {
    startServer();
    srv_->execSql("UPDATE GN_EMPRE SET COD_LANG = 2 WHERE COD_EMPR = 2");
    // The address is stored with spaces around it on purpose; the call recorded below must receive
    // it trimmed.
    srv_->execSql("INSERT INTO GN_WEBSE (COD_SERV, TIP_SERV, WES_URLU) VALUES (1, 'EML', '  http://idiomas.local/vortel  ')");
    sessionFor("ANA", "1C0000S");
    const QString doc = QStringLiteral(R"({"texto":{"traducciones":[{"original":"Subtítulo Reporte","traducido":"Report subtitle"}]}})");
    struct Call {
        QString url;
        Variant in;
        int count = 0;
    } call;
    // Stands in for the remote service: it records the request, answers with an array of one text
    // and returns 0 for success.
    setLanguageService([&](const QString& url, const Variant& in, Variant& out, QString&) {
        call.url = url;
        call.in = in;
        ++call.count;
        out = Variant(VariantArray{Variant(doc)});
        return 0;
    });
    // A second language component, inserted before FormCreate so that the form finds it among its
    // components and hands it the same translation as the shared one.
    auto* own = new language::TKLngDefi(&form());
    own->setObjectName("KLngDefiPropio");
    form().insertComponent(own);
    form().FormCreate();
    // Company 1 has no language: nothing is asked.
    EXPECT_EQ(call.count, 0);
    auto* shared = qobject_cast<language::TKLngDefi*>(form().KLngDefiOrvane);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->jsonText().isEmpty());
    EXPECT_EQ(form().LblTitulo->caption(), QStringLiteral("Subtítulo Reporte"));

    form().cmbEmpresa->setItemIndex(1);
    form().cmbEmpresaChange();
    // One request serves both components; asking once for each would give 2.
    EXPECT_EQ(call.count, 1);
    EXPECT_EQ(call.url, QStringLiteral("http://idiomas.local/vortel"));
    ASSERT_EQ(call.in.arrayLength(), 2u);
    // The type is checked beside the value, so a wider integer that also holds 2 fails.
    EXPECT_EQ(call.in.toArray().at(0).type(), rtl::VarType::SmallInt);
    EXPECT_EQ(call.in.toArray().at(0).toInt(), 2);
    EXPECT_EQ(call.in.toArray().at(1).toString(), QStringLiteral("KDulvar"));
    EXPECT_EQ(shared->jsonText(), doc);
    EXPECT_EQ(own->jsonText(), doc);
    EXPECT_EQ(form().LblTitulo->caption(), QStringLiteral("Report subtitle"));
}

TEST_F(FormTest, LoginTwoNeedsTheMenuHandOff) {
    startServer();
    sessionFor("ANA", "1C0000S", false);
    try {
        form().FormCreate();
        // FAIL returns from the test, so the status below is checked just when the exception came.
        FAIL() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No ha ejecutado el programa a través del Menú ORVANE HCM o el tiempo de sesión ha sido superado."));
    }
    // The status is recorded before the hand-off is checked, so it can be read after the
    // exception.
    EXPECT_EQ(form().loginStatus(), 2);
}

TEST_F(FormTest, LoginTwoWithRegistryValueProceedsAndConsumesIt) {
    startServer();
    sessionFor("ANA", "1C0000S", false);
    {
        os::Registry reg;
        ASSERT_TRUE(reg.openKey(QString::fromUtf16(session::kMenuHandOffKey), true));
        reg.writeString(QString::fromUtf16(session::kMenuHandOffValue), "menu-1");
    }
    form().FormCreate();
    EXPECT_EQ(form().loginStatus(), 2);
    os::Registry reg;
    ASSERT_TRUE(reg.openKey(QString::fromUtf16(session::kMenuHandOffKey), false));
    // The hand-off serves one start: the value is emptied once used, so a second start without the
    // menu finds nothing.
    EXPECT_EQ(reg.readString(QString::fromUtf16(session::kMenuHandOffValue)), QString());
    EXPECT_EQ(vcl::application().tag(), 1);
}

TEST_F(FormTest, LoginTwoWithParamsTextProceedsAndConsumesIt) {
    startServer();
    sessionFor("ANA", "1C0000S", false);
    os::LibHandle lib = os::loadLibrary("ZorParams.dll");
    ASSERT_NE(lib, nullptr) << os::lastLoadError().toStdString();
    auto set = reinterpret_cast<ZorSetParamsFn>(os::getProcAddress(lib, "SetParams"));
    auto get = reinterpret_cast<ZorGetParamsFn>(os::getProcAddress(lib, "GetParams"));
    set(u"desde el menu");
    form().FormCreate();
    BSTR b = nullptr;
    get(&b);
    // A null BSTR counts as an empty string, so both forms of a consumed text pass.
    EXPECT_EQ(b ? QString::fromUtf16(b) : QString(), QString());
    SysFreeString(b);
}

TEST_F(FormTest, RemoteFunctionsOnTheServer) {
    startServer();
    sessionFor("ANA", "1C0000S");
    form().FormCreate();
    Variant out;
    QString err;
    // The result is 1 on failure, with the reason in err and an empty array in out, and 0 on
    // success. The function does not throw, even when the server has gone, as the last call shows.
    EXPECT_EQ(form().ExecRemoteFunction("NoExiste", Variant(), out, err), 1);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(out.arrayLength(), 0u);
    EXPECT_EQ(form().ExecRemoteFunction("LeerArchivoIni", Variant(VariantArray{Variant(std::int32_t(1))}), out, err), 0);
    EXPECT_EQ(out.arrayLength(), 1u);
    srv_->stop();
    EXPECT_EQ(form().ExecRemoteFunction("LeerArchivoIni", Variant(VariantArray{Variant(std::int32_t(1))}), out, err), 1);
    // What follows the prefix depends on how the connection failed, so it is not compared.
    EXPECT_TRUE(err.startsWith("Error al llamar la función remota 'LeerArchivoIni'\r\nError: ")) << err.toStdString();
}

TEST_F(FormTest, ErrorHookCallsTheSuiteDialogWithTheKind) {
    struct Seen {
        QString kind, title, message;
        int calls = 0;
    } seen;
    os::LibHandle lib = os::loadLibrary("ZorError.dll");
    ASSERT_NE(lib, nullptr);
    auto setHook = reinterpret_cast<ZorErrorSetHookFn>(os::getProcAddress(lib, "ZorErrorSetHook"));
    setHook([](const ZorErrorInfo* i, void* ctx) {
        auto* s = static_cast<Seen*>(ctx);
        s->kind = QString::fromUtf16(i->kind);
        s->title = QString::fromUtf16(i->title);
        s->message = QString::fromUtf16(i->errorMessage);
        ++s->calls;
    },
            &seen);
    // The kind follows from the exception's type: D for a database error, C for a conversion
    // error, X for a plain rtl::Exception and G when there is no exception at all.
    const struct {
        std::exception_ptr e;
        const char* kind;
    } table[] = {
        {std::make_exception_ptr(rtl::EDatabaseError("db")), "D"},
        {std::make_exception_ptr(rtl::EConvertError("cv")), "C"},
        {std::make_exception_ptr(rtl::Exception("x")), "X"},
        {nullptr, "G"}};
    for (const auto& c : table) {
        form().AppException(nullptr, c.e);
        EXPECT_EQ(seen.kind, c.kind);
        EXPECT_EQ(seen.title, QStringLiteral("Reporte Descuentos Nómina Terceros"));
    }
    EXPECT_EQ(seen.calls, 4);
    setHook(nullptr, nullptr);
}

// Goes through three states of help.ini: no file, a file with another module's entry, and one with
// the entry wanted. The module comes from the program code: "KDulvar" looks for DU. No server is
// needed.
TEST_F(FormTest, HelpIniMissingOrWithoutTheModule) {
    session::current().gStCodProg = "KDulvar";
    vcl::ModalHooks::expect(QStringLiteral("No Existe en el Disco Duro!!"), vcl::mrOk);
    form().BitBtnAyudaClick();
    QDir().mkpath(dir_.filePath("suite/Orvane/Version"));
    {
        os::IniFile ini(dir_.filePath("suite/Orvane/Version/help.ini"));
        ini.writeString("AYUDAS", "NM", "nomina.html");
    }
    vcl::ModalHooks::expect(QStringLiteral("Para Modulo DU"), vcl::mrOk);
    form().BitBtnAyudaClick();
    EXPECT_EQ(vcl::ModalHooks::pendingExpectations(), 0);
    {
        os::IniFile ini(dir_.filePath("suite/Orvane/Version/help.ini"));
        ini.writeString("AYUDAS", "DU", "dulvar.html");
    }
    QString opened;
    // Takes the place of the real launch, so no browser opens, and returns true as a launch that
    // worked. It is removed right after the click because it writes to a local.
    os::setLaunchHook([&](const QString& program, const QStringList& args) { opened = program + " " + args.join(" "); return true; });
    form().BitBtnAyudaClick();
    os::setLaunchHook({});
    EXPECT_TRUE(opened.contains("dulvar.html")) << opened.toStdString();
}

TEST_F(FormTest, GridColourQuestionOnClose) {
    for (bool yes : {false, true}) {
        form_.reset();
        // The file is removed so that its presence after FormClose tells the answer of this round
        // alone.
        QFile::remove(dir_.filePath("suite/Orvane/Version/textos.ini"));
        QDir().mkpath(dir_.filePath("suite/Orvane/Version"));
        gBoColoresCambiados = true;
        form().DBGFrm->setColorFoco(vcl::clRed);
        vcl::ModalHooks::expect(QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"),
                                yes ? vcl::mrYes : vcl::mrNo);
        vcl::CloseAction a = vcl::caHide;
        form().FormClose(a);
        // The Windows path is mapped under the suite root set in SetUp, so it names the same file
        // removed above.
        const QString path = os::suitePath("c:\\Orvane\\Version\\textos.ini");
        EXPECT_EQ(QFile::exists(path), yes);
        if (yes) {
            EXPECT_EQ(os::IniFile(path).readString("GRILLA", "ColorFoco", ""), vcl::colorToString(vcl::clRed));
        }
    }
    gBoColoresCambiados = false;
    form().FormClose(*std::make_unique<vcl::CloseAction>(vcl::caHide));  // asks nothing
}

TEST_F(FormTest, InputOptionSelectDefaultIndex) {
    for (int def : {1, 3}) {
        // Each failure keeps its own value: -2 if the dialog never ran the callback, -3 if it had
        // no radio group. Neither can pass for the -1 of an empty selection.
        int seenIndex = -2;
        vcl::ModalHooks::expect(QStringLiteral("dlgInputSelect"), [&](QWidget* w) {
            auto* rdg = w->findChild<vcl::RadioGroup*>("rdgTipSele");
            seenIndex = rdg ? rdg->itemIndex() : -3;
            static_cast<vcl::Form*>(w)->setModalResult(vcl::mrOk);
        });
        // Three options have indexes 0 to 2. A default of 1 is selected and returned; 3 is out of
        // range, so nothing is selected and accepting gives -1.
        EXPECT_EQ(form().InputOptionSelect(" Elija ", {"Uno", "Dos", "Tres"}, "", def), def == 3 ? -1 : def);
        EXPECT_EQ(seenIndex, def == 3 ? -1 : def);
    }
    vcl::ModalHooks::expect(QStringLiteral("dlgInputSelect"), vcl::mrCancel);
    // Cancelling gives -1 although option 0 was a valid default, so a caller cannot tell a cancel
    // from an accepted dialog with nothing selected.
    EXPECT_EQ(form().InputOptionSelect("E", {"Uno"}, "", 0), -1);
}

}  // namespace
