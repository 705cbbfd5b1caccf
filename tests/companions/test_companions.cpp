// The four companion libraries, loaded by their Windows names as the plug-in
// loads them.
#include "zorcompanions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/qt_app.h"

#include "platform/os/library.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// A companion library loaded by its Windows name through the system's own
// loader, as the plug-in loads them.
class Library {
public:
    // A ZOR_LIB_DIR that is already set and not empty wins over the build's folder. It has to be
    // in place before os::loadLibrary runs. A failed load is recorded but does not stop the test,
    // because a constructor cannot use ASSERT, so callers check ok() before they go on.
    explicit Library(const std::string& windowsName) {
        if (qEnvironmentVariableIsEmpty("ZOR_LIB_DIR")) qputenv("ZOR_LIB_DIR", ZOR_TEST_LIB_DIR);
        h_ = os::loadLibrary(QString::fromStdString(windowsName));
        if (!h_) ADD_FAILURE() << os::lastLoadError().toStdString();
    }
    ~Library() { close(); }
    // Clearing h_ makes a second call harmless, including the one from the destructor after an
    // explicit close.
    void close() {
        if (h_) os::freeLibrary(h_);
        h_ = nullptr;
    }
    bool ok() const { return h_ != nullptr; }
    // The loader knows nothing of signatures, so F must match the export's real type. A missing
    // name records a failure and still returns null, and the pointer must not be called once the
    // library is closed.
    template <class F>
    F fn(const char* name) const {
        void* p = h_ ? os::getProcAddress(h_, name) : nullptr;
        if (!p) ADD_FAILURE() << "missing export " << name;
        return reinterpret_cast<F>(p);
    }

private:
    void* h_ = nullptr;
};

QApplication& app() { return zortest::QtApp::get(); }

