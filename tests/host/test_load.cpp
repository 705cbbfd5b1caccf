// The load, resize and unload in process, against the static zor_host: the
// session values, the creation through the factories and the error paths.
#include "host/cdulvar.h"
#include "host/defaultobjects.h"
#include "host/plugin.h"
#include "host/session.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include "support/qt_app.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// SetUp calls this before anything else because widgets and the session values both need a live
// application: session::current() throws std::logic_error without one.
QApplication& app() { return zortest::QtApp::get(); }

// Members are in the order the message hook receives its arguments, title first; the brace
// initialisation in SetUp depends on that order.
struct Shown {
    QString title, text;
};

// The host's objects, factories, hook and termination probe live outside the fixture and outlast a
// single test, so TearDown has to put each of them back.
class Load : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // The hook captures this, so it must be removed in TearDown before the fixture is
        // destroyed.
        host::setMessageHook([this](const QString& t, const QString& x) { shown.push_back({t, x}); });
    }
    void TearDown() override {
        // The unload comes first, while the hook is still installed, so a message shown during it
        // would still land in shown.
        ZorUnLoadDll();
        // Factories set by a test capture that test's locals by reference; left installed, they
        // would reach dead variables in the next load.
        for (auto k : {host::ObjectKind::DtmDulvar, host::ObjectKind::DtmReporte, host::ObjectKind::FrmDulvar,
                       host::ObjectKind::Captura})
            host::resetObjectFactory(k);
        host::setMessageHook(nullptr);
        host::setTerminationProbe({});
    }
    // Answers the form's window id, or 0 when the load fails. The defaults need parsing: the
    // filter is one plain item and one quoted item, and the version text carries a date after the
    // semicolon.
    std::uint32_t loadW(const char16_t* filter = u"x \"AND A.COD_EMPR = 1\"",
                        const char16_t* version = u"14.0.3;2024-05-17") {
        return ZorLoadDllW(0, u"NET", u"menu-key-1", u"127.0.0.1:8123", u"ADMIN", u"cred", u"12CSSNNS", filter,
                           version);
    }
    // Messages in order of arrival. A load does not empty it, so a test that loads several times
    // clears it between the steps it checks.
    std::vector<Shown> shown;
};

