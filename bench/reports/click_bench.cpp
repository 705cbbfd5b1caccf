// From the Generar click to the first painted page of the preview, for the
// full-year employees-by-third-party report (kind 4) on the demo database of
// the given size (default 100): the real application server on the database,
// the plug-in loaded by the host's entry point as NOMINA of company 1, the
// parameter form filled with the batch benchmark's parameters, and a mouse
// click on "Generar" given to the window system at the button's centre (the
// clock starts just before it). Observed, not asked of the code:
//   - the processing: the progress window's message label painting
//     "Procesando ..." the first time (the first category's third parties
//     have arrived: the validation before it and that query are in this
//     time) and "PROCESO TERMINADO" the last time before the preview (the
//     processing's end);
//   - the first page: the end of the first paint of the preview's page
//     widget showing a page;
//   - the page count: the counter beside the page number painting " de M ",
//     and the page widget painting again with "Página 1 de M" on the page.
// Each run prints its timeline: when each category's message first painted,
// the processing's end, the preview's opening and page 1; the processor
// seconds the plug-in's thread and the server used up to the processing's
// end and up to page 1 (what is neither is waiting); and the progress
// window's paints during the processing (how many, a second, the longest
// gap, the distinct detail names and bar positions it showed).
// The preview is closed once the count shows; the next run answers the
// regenerate question with Sí. On the offscreen platform the modal service
// opens no window by itself: the benchmark's answer to the preview is the
// window's own exec(), which is what the service runs on a screen. The title
// is not stored as the company's default (the database is shared).
//
//   click_bench [--size N] [--runs R]
//
// Goals (size 100, on the median of the runs): the first page at most 0.5 s
// after the processing ends and at most 2.5 s after the click. Exits 1 when
// a goal is missed or a run shows no count, 2 when the run cannot be made.
#include "support/client_support.h"
#include "support/server_process.h"

#include "host/cdulvar.h"
#include "host/plugin.h"
#include "platform/os/library.h"
#include "platform/os/os.h"
#include "platform/reports/preview.h"
#include "platform/rtl/datetime.h"
#include "platform/vcl/application.h"
#include "platform/vcl/modal.h"
#include "report/frmdulvar.h"
#include "support/frminfop50_1.h"
#include "zorcompanions.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kPassword = "Nomina.Demo.2024";

std::string arg(int argc, char** argv, const char* name, const std::string& def) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == name) return argv[i + 1];
    return def;
}

// The database the batch benchmark generates (it is read here, never made).
std::string demoDatabase(int size) {
    const std::string db = std::string(ZOR_BENCH_CACHE_DIR) + "/demo" + std::to_string(size) + ".db";
    if (!QFile::exists(QString::fromStdString(db)))
        throw std::runtime_error("no " + db + ": run batch_bench --size " + std::to_string(size) + " once to generate it");
    return db;
}

// Two heads of company 1 named by the generator's summary: the signatories.
QStringList heads(int size) {
    QFile f(QStringLiteral(ZOR_BENCH_CACHE_DIR "/demo%1.txt").arg(size));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no demo summary beside the database: " + f.fileName().toStdString());
    static const QRegularExpression head(QStringLiteral("^\\s*empresa 1\\s+(\\d+)\\s.*\\(jefatura\\)"));
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (const auto m = head.match(line); m.hasMatch()) out << m.captured(1);
    if (out.size() < 2) throw std::runtime_error("the demo summary names no two heads of company 1");
    return out;
}

QStringList gErrors;
void errorHook(const ZorErrorInfo* info, void*) { gErrors << QString::fromUtf16(info->errorMessage); }

// What one run observed, in seconds from the click (negative: not seen).
struct Run {
    double processingStart = -1, processingEnd = -1, previewOpen = -1, firstPage = -1, countShown = -1, countPainted = -1;
    int pages = 0;          // the counter's count
    int pagesPrepared = 0;  // the preview's pages when the count was painted
    // Processor seconds from the click: this thread's (the plug-in's) and the
    // server's, at the processing's end and at the first page.
    double clientCpuEnd = -1, serverCpuEnd = -1, clientCpuFirst = -1, serverCpuFirst = -1;
    // Each category's message, when it was first painted.
    std::vector<std::pair<QString, double>> categories;
    // The progress window's live parts during the processing: when any of
    // them painted, and the distinct detail names and bar values painted.
    std::vector<double> progressPaints;
    QSet<QString> detailNames;
    QSet<int> detailValues, itemValues;
};