// The length comes from SysStringLen, so embedded nulls are kept. A null BSTR and an empty one
// both give an empty string; a test that must tell them apart has to check the pointer itself.
std::u16string str(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

class Companions : public ::testing::Test {
protected:
    // The variable is set before the test body loads a library, so the companions see this test's
    // own folder and not the user's. The folder is made private to its owner with mode 0700.
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        ::chmod(runtime_.path().toLocal8Bit().constData(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
        app();
    }
    // gtest builds a new fixture for each test, so a ZorParams.txt left by one test is never seen
    // by the next.
    QTemporaryDir runtime_;
};

TEST_F(Companions, AllFourLoadByWindowsName) {
    const struct {
        const char* dll;
        const char* function;
    } cases[] = {{"ZorParams.dll", "GetParams"},
                 {"ZorParams.dll", "SetParams"},
                 {"ZorError.dll", "PGnMostrarError"},
                 {"zorsrlocal.dll", "actprogserv"},
                 {"ZorNota.dll", "PImprimirNota"}};
    for (const auto& c : cases) {
        Library lib(c.dll);
        ASSERT_TRUE(lib.ok()) << c.dll;
        // Asking for void* only looks the address up; nothing is called here.
        EXPECT_NE(lib.fn<void*>(c.function), nullptr) << c.dll << " " << c.function;
    }
}

// Each block loads and frees its own copy of the library, so text read in a later block must have
// been kept outside the library's memory.
TEST_F(Companions, ParamsTextSurvivesReloadsAndIsConsumedByAnEmptySet) {
    {
        Library lib("ZorParams.dll");
        ASSERT_TRUE(lib.ok());
        // Starting from a filled string shows that GetParams overwrites it even when nothing was
        // stored: an untouched v would still read "sobrante".
        BSTR v = SysAllocString(u"sobrante");
        lib.fn<ZorGetParamsFn>("GetParams")(&v);
        EXPECT_EQ(str(v), u"") << "nothing left by the menu yet";
        SysFreeString(v);
        lib.fn<ZorSetParamsFn>("SetParams")(u"K=001;Empresa=12;Nómina ñ");
    }
    const QString file = QDir(runtime_.path()).filePath(QStringLiteral("ZorParams.txt"));
    ASSERT_TRUE(QFileInfo::exists(file));
    // Just the two read bits are tested, so a mode of 0600 passes and 0640 fails.
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    {
        Library lib("ZorParams.dll");
        ASSERT_TRUE(lib.ok());
        BSTR v = nullptr;
        lib.fn<ZorGetParamsFn>("GetParams")(&v);
        EXPECT_EQ(str(v), u"K=001;Empresa=12;Nómina ñ");
        // Reading again replaces (and frees) the previous string.
        BSTR before = v;
        lib.fn<ZorGetParamsFn>("GetParams")(&v);
        // Only the addresses are compared; the string behind the old one is already gone.
        EXPECT_NE(v, before);
        EXPECT_EQ(str(v), u"K=001;Empresa=12;Nómina ñ");
        SysFreeString(v);

        // A second set replaces the first text and does not append to it, as the exact comparison
        // below shows.
        lib.fn<ZorSetParamsFn>("SetParams")(u"Orvane by Teluma V14.0");
        // GetParams frees the string it finds in v, so a pointer already released by SysFreeString
        // must be cleared first or it would be freed twice.
        v = nullptr;
        lib.fn<ZorGetParamsFn>("GetParams")(&v);
        EXPECT_EQ(str(v), u"Orvane by Teluma V14.0");
        SysFreeString(v);

        lib.fn<ZorSetParamsFn>("SetParams")(u"");
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    Library lib("ZorParams.dll");
    ASSERT_TRUE(lib.ok());
    BSTR v = nullptr;
    lib.fn<ZorGetParamsFn>("GetParams")(&v);
    // str() would turn null into an empty string too, so this line is what proves that an
    // allocated, empty BSTR comes back.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(str(v), u"");
    SysFreeString(v);
    lib.fn<ZorSetParamsFn>("SetParams")(nullptr);  // a null text is an empty one
}

// The flag starts at -1 so that the 0 sent by the test can be told from a hook that never ran.
struct Captured {
    int calls = 0;
    uintptr_t window = 0;
    std::u16string title, kind, cls, message;
    int32_t flag = -1;
};

// ctx is the pointer registered along with the hook, here the address of the test's Captured. The
// texts are copied into strings, so they can be checked after the call without relying on how long
// info lives. Assigning a null pointer to a std::u16string is undefined, so this relies on null
// texts arriving as empty ones.
void capture(const ZorErrorInfo* info, void* ctx) {
    auto* c = static_cast<Captured*>(ctx);
    ++c->calls;
    c->window = info->window;
    c->title = info->title;
    c->kind = info->kind;
    c->cls = info->errorClass;
    c->message = info->errorMessage;
    c->flag = info->flag;
}

TEST_F(Companions, ErrorDialogGoesThroughTheHookWhenOneIsSet) {
    Library lib("ZorError.dll");
    ASSERT_TRUE(lib.ok());
    Captured c;
    lib.fn<ZorErrorSetHookFn>("ZorErrorSetHook")(&capture, &c);
    lib.fn<ZorMostrarErrorFn>("PGnMostrarError")(4242, u"Notas Reporte", u"D", u"EDatabaseError",
                                                 u"violación de llave primaria", 0);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(c.window, 4242u);
    EXPECT_EQ(c.title, u"Notas Reporte");
    EXPECT_EQ(c.kind, u"D");
    EXPECT_EQ(c.cls, u"EDatabaseError");
    EXPECT_EQ(c.message, u"violación de llave primaria");
    EXPECT_EQ(c.flag, 0);

    // Null texts arrive as empty ones ("G": no error object).
    lib.fn<ZorMostrarErrorFn>("PGnMostrarError")(0, nullptr, u"G", nullptr, nullptr, 0);
    EXPECT_EQ(c.calls, 2);
    EXPECT_EQ(c.kind, u"G");
    EXPECT_EQ(c.cls, u"");
    // c is destroyed before lib, so the hook is removed first and the library is not left with a
    // pointer to a dead object.
    lib.fn<ZorErrorSetHookFn>("ZorErrorSetHook")(nullptr, nullptr);
}

TEST_F(Companions, ErrorDialogWithoutHookIsARealMessageBox) {
    Library lib("ZorError.dll");
    ASSERT_TRUE(lib.ok());
    const struct {
        const char16_t* kind;
        const char* expectedStart;
    } cases[] = {{u"C", "Error de conversión (EConvertError):"}, {u"R", "Recursos insuficientes (EConvertError):"}, {u"X", "Error (EConvertError):"}};
    for (const auto& k : cases) {
        // Both start empty in each round, so a box that never appeared fails the checks below.
        QString title, text;
        // The call under test returns only after its box is closed, so the closing must be queued
        // beforehand. The timer fires inside the box's own event loop, and the captured references
        // are still alive then.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                text = box->text();
                box->done(QMessageBox::Ok);
            }
        });
        lib.fn<ZorMostrarErrorFn>("PGnMostrarError")(0, u"Notas", k.kind, u"EConvertError",
                                                     u"'x' is not a valid integer value", 0);
        EXPECT_EQ(title, QStringLiteral("Notas"));
        // The kind picks the opening words: "C" gives "Error de conversión", while "X" gives the
        // plain "Error". Only the start and the end are compared, which leaves the text between
        // them free.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(k.expectedStart))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("'x' is not a valid integer value"))) << text.toStdString();
    }
}