TEST_F(Load, StoresTheSessionCreatesInOrderAndAnswersTheFormsWindow) {
    std::vector<std::string> order;
    std::vector<std::string> destroyed;
    // Wraps a maker so that creation and destruction are both logged. The factory outlives this
    // call, so k and make are captured by value; order and destroyed are captured by reference and
    // must outlive the created objects.
    auto record = [&](host::ObjectKind k, auto make) {
        host::setObjectFactory(k, [&order, &destroyed, k, make] {
            order.push_back(host::objectKindName(k));
            std::unique_ptr<QObject> o(make());
            // The signal is emitted from the QObject destructor, when the derived part is already
            // gone, so the name comes from the captured k and not from the object.
            QObject::connect(o.get(), &QObject::destroyed,
                             [&destroyed, k] { destroyed.push_back(host::objectKindName(k)); });
            return o;
        });
    };
    // The form's creation sees both data modules already there.
    bool modulesBeforeForm = false;
    record(host::ObjectKind::DtmDulvar, [] { return new host::DefaultDtmDulvar; });
    record(host::ObjectKind::DtmReporte, [] { return new host::DefaultDtmReporte; });
    record(host::ObjectKind::FrmDulvar, [&] {
        // Evaluated before the form is constructed; Captura must still be null here because it is
        // created last.
        modulesBeforeForm = host::DtmDulvar() && host::DtmReporte() && !host::Captura();
        return new host::DefaultFrmDulvar;
    });
    record(host::ObjectKind::Captura, [] { return new host::DefaultCaptura; });

    const std::uint32_t id = loadW();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(order, (std::vector<std::string>{"DtmDulvar", "DtmReporte", "FrmDulvar", "Captura"}));
    EXPECT_TRUE(modulesBeforeForm);

    EXPECT_EQ(session::current().gStProtocolo, QStringLiteral("NET"));
    EXPECT_EQ(session::current().gStSesion, QStringLiteral("menu-key-1"));
    EXPECT_EQ(session::current().gStServidor, QStringLiteral("127.0.0.1:8123"));
    EXPECT_EQ(session::current().gStUsuario, QStringLiteral("ADMIN"));
    EXPECT_EQ(session::current().gStClaveHost, QStringLiteral("cred"));
    EXPECT_EQ(session::current().gStEmprUsua, QStringLiteral("12CSSNNS"));
    // The quoted item is the last one beginning with AND, so it is taken without its quotes and
    // the leading x is dropped.
    EXPECT_EQ(session::current().gStFiltro, QStringLiteral("AND A.COD_EMPR = 1"));
    EXPECT_EQ(session::current().gStVersionCliente, QStringLiteral("14.0.3"));
    EXPECT_EQ(session::current().gStFechaCliente, QStringLiteral("2024-05-17"));
    // Not one of the host's arguments: storing the host strings also fills in this constant.
    EXPECT_EQ(session::current().gStServerNameNet, QStringLiteral("KDulvarBD.KDulvar"));

    QWidget* form = QWidget::find(WId(id));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form, host::FrmDulvar());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(host::PluginApplication::instance().componentNames(),
              (QStringList{"DtmDulvar", "DtmReporte", "FrmDulvar", "Captura"}));

    ZorUnLoadDll();
    // Not the plain reverse of creation: the form goes before Captura, and both data modules
    // outlive the two windows.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"FrmDulvar", "Captura", "DtmReporte", "DtmDulvar"}));
    EXPECT_EQ(host::FrmDulvar(), nullptr);
    EXPECT_EQ(host::DtmDulvar(), nullptr);
    EXPECT_EQ(host::PluginApplication::instance().componentCount(), 0);
    // The unload keeps the session values; a second unload is harmless.
    EXPECT_EQ(session::current().gStUsuario, QStringLiteral("ADMIN"));
    ZorUnLoadDll();
    EXPECT_TRUE(shown.empty());
}

TEST_F(Load, TheDefaultFormShowsTitleUserAndCompany) {
    const std::uint32_t id = loadW();
    // The cast gives null both for an unknown id and for a widget of another class, so the next
    // assertion covers both.
    auto* form = qobject_cast<host::DefaultFrmDulvar*>(QWidget::find(WId(id)));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Reporte Descuentos Nómina Terceros"));
    EXPECT_EQ(form->lblUsuario()->text(), QStringLiteral("Usuario: ADMIN"));
    // In the profile 12CSSNNS the type letter C is at position 3, and the company is the 12 in
    // front of it.
    EXPECT_EQ(form->lblEmpresa()->text(), QStringLiteral("Empresa: 12"));
    ASSERT_NE(host::Captura(), nullptr);
    EXPECT_FALSE(host::Captura()->isVisible());
}

TEST_F(Load, AFailingCreationIsShownAnswersZeroAndLeavesNothingBehind) {
    // A QPointer becomes null when its object is destroyed, which proves the module was deleted
    // and not merely forgotten by the host.
    QPointer<QObject> firstModule;
    host::setObjectFactory(host::ObjectKind::DtmDulvar, [&] {
        auto o = std::make_unique<host::DefaultDtmDulvar>();
        firstModule = o.get();
        return std::unique_ptr<QObject>(std::move(o));
    });
    // The form is third in the creation order, so both data modules already exist when this throws
    // and the load has something to take back.
    host::setObjectFactory(host::ObjectKind::FrmDulvar, []() -> std::unique_ptr<QObject> {
        throw rtl::EDatabaseError(QStringLiteral("Error al iniciar sesión: servidor no disponible"));
    });
    EXPECT_EQ(loadW(), 0u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("Error al iniciar sesión: servidor no disponible"));
    EXPECT_EQ(shown[0].title, QStringLiteral("Reporte Descuentos Nómina Terceros"));
    EXPECT_TRUE(firstModule.isNull());
    EXPECT_EQ(host::DtmDulvar(), nullptr);
    EXPECT_EQ(host::DtmReporte(), nullptr);
    EXPECT_EQ(host::PluginApplication::instance().componentCount(), 0);

    // A silent abort shows nothing, and still answers 0.
    shown.clear();
    host::setObjectFactory(host::ObjectKind::FrmDulvar, []() -> std::unique_ptr<QObject> {
        throw rtl::EAbort(QStringLiteral("abort"));
    });
    EXPECT_EQ(loadW(), 0u);
    EXPECT_TRUE(shown.empty());

    // A form that is no window is refused.
    host::setObjectFactory(host::ObjectKind::FrmDulvar, [] { return std::make_unique<QObject>(); });
    EXPECT_EQ(loadW(), 0u);
    // The aborted load left shown empty, so this single message belongs to the refusal.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, QStringLiteral("FrmDulvar no es una ventana."));

    // After the failures a normal load works.
    host::resetObjectFactory(host::ObjectKind::FrmDulvar);
    EXPECT_NE(loadW(), 0u);
}

