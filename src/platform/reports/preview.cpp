/*
 * Shows laid-out pages in a dialog and, when given a running preparation, lets the user read the
 * first pages while timer slices lay out the rest. While preparation_ exists, prepared() and
 * pageCount() answer from it; endPreparation() moves its pages into prepared_, which serves from
 * then on. Find, print, export and save need the whole report, so they complete the preparation
 * first and then use prepared_ directly. Changes of page or zoom go through updateView(), which
 * refreshes the navigation boxes and resizes the page widget, whose paint event reads the state
 * back from the window. Both constructors settle the pages before build() makes the widgets. The
 * last folder and export format are shared by the process.
 */
#include "preview.h"

#include "output.h"
#include "prepared_io.h"
#include "report.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QStandardPaths>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QShowEvent>
#include <QSplitter>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QFileDialog>

namespace reports {

// Draws the window's current page and keeps no page data: a paint asks the window for page, zoom
// and report, so nothing here goes stale when the preparation hands its pages over. The highlight
// is in millimetres from the paper's corner, like the items.
class PageView : public QWidget {
public:
    explicit PageView(PreviewWindow* w) : QWidget(w), w_(w) {}
    QRectF highlight;
    // Millimetres become pixels at the zoomed resolution: 210 mm at 96 dpi and zoom 1.5 is 210 *
    // 144 / 25.4 = 1190 pixels. The update() is needed because turning to another page leaves the
    // size as it was, which alone repaints nothing.
    void relayout() {
        const auto& r = w_->prepared();
        const double dpi = logicalDpiX() * w_->zoom();
        setFixedSize(int(r.page.widthMm * dpi / 25.4), int(r.page.heightMm * dpi / 25.4));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const auto& r = w_->prepared();
        // With no page to show the sheet stays white, and the return comes before pagePainted(),
        // so an empty sheet does not count as the first paint.
        if (w_->currentPage() >= w_->pageCount()) return;
        // Paint in points at the screen's resolution scaled by the zoom.
        // Fonts follow the widget's resolution; the zoom is a scale on top.
        p.scale(w_->zoom(), w_->zoom());
        paintPage(p, r.pages[w_->currentPage()], logicalDpiX());
        if (highlight.isValid()) {
            // The painter already carries the zoom, so this factor turns millimetres into unzoomed
            // pixels only; putting the zoom in here too would apply it twice.
            const double k = logicalDpiX() / 25.4;
            QColor c(255, 200, 0, 90);
            p.fillRect(QRectF(highlight.x() * k, highlight.y() * k, highlight.width() * k, highlight.height() * k), c);
        }
        w_->pagePainted();
    }

private:
    PreviewWindow* w_;
};

PreviewWindow::PreviewWindow(PreparedReport prepared, QWidget* parent) : QDialog(parent), prepared_(std::move(prepared)) { build(); }

PreviewWindow::PreviewWindow(std::unique_ptr<Preparation> preparation, QWidget* parent)
    : QDialog(parent), preparation_(std::move(preparation)) {
    // The first page is shown once it is laid out; a short report (what
    // kWholeReportMs lays out: a couple of hundred pages) is laid out whole
    // before the window shows (its counter is right at once).
    QElapsedTimer t;
    t.start();
    try {
        // The first page is waited for however long it takes; after it, pages are added singly so
        // that the clock is looked at between them.
        while ((preparation_->completePages() < 1 || t.elapsed() < kWholeReportMs) && !preparation_->advance(1)) {}
    } catch (...) {
        // A failure this early makes no window: the preparation is dropped and the caller gets the
        // exception instead of a message box.
        preparation_.reset();
        throw;
    }
    // pageSetup() reads the paper size from prepared_ without completing the preparation, so the
    // size is filled in before the pages are.
    prepared_.page = preparation_->pages().page;
    // Here preparationFinished is emitted inside the constructor, before a caller can connect to
    // it; preparing() tells such a caller that the report is whole.
    if (preparation_->finished()) endPreparation();
    build();
    if (!preparation_) return;
    // The slices start once the window has painted its first page (a slice
    // before it, when the window is being opened, would hold the page back);
    // a window that is not shown kFirstPaintWaitMs after its making starts
    // them then, one on the screen that has not painted waits for its paint
    // up to kFirstPaintLongestMs.
    more_ = new QTimer(this);
    // A slice starts the timer again itself when work is left, so slices do not pile up and the
    // timer falls silent when the preparation ends.
    more_->setSingleShot(true);
    connect(more_, &QTimer::timeout, this, &PreviewWindow::prepareMore);
    more_->start(kFirstPaintWaitMs);
}

// The answer moves to another object when the preparation ends, so a reference must not be kept
// across a call that may complete it.
const PreparedReport& PreviewWindow::prepared() const { return preparation_ ? preparation_->pages() : prepared_; }

int PreviewWindow::pageCount() const { return preparation_ ? preparation_->completePages() : prepared_.pageCount(); }

void PreviewWindow::pagePainted() {
    if (pagePainted_) return;
    pagePainted_ = true;
    // Restarting the timer at zero cuts the remaining wait short: the first slice runs at the next
    // turn of the event loop.
    if (preparation_ && more_) more_->start(0);
}

void PreviewWindow::prepareMore() {
    // The timer may still be armed after a print, a find or an opened file has ended the
    // preparation.
    if (!preparation_) return;
    // A visible window that has not painted is given ten more waits of 200 ms, until the counter
    // reaches 2000; a hidden one goes straight on.
    if (!pagePainted_ && isVisible() && waitedForPaintMs_ < kFirstPaintLongestMs) {
        waitedForPaintMs_ += kFirstPaintWaitMs;
        more_->start(kFirstPaintWaitMs);
        return;
    }
    // Slices of about 50 ms keep the window responsive while the pages grow.
    QElapsedTimer t;
    t.start();
    try {
        // The clock is read after a batch of four pages, so a slice can run over its time by one
        // batch. The restart at zero lets waiting input be handled before the next slice.
        while (!preparation_->advance(4))
            if (t.elapsed() >= 50) {
                updateView();
                more_->start(0);
                return;
            }
    } catch (const rtl::Exception& e) {
        // What was laid out stays; the rest is given up.
        const PreparedReport& sofar = preparation_->pages();
        // Only complete pages are copied, which leaves out the one that was under way. The copy
        // must be made before preparation_ is reset, since sofar refers to pages it owns.
        PreparedReport partial;
        partial.page = sofar.page;
        partial.styles = sofar.styles;
        for (int i = 0; i < preparation_->completePages(); ++i) partial.pages.push_back(PreparedPage(sofar.pages[std::size_t(i)]));
        // With three complete pages, entries for pages 0 to 2 stay and one for page 3 goes, so a
        // click in the outline finds its page.
        for (const OutlineEntry& o : sofar.outline)
            if (o.page < partial.pageCount()) partial.outline.push_back(o);
        preparation_.reset();
        prepared_ = std::move(partial);
        // The widgets are brought in line before the message box opens, because its event loop can
        // repaint the window behind it.
        updateView();
        rebuildOutline();
        QMessageBox::critical(this, windowTitle(), e.message());
        return;
    }
    endPreparation();
    rebuildOutline();
    updateView();
}

// Needs a preparation in place. take() lays out what is still left, so this serves a finished
// preparation and a half-made one alike. The signal comes after the reset, so its handlers already
// read the final pages through prepared().
void PreviewWindow::endPreparation() {
    prepared_ = preparation_->take();
    preparation_.reset();
    emit preparationFinished();
}

// Lays out the rest in one go, during which the window does not respond. It returns at once when
// the report is whole, so callers need not ask first.
void PreviewWindow::completePreparation() {
    if (!preparation_) return;
    endPreparation();
    rebuildOutline();
    updateView();
}

void PreviewWindow::build() {
    setObjectName("frxPreviewForm");
    // Two rows: what is done with the report, then moving through it, so
    // that the find box never ends behind the toolbar's overflow.
    auto* bar = new QToolBar(this);
    auto* nav = new QToolBar(this);
    // The helper below captures this variable by reference: pointing it at the second toolbar
    // later sends the following buttons there.
    QToolBar* row = bar;
    // A failure of an action (a file that cannot be written or read) is
    // shown to the user; it never leaves through the event loop.
    auto act = [&](const QString& text, const QString& name, auto fn) {
        // The action keeps its own copy of fn, as the helper and its arguments are gone once
        // build() returns.
        QAction* a = row->addAction(text, this, [this, fn] {
            try {
                fn();
            } catch (const rtl::Exception& e) {
                QMessageBox::critical(this, windowTitle(), e.message());
            }
        });
        a->setObjectName(name);
        return a;
    };
    act("Imprimir", "actPrint", [this] { print(); });
    act("Preparar página", "actPageSetup", [this] { pageSetup(); });
    act("Abrir", "actOpen", [this] { openPrepared(); });
    act("Guardar", "actSave", [this] { savePrepared(); });
    act("PDF", "actExportPdf", [this] { exportTo("pdf"); });
    act("XML", "actExportXml", [this] { exportTo("xml"); });
    act("XLSX", "actExportXlsx", [this] { exportTo("xlsx"); });
    act("Exportación rápida", "actQuickExport", [this] { quickExport(); });
    row = nav;
    act("|<", "actFirst", [this] { showPage(0); });
    act("<", "actPrior", [this] { previousPage(); });
    pageBox_ = new QSpinBox(nav);
    pageBox_->setObjectName("edtPage");
    pageBox_->setRange(1, std::max(1, pageCount()));
    nav->addWidget(pageBox_);
    pageLabel_ = new QLabel(nav);
    pageLabel_->setObjectName("lblPageCount");
    nav->addWidget(pageLabel_);
    act(">", "actNext", [this] { nextPage(); });
    act(">|", "actLast", [this] { showPage(pageCount() - 1); });
    nav->addSeparator();
    zoomBox_ = new QComboBox(nav);
    auto* zoomBox = zoomBox_;
    zoomBox->setObjectName("cbxZoom");
    // Editable, so that it shows the zoom in force (after fit-to-width too)
    // and takes a typed percentage.
    zoomBox->setEditable(true);
    zoomBox->setInsertPolicy(QComboBox::NoInsert);
    // The entries carry their factor as data, 75% with 0.75, so a choice from the list needs no
    // parsing. Index 2, the 100% entry, agrees with the initial zoom_.
    for (int z : {50, 75, 100, 150, 200}) zoomBox->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    zoomBox->setCurrentIndex(2);
    nav->addWidget(zoomBox);
    connect(zoomBox, &QComboBox::activated, this, [this, zoomBox](int i) { setZoom(zoomBox->itemData(i).toDouble()); });
    connect(zoomBox->lineEdit(), &QLineEdit::editingFinished, this, [this, zoomBox] {
        // Typed text such as "125%" becomes 125 and then a factor of 1.25. Text that is no
        // positive number changes nothing, and updateView() puts the zoom in force back into the
        // box.
        QString t = zoomBox->currentText().trimmed();
        t.remove(u'%');
        bool ok = false;
        const double z = t.toDouble(&ok);
        if (ok && z > 0) setZoom(z / 100.0);
        else
            updateView();
    });
    act("Ancho", "actFitWidth", [this] { fitWidth(); });
    findEdit_ = new QLineEdit(nav);
    findEdit_->setObjectName("edtFind");
    findEdit_->setPlaceholderText("Buscar");
    findEdit_->setMaximumWidth(160);
    nav->addWidget(findEdit_);
    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { find(findEdit_->text()); });
    // The box counts from one and page_ from zero; a value that already names the current page is
    // passed over.
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { if (v - 1 != page_) showPage(v - 1); });

    outline_ = new QTreeWidget(this);
    outline_->setObjectName("tvOutline");
    outline_->setHeaderHidden(true);
    rebuildOutline();
    connect(outline_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* it) { showPage(it->data(0, Qt::UserRole).toInt()); });
    scroll_ = new QScrollArea(this);
    view_ = new PageView(this);
    scroll_->setWidget(view_);
    scroll_->setAlignment(Qt::AlignHCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    auto* split = new QSplitter(this);
    split->addWidget(outline_);
    split->addWidget(scroll_);
    split->setStretchFactor(1, 1);
    split->setSizes({190, 710});
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar);
    lay->addWidget(nav);
    lay->addWidget(split, 1);
    resize(900, 700);
    // Comes last because it touches the page box, the label, the zoom box and the page widget,
    // which must exist by now.
    updateView();
}