using Clock = QElapsedTimer;

// Processor seconds this thread has used.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Watches the progress window's message and the preview's page and counter.
class Watch : public QObject {
public:
    Watch(const Clock& clock, Run& run, int serverPid) : clock_(clock), run_(run), serverPid_(serverPid) {}
    QPointer<QLabel> message, counter, detailName, itemCount;
    QPointer<QProgressBar> detailBar, mainBar;
    QPointer<QWidget> page;
    QPointer<reports::PreviewWindow> preview;

    double now() const { return double(clock_.nsecsElapsed()) / 1e9; }
    // Taken at the click.
    void startCpu() {
        cpu0_ = threadCpuSeconds();
        serverCpu0_ = zortest::processCpuSeconds(serverPid_);
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        if (o == message && message) {
            const QString t = message->text();
            if (t.startsWith(QStringLiteral("Procesando"))) {
                if (run_.processingStart < 0) run_.processingStart = now();
                if (run_.categories.empty() || run_.categories.back().first != t) run_.categories.emplace_back(t, now());
            }
            // Each category ends so; the last one before the preview is the processing's end.
            if (t == QStringLiteral("PROCESO TERMINADO") && !preview) {
                run_.processingEnd = now();
                run_.clientCpuEnd = threadCpuSeconds() - cpu0_;
                run_.serverCpuEnd = zortest::processCpuSeconds(serverPid_) - serverCpu0_;
            }
            return false;
        }
        if (!preview && (o == detailName || o == itemCount || o == detailBar || o == mainBar)) {
            const double t = now();
            if (run_.progressPaints.empty() || run_.progressPaints.back() != t) run_.progressPaints.push_back(t);
            if (o == detailName && detailName) run_.detailNames.insert(detailName->text());
            if (o == detailBar && detailBar) run_.detailValues.insert(detailBar->value());
            if (o == mainBar && mainBar) run_.itemValues.insert(mainBar->value());
            return false;
        }
        if (o == counter && counter) {
            static const QRegularExpression count(QStringLiteral("^ de (\\d+) $"));
            if (const auto m = count.match(counter->text()); m.hasMatch() && run_.countShown < 0) {
                run_.countShown = now();
                run_.pages = m.captured(1).toInt();
                closeWhenSeen();
            }
            return false;
        }
        if (o == page && page && preview) {
            // The page's own paint, run here so that its end is what is timed.
            o->event(e);
            if (preview->pageCount() < 1) return true;
            const double t = now();
            if (run_.firstPage < 0) {
                run_.firstPage = t;
                run_.clientCpuFirst = threadCpuSeconds() - cpu0_;
                run_.serverCpuFirst = zortest::processCpuSeconds(serverPid_) - serverCpu0_;
            }
            // The count on the page: painted once the preparation has ended.
            if (!preview->preparing() && run_.countPainted < 0 && showsCount()) {
                run_.countPainted = t;
                run_.pagesPrepared = preview->pageCount();
            }
            closeWhenSeen();
            return true;
        }
        return false;
    }

private:
    // Closed (as the user would) once the counter and the page show the count.
    void closeWhenSeen() {
        if (preview && run_.countShown >= 0 && run_.countPainted >= 0 && !closing_) {
            closing_ = true;
            QTimer::singleShot(0, preview, &QDialog::reject);
        }
    }
    bool closing_ = false;
    // The first page carries "Página 1 de M" with M the counter's count.
    bool showsCount() const {
        const reports::PreparedReport& r = preview->prepared();
        if (r.pages.empty()) return false;
        const reports::PreparedPage& p = r.pages[0];
        const QString want = QStringLiteral("Página 1 de %1").arg(preview->pageCount());
        for (const reports::PreparedItem& it : p.items)
            if (it.kind == reports::PreparedItem::Kind::Text && p.plainText(it).contains(want)) return true;
        return false;
    }
    const Clock& clock_;
    Run& run_;
    int serverPid_;
    double cpu0_ = 0, serverCpu0_ = 0;
};