TEST_F(Companions, ProgramUpdateChecksTheProgramAndRecordsTheCall) {
    Library lib("zorsrlocal.dll");
    ASSERT_TRUE(lib.ok());
    auto act = lib.fn<ZorActProgServFn>("actprogserv");
    auto last = lib.fn<ZorSrLocalLastCallFn>("ZorSrLocalLastCall");
    // The result is the number of calls recorded so far, and null outputs are accepted when only
    // that count is wanted.
    EXPECT_EQ(last(nullptr, nullptr, nullptr, nullptr), 0);

    const QString program = QDir(runtime_.path()).filePath(QStringLiteral("KNomina"));
    // An empty file is enough, since only its presence is checked.
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const std::u16string path = program.toStdU16String();

    // The suite's Windows paths resolve under the suite folder, ignoring case.
    const QString suite = QDir(runtime_.path()).filePath(QStringLiteral("suite"));
    ASSERT_TRUE(QDir().mkpath(suite + QStringLiteral("/Orvane/Programas")));
    QFile exe(suite + QStringLiteral("/Orvane/Programas/KNomina.exe"));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    ::setenv("ZOR_SUITE_ROOT", suite.toLocal8Bit().constData(), 1);

    // A folder counts as missing, as the runtime folder's own path shows. The mixed-case path
    // finds suite/Orvane/Programas/KNomina.exe. In the last case the two ".." steps climb from
    // suite/Orvane to the runtime folder, where KNomina does exist, yet 0 is expected because the
    // path has left the suite folder.
    const struct {
        std::u16string command;
        int32_t exists;
    } cases[] = {{path, 1},
                 {path + u".falta", 0},
                 {u"", 0},
                 {runtime_.path().toStdU16String(), 0},
                 {u"C:\\ORVANE\\programas\\knomina.EXE", 1},
                 {u"c:\\Orvane\\Programas\\KFalta.exe", 0},
                 {u"c:\\Orvane\\..\\..\\KNomina", 0}};
    int32_t n = 0;
    for (const auto& c : cases) {
        act(u"KNomina", u"12", c.command.c_str());
        BSTR p = nullptr, s = nullptr, cmd = nullptr;
        // -1 is neither of the two valid answers, so an output left unwritten is noticed.
        int32_t exists = -1;
        // The count grows by one for each call, from 1 to 7, and a command that was not found
        // counts as well.
        EXPECT_EQ(last(&p, &s, &cmd, &exists), ++n);
        EXPECT_EQ(str(p), u"KNomina");
        EXPECT_EQ(str(s), u"12");
        EXPECT_EQ(str(cmd), c.command);
        EXPECT_EQ(exists, c.exists);
        SysFreeString(p);
        SysFreeString(s);
        SysFreeString(cmd);
    }
    act(nullptr, nullptr, nullptr);  // never fails
    // The call with null texts is recorded too, which makes the eighth.
    EXPECT_EQ(last(nullptr, nullptr, nullptr, nullptr), n + 1);
    ::unsetenv("ZOR_SUITE_ROOT");
}

TEST_F(Companions, NotePrintsToThePdfNamedByTheEnvironment) {
    const QString pdf = QDir(runtime_.path()).filePath(QStringLiteral("nota.pdf"));
    ::setenv("ZOR_NOTA_PDF", pdf.toLocal8Bit().constData(), 1);
    Library lib("ZorNota.dll");
    ASSERT_TRUE(lib.ok());
    // The test starts no server for the address it passes, so the PDF is expected without any rows
    // from the query.
    lib.fn<ZorImprimirNotaFn>("PImprimirNota")(0, u"127.0.0.1:8123", u"ADMIN", u"FrmDulvar", u"COD_TERC",
                                               u"800123", u"GN_NOTAS", u"SELECT * FROM GN_NOTAS WHERE X < 1");
    ::unsetenv("ZOR_NOTA_PDF");
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.contains("/Title"));
    // The lower bound catches a file that has little more than a header.
    EXPECT_GT(bytes.size(), 500);
}

}  // namespace