// Defined here, where Preparation and QPrinter are complete types, as the unique_ptr members need
// to delete them.
PreviewWindow::~PreviewWindow() = default;

PreparedReport PreviewWindow::takePrepared() {
    completePreparation();
    PreparedReport taken = std::move(prepared_);
    prepared_ = PreparedReport{};
    // The paper size is kept although the pages are gone, because fitWidth() divides by its width.
    prepared_.page = taken.page;
    page_ = 0;
    findPage_ = 0;
    findItem_ = -1;
    return taken;
}

void PreviewWindow::rebuildOutline() {
    outline_->clear();
    std::vector<QTreeWidgetItem*> parents;
    for (const OutlineEntry& e : prepared().outline) {
        // parents is the path to the last item, cut back to the entry's level. For levels 0, 1, 1,
        // 0 the second 1 cuts the path to one item and hangs beside the first; the last 0 empties
        // it and becomes a top item.
        parents.resize(std::min<size_t>(parents.size(), e.level));
        auto* item = parents.empty() ? new QTreeWidgetItem(outline_) : new QTreeWidgetItem(parents.back());
        item->setText(0, e.text);
        item->setData(0, Qt::UserRole, e.page);
        parents.push_back(item);
    }
    outline_->setVisible(!prepared().outline.empty());
}