// Types a value as a user does, leaving the edit afterwards (its exit check).
void type(vcl::Edit* e, const QString& text) {
    e->setText(text);
    if (e->OnExit) e->OnExit(e);
}

void fill(report::TFrmDulvar& f, const QStringList& signatories) {
    f.RdgReport->setItemIndex(4);
    f.RdgReportClick();
    const int egreso = int(f.RdgTiprepo->items().indexOf(QStringLiteral("Egreso")));
    if (egreso < 0) throw std::runtime_error("the nature has no \"Egreso\"");
    f.RdgTiprepo->setItemIndex(egreso);
    f.EdtTitulo->setText(QStringLiteral("DESCUENTOS DE NÓMINA"));
    type(f.EdtCdp, QStringLiteral("CDP-2024-17"));
    // The dates in the session's format, as the batch types them.
    type(f.EdtFecInic, rtl::dateToStr(rtl::encodeDate(2024, 1, 1)));
    type(f.EdtFecFina, rtl::dateToStr(rtl::encodeDate(2024, 12, 31)));
    type(f.EdtCodCont, QStringLiteral("1"));
    type(f.EdtCodIpro, QStringLiteral("1"));
    type(f.EdtCodUcco, QStringLiteral("9"));
    const QStringList prototypes = QStringLiteral("146,147,148,149,151,150,153,154,155,304").split(u',');
    for (int i = 0; i < prototypes.size(); ++i) type(f.Prototipos[std::size_t(i)].codigo, prototypes[i]);
    type(f.Firmas[0].codigo, signatories[0]);
    type(f.Firmas[1].codigo, signatories[1]);
}

