#pragma once
// The preview window: page navigation, zoom, fit width, find, outline of
// group headings, print and exports. Caption and border icons are set by the
// caller (Report::OnPreview).
#include "prepared.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QPrinter;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace reports {

class Report;
class Preparation;
class PageView;

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreviewWindow(PreparedReport prepared, QWidget* parent = nullptr);
    // Shows the first page as soon as it is laid out and prepares the rest
    // from the event loop, a few pages at a time; the page counter shows the
    // count once it is known. Printing, exports, find, save and
    // takePrepared() first complete the preparation. A failure of the
    // preparation is shown and ends it (the pages so far stay).
    explicit PreviewWindow(std::unique_ptr<Preparation> preparation, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The pages so far (while preparing, the last one may still grow).
    const PreparedReport& prepared() const;
    // Pages that can be shown: the complete ones.
    int pageCount() const;
    bool preparing() const { return preparation_ != nullptr; }
    // Completes a preparation that is still going on.
    void completePreparation();
    // Hands the prepared pages to the caller (a run that writes what the
    // preview showed without preparing it again); the window shows no pages
    // afterwards and is meant to be closed.
    PreparedReport takePrepared();
    int currentPage() const { return page_; }  // zero-based
    double zoom() const { return zoom_; }
    void setCaption(const QString& c) { setWindowTitle(c); }
    // Only the given title-bar buttons (Qt::WindowSystemMenuHint, ...).
    void setBorderIcons(Qt::WindowFlags icons);

public slots:
    void showPage(int index);
    void nextPage() { showPage(page_ + 1); }
    void previousPage() { showPage(page_ - 1); }
    void setZoom(double z);
    void fitWidth();
    // Finds the next text containing `text` after the last hit; false when none.
    bool find(const QString& text);
    bool print();
    // Paper, orientation and margins for the next prints; false when cancelled.
    bool pageSetup();
    // Asks for a file name through the dialog hooks and writes the file;
    // kind "pdf", "xml" or "xlsx" (a name typed without that extension gets
    // it). Returns the file written, or empty.
    QString exportTo(const QString& kind);
    // The last format and folder used, without asking (asks the first time);
    // the file is named after the report and the moment.
    QString quickExport();
    // Saves the prepared pages to a file the preview opens again without the
    // data (prepared_io.h); returns the file written, or empty.
    QString savePrepared();
    // Opens a saved report through the dialog hooks (or the file given) and
    // shows it; false when cancelled. Raises EReportError for a bad file.
    bool openPrepared(const QString& path = QString());

    // The folder the save and open dialogs start in: the last one used by
    // any preview of the process, else the user's documents folder, else home.
    static QString startFolder();
    // The format and folder quickExport uses (empty before the first export).
    static QString lastExportFormat();

protected:
    // The first time the window is shown the page fills its width.
    void showEvent(QShowEvent* e) override;

signals:
    // The preparation ended (the page count is known).
    void preparationFinished();

private:
    friend class PageView;
    void build();
    void prepareMore();
    // The page widget painted a page (the first one starts the slices).
    void pagePainted();
    static constexpr int kFirstPaintWaitMs = 200, kFirstPaintLongestMs = 2000;
    // How long the making goes on past the first page, for a short report to be whole.
    static constexpr int kWholeReportMs = 20;
    QTimer* more_ = nullptr;  // the next slice of the preparation
    bool pagePainted_ = false;
    int waitedForPaintMs_ = 0;
    void endPreparation();
    std::unique_ptr<Preparation> preparation_;
    void updateView();
    void rebuildOutline();
    QString writeExport(const QString& kind, QString file);
    bool fitted_ = false;
    PreparedReport prepared_;
    int page_ = 0;
    double zoom_ = 1.0;
    int findPage_ = 0, findItem_ = -1;
    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QLineEdit* findEdit_ = nullptr;
    QTreeWidget* outline_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    std::unique_ptr<QPrinter> printer_;  // set up by pageSetup()
};

// Prepares `report` and shows the preview modally; OnPreview runs first.
void showPreview(const Report& report, QWidget* parent = nullptr);

}  // namespace reports