namespace {

// Shared by every preview of the process: where the last file went, and how.
QString& lastFolder() {
    static QString f;
    return f;
}
QString& lastFormat() {
    static QString f;
    return f;
}
void remember(const QString& file) { lastFolder() = QFileInfo(file).absolutePath(); }

// A kind not named here gets the Excel filter, matching writeExport(), which writes XLSX in its
// last branch.
QString filterOf(const QString& kind) {
    return kind == "pdf"   ? QStringLiteral("Archivo PDF (*.pdf)")
           : kind == "xml" ? QStringLiteral("Hoja de cálculo XML (*.xml)")
           : kind == "zrp" ? QStringLiteral("Reporte preparado (*.zrp)")
                           : QStringLiteral("Libro de Excel (*.xlsx)");
}

QString askSave(QWidget* parent, const QString& caption, const QString& filter) {
    const QString folder = PreviewWindow::startFolder();
    // The hook takes filter then folder, while Qt's dialog takes folder then filter.
    return dialogHooks().saveFile ? dialogHooks().saveFile(parent, caption, filter, folder)
                                  : QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

// A name typed without the format's extension gets it.
QString withExtension(QString file, const QString& kind) {
    // Only what follows the last dot counts: "informe.v2" becomes "informe.v2.pdf", while
    // "informe.PDF" stays as it is.
    if (QFileInfo(file).suffix().compare(kind, Qt::CaseInsensitive) != 0) file += u'.' + kind;
    return file;
}

}  // namespace

QString PreviewWindow::startFolder() {
    // The folder is looked up again at each call, as it may have been removed since the last file
    // was written there.
    if (!lastFolder().isEmpty() && QDir(lastFolder()).exists()) return lastFolder();
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QDir(docs).exists()) return docs;
    return QDir::homePath();
}

