#include "preview.h"

#include "output.h"
#include "report.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

class PageView : public QWidget {
public:
    explicit PageView(PreviewWindow* w) : QWidget(w), w_(w) {}
    QRectF highlight;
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
        if (w_->currentPage() >= r.pageCount()) return;
        // Paint in points at the screen's resolution scaled by the zoom.
        // Fonts follow the widget's resolution; the zoom is a scale on top.
        p.scale(w_->zoom(), w_->zoom());
        paintPage(p, r.pages[w_->currentPage()], logicalDpiX());
        if (highlight.isValid()) {
            const double k = logicalDpiX() / 25.4;
            QColor c(255, 200, 0, 90);
            p.fillRect(QRectF(highlight.x() * k, highlight.y() * k, highlight.width() * k, highlight.height() * k), c);
        }
    }

private:
    PreviewWindow* w_;
};

PreviewWindow::PreviewWindow(PreparedReport prepared, QWidget* parent) : QDialog(parent), prepared_(std::move(prepared)) {
    setObjectName("frxPreviewForm");
    auto* bar = new QToolBar(this);
    auto act = [&](const QString& text, const QString& name, auto fn) {
        QAction* a = bar->addAction(text, this, fn);
        a->setObjectName(name);
        return a;
    };
    act("Imprimir", "actPrint", [this] { print(); });
    act("PDF", "actExportPdf", [this] { exportTo("pdf"); });
    act("XML", "actExportXml", [this] { exportTo("xml"); });
    act("XLSX", "actExportXlsx", [this] { exportTo("xlsx"); });
    bar->addSeparator();
    act("|<", "actFirst", [this] { showPage(0); });
    act("<", "actPrior", [this] { previousPage(); });
    pageBox_ = new QSpinBox(bar);
    pageBox_->setObjectName("edtPage");
    pageBox_->setRange(1, std::max(1, prepared_.pageCount()));
    bar->addWidget(pageBox_);
    pageLabel_ = new QLabel(QStringLiteral(" de %1 ").arg(prepared_.pageCount()), bar);
    bar->addWidget(pageLabel_);
    act(">", "actNext", [this] { nextPage(); });
    act(">|", "actLast", [this] { showPage(prepared_.pageCount() - 1); });
    bar->addSeparator();
    auto* zoomBox = new QComboBox(bar);
    zoomBox->setObjectName("cbxZoom");
    for (int z : {50, 75, 100, 150, 200}) zoomBox->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    zoomBox->setCurrentIndex(2);
    bar->addWidget(zoomBox);
    connect(zoomBox, &QComboBox::activated, this, [this, zoomBox](int i) { setZoom(zoomBox->itemData(i).toDouble()); });
    act("Ancho", "actFitWidth", [this] { fitWidth(); });
    findEdit_ = new QLineEdit(bar);
    findEdit_->setObjectName("edtFind");
    findEdit_->setPlaceholderText("Buscar");
    findEdit_->setMaximumWidth(160);
    bar->addWidget(findEdit_);
    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { find(findEdit_->text()); });
    connect(pageBox_, &QSpinBox::valueChanged, this, [this](int v) { if (v - 1 != page_) showPage(v - 1); });

    outline_ = new QTreeWidget(this);
    outline_->setObjectName("tvOutline");
    outline_->setHeaderHidden(true);
    std::vector<QTreeWidgetItem*> parents;
    for (const OutlineEntry& e : prepared_.outline) {
        parents.resize(std::min<size_t>(parents.size(), e.level));
        auto* item = parents.empty() ? new QTreeWidgetItem(outline_) : new QTreeWidgetItem(parents.back());
        item->setText(0, e.text);
        item->setData(0, Qt::UserRole, e.page);
        parents.push_back(item);
    }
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
    outline_->setVisible(!prepared_.outline.empty());
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(bar);
    lay->addWidget(split, 1);
    resize(900, 700);
    updateView();
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!fitted_) {
        fitted_ = true;
        layout()->activate();
        fitWidth();
    }
}

void PreviewWindow::setBorderIcons(Qt::WindowFlags icons) {
    Qt::WindowFlags f = (windowFlags() & ~(Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                           Qt::WindowContextHelpButtonHint)) | Qt::CustomizeWindowHint | Qt::WindowTitleHint | icons;
    setWindowFlags(f);
}

void PreviewWindow::showPage(int index) {
    if (index < 0 || index >= prepared_.pageCount()) return;
    page_ = index;
    updateView();
}

void PreviewWindow::setZoom(double z) {
    zoom_ = std::clamp(z, 0.1, 8.0);
    updateView();
}

void PreviewWindow::fitWidth() {
    const double avail = std::max(100, scroll_->viewport()->width() - 20);
    setZoom(avail / (prepared_.page.widthMm * logicalDpiX() / 25.4));
}

void PreviewWindow::updateView() {
    pageBox_->blockSignals(true);
    pageBox_->setValue(page_ + 1);
    pageBox_->blockSignals(false);
    view_->relayout();
}

bool PreviewWindow::find(const QString& text) {
    if (text.isEmpty()) return false;
    const int pages = prepared_.pageCount();
    for (int n = 0; n <= pages; ++n) {
        int p = (findPage_ + n) % std::max(1, pages);
        const PreparedPage& page = prepared_.pages[p];
        const auto& items = page.items;
        for (int i = (n == 0 ? findItem_ + 1 : 0); i < int(items.size()); ++i) {
            if (items[i].kind == PreparedItem::Kind::Text && page.plainText(items[i]).contains(text, Qt::CaseInsensitive)) {
                findPage_ = p;
                findItem_ = i;
                view_->highlight = items[i].rect();
                showPage(p);
                return true;
            }
        }
        findItem_ = -1;
    }
    view_->highlight = QRectF();
    view_->update();
    return false;
}

bool PreviewWindow::print() { return printReport(prepared_, this); }

QString PreviewWindow::exportTo(const QString& kind) {
    QString filter = kind == "pdf" ? "Archivo PDF (*.pdf)" : kind == "xml" ? "Hoja de cálculo XML (*.xml)" : "Libro de Excel (*.xlsx)";
    QString file = dialogHooks().saveFile ? dialogHooks().saveFile(this, "Exportar", filter)
                                          : QFileDialog::getSaveFileName(this, "Exportar", QString(), filter);
    if (file.isEmpty()) return {};
    if (kind == "pdf") exportPdf(prepared_, file);
    else if (kind == "xml") exportXmlSpreadsheet(prepared_, file);
    else exportXlsx(prepared_, file);
    return file;
}

void showPreview(const Report& report, QWidget* parent) {
    PreviewWindow w(report.prepare(), parent);
    if (report.OnPreview) report.OnPreview(w);
    w.exec();
}

}  // namespace reports
