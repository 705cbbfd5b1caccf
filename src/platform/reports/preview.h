#pragma once
// The preview window: page navigation, zoom, fit width, find, outline of
// group headings, print and exports. Caption and border icons are set by the
// caller (Report::OnPreview).
#include "prepared.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QTreeWidget;

namespace reports {

class Report;
class PageView;

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreviewWindow(PreparedReport prepared, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    const PreparedReport& prepared() const { return prepared_; }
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
    // Asks for a file name through the dialog hooks and writes the file;
    // kind "pdf", "xml" or "xlsx". Returns the file written, or empty.
    QString exportTo(const QString& kind);

protected:
    // The first time the window is shown the page fills its width.
    void showEvent(QShowEvent* e) override;

private:
    void updateView();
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
};

// Prepares `report` and shows the preview modally; OnPreview runs first.
void showPreview(const Report& report, QWidget* parent = nullptr);

}  // namespace reports