QString PreviewWindow::lastExportFormat() { return lastFormat(); }

void PreviewWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Done for the first showing only, so a window hidden and shown again keeps the user's zoom.
    // The layout is activated first because fitWidth() needs the viewport's real width.
    if (!fitted_) {
        fitted_ = true;
        layout()->activate();
        fitWidth();
    }
}

// The system menu comes with the close button, as on the suite's desktop; a
// window manager that is told of no button at all offers every one.
void PreviewWindow::setBorderIcons(Qt::WindowFlags icons) {
    if (icons & Qt::WindowSystemMenuHint) icons |= Qt::WindowCloseButtonHint;
    Qt::WindowFlags f = (windowFlags() & ~(Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                           Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint)) |
                        Qt::CustomizeWindowHint | Qt::WindowTitleHint | icons;
    // Qt hides a visible window when its flags change, so this belongs before the window is shown.
    setWindowFlags(f);
}

void PreviewWindow::showPage(int index) {
    // Indexes out of range are ignored, which lets the previous and next buttons go past either
    // end harmlessly, and the last-page button do nothing when there are no pages.
    if (index < 0 || index >= pageCount()) return;
    page_ = index;
    updateView();
}

void PreviewWindow::setZoom(double z) {
    zoom_ = std::clamp(z, 0.1, 8.0);
    updateView();
}