// The run's timeline: the categories, the processor time of both sides and
// how often (and how live) the progress window painted.
void printTimeline(const Run& r) {
    std::printf("  timeline (s from the click):");
    for (const auto& [text, t] : r.categories) {
        QString name = text.mid(QStringLiteral("Procesando ").size());
        if (name.endsWith(QStringLiteral("..."))) name.chop(3);
        std::printf(" %s %.3f,", qPrintable(name), t);
    }
    std::printf(" end %.3f, preview %.3f, page 1 %.3f\n", r.processingEnd, r.previewOpen, r.firstPage);
    if (r.processingEnd >= 0 && r.firstPage >= 0)
        std::printf("  processor: to the processing end client %.3f s, server %.3f s (wall %.3f s); to page 1 client %.3f s, server %.3f s\n",
                    r.clientCpuEnd, r.serverCpuEnd, r.processingEnd, r.clientCpuFirst, r.serverCpuFirst);
    double gap = 0;
    for (std::size_t k = 1; k < r.progressPaints.size(); ++k) gap = std::max(gap, r.progressPaints[k] - r.progressPaints[k - 1]);
    const double span = r.progressPaints.size() > 1 ? r.progressPaints.back() - r.progressPaints.front() : 0;
    std::printf(
        "  progress window: %zu paints (%.0f a second, longest gap %.3f s), %d detail names, %d detail bar and %d main bar "
        "positions shown\n",
        r.progressPaints.size(), span > 0 ? double(r.progressPaints.size() - 1) / span : 0.0, gap, int(r.detailNames.size()),
        int(r.detailValues.size()), int(r.itemValues.size()));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) try {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("ZOR_BIN_DIR")) qputenv("ZOR_BIN_DIR", ZOR_BENCH_BIN_DIR);
    if (!qEnvironmentVariableIsSet("ZOR_LIB_DIR")) qputenv("ZOR_LIB_DIR", ZOR_BENCH_LIB_DIR);
    const int size = std::stoi(arg(argc, argv, "--size", "100"));
    const int runs = std::max(1, std::stoi(arg(argc, argv, "--runs", "3")));
    const std::string db = demoDatabase(size);
    const QStringList signatories = heads(size);

    QTemporaryDir dir;
    if (!dir.isValid()) throw std::runtime_error("no temporary folder");
    qputenv("ZOR_REGISTRY_FILE", dir.filePath(QStringLiteral("registry.ini")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    QApplication app(argc, argv);

    zortest::ServerOptions so;
    so.extraArgs = {"--db", db};
    so.startTimeoutMs = 300000;
    zortest::ServerProcess server(so);

    // The host's load as NOMINA of company 1 (payroll type C, flags 0000S).
    os::setSuiteRoot(dir.filePath(QStringLiteral("suite")));
    zortest::ClassRegistryFile registry(server.port());
    vcl::ModalHooks::clear();
    vcl::application().resetTerminated();
    host::setMessageHook([](const QString&, const QString& t) { gErrors << t; });
    void* errorLib = os::loadLibrary(QStringLiteral("ZorError.dll"));
    if (!errorLib) throw std::runtime_error("ZorError.dll: " + os::lastLoadError().toStdString());
    if (auto set = reinterpret_cast<ZorErrorSetHookFn>(os::getProcAddress(errorLib, "ZorErrorSetHook"))) set(&errorHook, nullptr);
    const QString key = QString::fromStdString(zortest::menuKey(server.port(), "NOMINA", kPassword));
    const QString user = QStringLiteral("NOMINA"), password = QString::fromLatin1(kPassword);
    const auto u16 = [](const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); };
    if (ZorLoadDllW(0, u"DCOM", u16(key), u"", u16(user), u16(password), u"1C0000S", u"", u"14.0.3;2024-05-17") == 0 ||
        !gErrors.isEmpty())
        throw std::runtime_error("the load failed: " + gErrors.join(QStringLiteral("; ")).toStdString());
    auto* form = qobject_cast<report::TFrmDulvar*>(host::FrmDulvar());
    if (!form) throw std::runtime_error("the load made no parameter form");
    form->show();
    if (!QTest::qWaitForWindowExposed(form, 20000)) throw std::runtime_error("the form was not shown within 20 s");
    // The title is not stored as the company's default: the database is
    // shared with the other benchmarks (a batch run stores it only when asked).
    form->setGuardarTitulo(false);
    fill(*form, signatories);
    if (!gErrors.isEmpty()) throw std::runtime_error("filling the form: " + gErrors.join(QStringLiteral("; ")).toStdString());
    support::TFrmInfoP50_1* progress = form->DtmDulvar()->FrmInfoP50_1();
    auto* message = progress->findChild<QLabel*>(QStringLiteral("LMensajeDelProceso"));
    auto* detailName = progress->findChild<QLabel*>(QStringLiteral("LNombreDetalleActual"));
    auto* itemCount = progress->findChild<QLabel*>(QStringLiteral("LItemActual"));
    auto* detailBar = progress->findChild<QProgressBar*>(QStringLiteral("GBarraDetalle"));
    auto* mainBar = progress->findChild<QProgressBar*>(QStringLiteral("GBarraDeAvance"));
    if (!message || !detailName || !itemCount || !detailBar || !mainBar)
        throw std::runtime_error("the progress window lacks its message, item count, detail name or bars");
    // The click is a mouse event of the window system at the button's centre
    // (the platform's input path: the widget under the pointer gets it).
    QWindow* formWindow = form->window()->windowHandle();
    if (!formWindow) throw std::runtime_error("the form has no window");

    std::printf("kind 4, size %d, %d runs, platform %s; load: ", size, runs, qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    std::system("uptime");
    std::vector<Run> done;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        Run r;
        Clock clock;
        Watch watch(clock, r, server.pid());
        watch.message = message;
        watch.detailName = detailName;
        watch.itemCount = itemCount;
        watch.detailBar = detailBar;
        watch.mainBar = mainBar;
        const std::vector<QWidget*> progressParts{message, detailName, itemCount, detailBar, mainBar};
        for (QWidget* w : progressParts) w->installEventFilter(&watch);
        // The regenerate question (from the second run on) is answered Sí;
        // the preview runs as it does for a user: shown, its own event loop.
        vcl::ModalHooks::clear();
        if (i > 0)
            vcl::ModalHooks::expect([](const vcl::ModalWindowInfo& m) { return m.kind == u"MessageDlg"; },
                                    vcl::ModalAnswer{vcl::mrYes, std::nullopt, std::nullopt});
        vcl::ModalHooks::expect([](const vcl::ModalWindowInfo& m) { return m.className == u"reports::PreviewWindow"; },
                                [&](QWidget* w) {
                                    r.previewOpen = watch.now();
                                    watch.preview = qobject_cast<reports::PreviewWindow*>(w);
                                    auto* scroll = w->findChild<QScrollArea*>();
                                    watch.page = scroll ? scroll->widget() : nullptr;
                                    watch.counter = w->findChild<QLabel*>(QStringLiteral("lblPageCount"));
                                    if (!watch.preview || !watch.page || !watch.counter) return;
                                    watch.page->installEventFilter(&watch);
                                    watch.counter->installEventFilter(&watch);
                                    // A preview that never shows its count is closed after two minutes.
                                    QTimer::singleShot(120000, w, [w] { static_cast<QDialog*>(w)->reject(); });
                                    static_cast<QDialog*>(w)->exec();
                                });
        const QPoint at = formWindow->mapFromGlobal(form->BitBtnGenerar->mapToGlobal(form->BitBtnGenerar->rect().center()));
        if (form->window()->childAt(form->window()->mapFromGlobal(formWindow->mapToGlobal(at))) != form->BitBtnGenerar)
            throw std::runtime_error("\"Generar\" is not under its own centre");
        clock.start();
        watch.startCpu();
        QTest::mouseClick(formWindow, Qt::LeftButton, Qt::NoModifier, at);
        for (QWidget* w : progressParts) w->removeEventFilter(&watch);
        if (!gErrors.isEmpty()) throw std::runtime_error("the generation failed: " + gErrors.join(QStringLiteral("; ")).toStdString());
        if (!vcl::ModalHooks::unexpected().empty()) {
            const vcl::ModalWindowInfo& m = vcl::ModalHooks::unexpected().front();
            throw std::runtime_error("a window nobody expected: " + (m.text.isEmpty() ? m.caption : m.text).toStdString());
        }
        std::printf("run %d: processing %.3f-%.3f s, preview open %.3f s, first page %.3f s, count %d at %.3f s (painted %.3f s)\n", i + 1,
                    r.processingStart, r.processingEnd, r.previewOpen, r.firstPage, r.pages, r.countShown, r.countPainted);
        printTimeline(r);
        if (r.processingEnd < 0 || r.firstPage < 0 || r.countShown < 0 || r.countPainted < 0) {
            std::printf("run %d: the preview %s\n", i + 1,
                        r.previewOpen < 0 ? "did not open" : r.firstPage < 0 ? "painted no page"
                                                                             : "showed no page count");
            ok = false;
            continue;
        }
        if (r.pages != r.pagesPrepared) {
            std::printf("run %d: the counter says %d pages, the preview has %d\n", i + 1, r.pages, r.pagesPrepared);
            ok = false;
            continue;
        }
        done.push_back(r);
    }
    ZorUnLoadDll();
    if (done.empty()) {
        std::printf("goals: NOT met (no complete run)\n");
        return 1;
    }
    std::vector<double> toStart, toEnd, endToFirst, toFirst, toCount;
    for (const Run& r : done) {
        toStart.push_back(r.processingStart);
        toEnd.push_back(r.processingEnd);
        endToFirst.push_back(r.firstPage - r.processingEnd);
        toFirst.push_back(r.firstPage);
        toCount.push_back(std::max(r.countShown, r.countPainted));
    }
    const auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("  %-34s best %.3f s, median %.3f s\n", what, *std::min_element(v.begin(), v.end()), median(v));
    };
    // The load again: the figures are worth what the machine's quiet was.
    std::printf("load at the end: ");
    std::fflush(stdout);
    std::system("uptime");
    std::printf("kind 4, size %d, %d pages, %zu runs:\n", size, done.back().pages, done.size());
    line("click -> first category shown", toStart);
    line("click -> processing end", toEnd);
    line("processing end -> first page", endToFirst);
    line("click -> first page", toFirst);
    line("click -> page count painted", toCount);
    if (size == 100) {
        if (median(endToFirst) > 0.5) ok = false, std::printf("goal missed: processing end -> first page %.3f s > 0.5 s\n", median(endToFirst));
        if (median(toFirst) > 2.5) ok = false, std::printf("goal missed: click -> first page %.3f s > 2.5 s\n", median(toFirst));
    }
    std::printf("goals: %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "click_bench: %s\n", e.what());
    return 2;
}