// A parameter form whose start-up (run when it is shown) asks the program to end.
class FormThatEnds : public QWidget {
public:
    std::function<void()> onShow;

protected:
    // Runs inside the load, at the moment the form is shown, so a request made by onShow arrives
    // after the form has been created.
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        if (onShow) onShow();
    }
};

TEST_F(Load, ATerminationRequestedByTheStartUpAnswersZeroAndLeavesNothingBehind) {
    bool requested = false;
    int resets = 0;
    // The first callable clears a pending request and the second reports one. Both refer to this
    // test's locals, so the probe is removed before the test ends.
    host::setTerminationProbe({[&] {
                                   requested = false;
                                   ++resets;
                               },
                               [&] { return requested; }});
    QPointer<QObject> form, module;
    host::setObjectFactory(host::ObjectKind::DtmDulvar, [&] {
        auto o = std::make_unique<host::DefaultDtmDulvar>();
        module = o.get();
        return std::unique_ptr<QObject>(std::move(o));
    });
    host::setObjectFactory(host::ObjectKind::FrmDulvar, [&] {
        auto f = std::make_unique<FormThatEnds>();
        f->onShow = [&] { requested = true; };
        form = f.get();
        return std::unique_ptr<QObject>(std::move(f));
    });
    EXPECT_EQ(loadW(), 0u);
    // The start-up showed its own message; the load adds none.
    EXPECT_TRUE(shown.empty());
    // One clearing per load, and it came before the form was shown; a later one would have wiped
    // the request and the load would not have answered 0.
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(module.isNull());
    EXPECT_EQ(host::FrmDulvar(), nullptr);
    EXPECT_EQ(host::Captura(), nullptr);
    EXPECT_EQ(host::PluginApplication::instance().componentCount(), 0);

    // The next load starts with the request cleared.
    host::resetObjectFactory(host::ObjectKind::FrmDulvar);
    // Simulates a request left over from earlier. Were it not cleared at the start, this load
    // would answer 0 too.
    requested = true;
    EXPECT_NE(loadW(), 0u);
    EXPECT_EQ(resets, 2);
    host::setTerminationProbe({});
}