void PreviewWindow::fitWidth() {
    // Twenty pixels are left free beside the page. A viewport of 700 gives 680; a 210 mm page at
    // 96 dpi is 793.7 wide, so the zoom becomes about 0.857.
    const double avail = std::max(100, scroll_->viewport()->width() - 20);
    setZoom(avail / (prepared().page.widthMm * logicalDpiX() / 25.4));
}

void PreviewWindow::updateView() {
    // Signals are held back so that setting the box does not call showPage() again. The range goes
    // first, since a page beyond the old maximum would be clipped.
    pageBox_->blockSignals(true);
    pageBox_->setRange(1, std::max(1, pageCount()));
    pageBox_->setValue(page_ + 1);
    pageBox_->blockSignals(false);
    // The count once it is known; meanwhile the pages grow.
    pageLabel_->setText(preparation_ ? QStringLiteral(" de … ") : QStringLiteral(" de %1 ").arg(pageCount()));
    zoomBox_->blockSignals(true);
    zoomBox_->setEditText(QStringLiteral("%1%").arg(qRound(zoom_ * 100)));
    zoomBox_->blockSignals(false);
    view_->relayout();
}

bool PreviewWindow::find(const QString& text) {
    if (text.isEmpty()) return false;
    completePreparation();
    const int pages = prepared_.pageCount();
    // The starting page is visited twice, first after the last hit and finally from its top. With
    // three pages and the last hit on page 1 the order is 1, 2, 0, 1, so a sole match is found
    // again.
    for (int n = 0; n <= pages; ++n) {
        int p = (findPage_ + n) % std::max(1, pages);
        const PreparedPage& page = prepared_.pages[p];
        const auto& items = page.items;
        for (int i = (n == 0 ? findItem_ + 1 : 0); i < int(items.size()); ++i) {
            if (items[i].kind == PreparedItem::Kind::Text && page.plainText(items[i]).contains(text, Qt::CaseInsensitive)) {
                findPage_ = p;
                findItem_ = i;
                // Set before showPage(), whose repaint draws it.
                view_->highlight = items[i].rect();
                showPage(p);
                // Scrolled so that the match is in sight, with a margin around it.
                const double k = logicalDpiX() * zoom_ / 25.4;
                const QRectF r = items[i].rect();
                // The call takes a point and margins: the centre with half the match's size plus
                // 40 pixels brings the whole match into view.
                scroll_->ensureVisible(int((r.center().x()) * k), int(r.center().y() * k), int(r.width() * k / 2) + 40,
                                       int(r.height() * k / 2) + 40);
                return true;
            }
        }
        findItem_ = -1;
    }
    view_->highlight = QRectF();
    view_->update();
    return false;
}

bool PreviewWindow::print() {
    completePreparation();
    return printReport(prepared_, this, printer_.get());
}

bool PreviewWindow::pageSetup() {
    // The dialog works on a new printer that replaces printer_ only when accepted, so cancelling
    // keeps the earlier settings.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (printer_) printer->setPageLayout(printer_->pageLayout());
    else
        printer->setPageLayout(QPageLayout(QPageSize(QSizeF(prepared_.page.widthMm, prepared_.page.heightMm), QPageSize::Millimeter),
                                           QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    bool ok;
    if (dialogHooks().pageSetup) {
        ok = dialogHooks().pageSetup(*printer, this);
    } else {
        QPageSetupDialog dlg(printer.get(), this);
        ok = dlg.exec() == QDialog::Accepted;
    }
    if (ok) printer_ = std::move(printer);
    return ok;
}

QString PreviewWindow::writeExport(const QString& kind, QString file) {
    completePreparation();
    file = withExtension(file, kind);
    if (kind == "pdf") exportPdf(prepared_, file);
    else if (kind == "xml")
        exportXmlSpreadsheet(prepared_, file);
    else
        exportXlsx(prepared_, file);
    // Reached only when the writer has returned without raising, so a failed export leaves the
    // remembered folder and format alone.
    remember(file);
    lastFormat() = kind;
    return file;
}

QString PreviewWindow::exportTo(const QString& kind) {
    const QString file = askSave(this, QStringLiteral("Exportar"), filterOf(kind));
    if (file.isEmpty()) return {};
    return writeExport(kind, file);
}

QString PreviewWindow::quickExport() {
    if (lastFormat().isEmpty()) return exportTo(QStringLiteral("pdf"));
    QString name = objectName();
    // The suffix has seven letters: a window named "VentasPreview" gives files starting with
    // "Ventas". The default window name is replaced by a general one.
    if (name.endsWith(QStringLiteral("Preview"))) name.chop(7);
    if (name.isEmpty() || name == QStringLiteral("frxPreviewForm")) name = QStringLiteral("reporte");
    const QString file = QDir(startFolder()).filePath(QStringLiteral("%1-%2").arg(name, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    return writeExport(lastFormat(), file);
}

QString PreviewWindow::savePrepared() {
    QString file = askSave(this, QStringLiteral("Guardar reporte"), filterOf(QStringLiteral("zrp")));
    if (file.isEmpty()) return {};
    file = withExtension(file, QStringLiteral("zrp"));
    // Completed after the question, so a cancelled dialog does not cost the rest of the layout.
    completePreparation();
    // The qualification is needed: inside the class the plain name means the member function.
    reports::savePrepared(prepared_, file);
    remember(file);
    return file;
}

bool PreviewWindow::openPrepared(const QString& path) {
    QString file = path;
    if (file.isEmpty()) {
        const QString folder = startFolder(), filter = filterOf(QStringLiteral("zrp"));
        file = dialogHooks().openFile ? dialogHooks().openFile(this, QStringLiteral("Abrir reporte"), filter, folder)
                                      : QFileDialog::getOpenFileName(this, QStringLiteral("Abrir reporte"), folder, filter);
    }
    if (file.isEmpty()) return false;
    // Loaded into a local first, so a bad file raises while the report on screen is still
    // untouched.
    PreparedReport opened = loadPrepared(file);
    // Gives up a preparation still going on; left in place, prepared() would go on answering from
    // it and hide the opened file.
    preparation_.reset();
    prepared_ = std::move(opened);
    remember(file);
    page_ = 0;
    findPage_ = 0;
    findItem_ = -1;
    view_->highlight = QRectF();
    rebuildOutline();
    updateView();
    return true;
}

void showPreview(const Report& report, QWidget* parent) {
    // The report is laid out whole before the window exists, so a failure reaches the caller
    // directly.
    PreviewWindow w(report.prepare(), parent);
    if (report.OnPreview) report.OnPreview(w);
    w.exec();
}

}  // namespace reports