TEST_F(Load, BstrLoadWorksOnItsOwnCopiesAndLeavesTheHostsStringsAlone) {
    const char16_t* texts[8] = {u"DCOM", u"k", u"srv", u"USR", u"cl", u"7DSS", u"\"AND B = 'a b'\"", u";2024-01-31"};
    BSTR b[8];
    std::vector<std::vector<unsigned char>> before;
    for (int i = 0; i < 8; ++i) {
        b[i] = SysAllocString(texts[i]);
        // A BSTR points at its first character; the byte length sits in the four bytes before it.
        const auto* raw = reinterpret_cast<const unsigned char*>(b[i]) - 4;
        // Prefix, text and two-byte terminator are all compared: DCOM gives 4 + 8 + 2 = 14 bytes.
        before.emplace_back(raw, raw + 4 + SysStringByteLen(b[i]) + 2);
    }
    const std::uint32_t id = ZorLoadDll(0, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    EXPECT_NE(id, 0u);
    for (int i = 0; i < 8; ++i) {
        const auto* raw = reinterpret_cast<const unsigned char*>(b[i]) - 4;
        EXPECT_EQ(std::vector<unsigned char>(raw, raw + before[i].size()), before[i]) << i;
        // The strings stay the caller's to free. They are released before the session is checked,
        // so the values read below cannot depend on them.
        SysFreeString(b[i]);
    }
    EXPECT_EQ(session::current().gStProtocolo, QStringLiteral("DCOM"));
    EXPECT_EQ(session::current().gStEmprUsua, QStringLiteral("7DSS"));
    EXPECT_EQ(session::current().gStFiltro, QStringLiteral("AND B = 'a b'"));
    EXPECT_EQ(session::current().gStVersionCliente, QString());
    EXPECT_EQ(session::current().gStFechaCliente, QStringLiteral("2024-01-31"));

    // Null BSTRs are empty texts.
    ZorUnLoadDll();
    EXPECT_NE(ZorLoadDll(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_TRUE(session::current().gStProtocolo.isEmpty());
    EXPECT_TRUE(shown.empty());
}

// The height loses 18 and the width 2, then each is held between 0 and QWIDGETSIZE_MAX: 600 by 800
// gives 582 by 798, and 18 by 2 gives 0 by 0. The INT32_MIN row would wrap to a large positive
// size if the subtraction overflowed before the limit was applied.
TEST_F(Load, ResizeArithmetic) {
    ASSERT_NE(loadW(), 0u);
    QWidget* form = host::FrmDulvar();
    const struct {
        std::int32_t alto, ancho;
        int height, width;
    } cases[] = {{600, 800, 582, 798}, {18, 2, 0, 0}, {19, 3, 1, 1}, {10, 0, 0, 0}, {INT32_MIN, INT32_MIN, 0, 0}, {INT32_MAX, INT32_MAX, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}};
    for (const auto& c : cases) {
        CambiarTamano(c.alto, c.ancho);
        EXPECT_EQ(form->maximumHeight(), c.height) << c.alto;
        EXPECT_EQ(form->maximumWidth(), c.width) << c.ancho;
    }
    CambiarTamano(600, 800);
    CambiarAltura(18);
    EXPECT_EQ(form->maximumHeight(), 0);
    EXPECT_EQ(form->maximumWidth(), 798);  // untouched by CambiarAltura

    // A leading blank and a plus sign are accepted: 700 - 18 = 682 and 1002 - 2 = 1000.
    CambiarTamanoW(u" 700", u"+1002");
    EXPECT_EQ(form->maximumHeight(), 682);
    EXPECT_EQ(form->maximumWidth(), 1000);
    EXPECT_TRUE(shown.empty());
}

TEST_F(Load, CambiarTamanoWWithATextThatIsNoIntegerResizesNothing) {
    ASSERT_NE(loadW(), 0u);
    QWidget* form = host::FrmDulvar();
    // Sets a known size of 582 by 798, which each bad text below must leave as it is.
    CambiarTamano(600, 800);
    const struct {
        // bad is the text the message quotes; a null pointer is quoted as an empty text. In the
        // row 500 and abc the height is valid, yet it must not be applied, so both texts have to
        // convert before anything is resized. 99999999999 is all digits but does not fit in 32
        // bits.
        const char16_t *alto, *ancho, *bad;
    } cases[] = {{u"abc", u"800", u"abc"}, {u"500", u"abc", u"abc"}, {u"", u"800", u""}, {nullptr, u"1", u""}, {u"12.5", u"800", u"12.5"}, {u"99999999999", u"800", u"99999999999"}};
    for (const auto& c : cases) {
        shown.clear();
        CambiarTamanoW(c.alto, c.ancho);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf16(c.bad)));
        EXPECT_EQ(form->maximumHeight(), 582);
        EXPECT_EQ(form->maximumWidth(), 798);
    }
}

TEST_F(Load, ResizeBeforeALoadDoesNothing) {
    CambiarTamano(600, 800);
    CambiarAltura(100);
    // Both texts are valid integers, so the silence checked next comes from there being no form
    // and says nothing about how bad text is treated.
    CambiarTamanoW(u"1", u"2");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(host::FrmDulvar(), nullptr);
}

}  // namespace
