#pragma once
// Outputs of prepared pages. Every file is written to a temporary file beside
// the target and renamed into place, so a failed export leaves no half file.
#include "prepared.h"

#include "platform/rtl/format.h"

#include <QImage>
#include <QString>

#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace reports {

// Paints one page at `dpi`, the painter's origin being the page's top-left corner.
void paintPage(QPainter& p, const PreparedPage& page, double dpi);
QImage renderPage(const PreparedReport& r, int pageIndex, double dpi);

void exportPdf(const PreparedReport& r, const QString& path);
// One PNG per page: "out.png" gives "out.png" for one page, "out_1.png", "out_2.png" ... for more.
QStringList exportPng(const PreparedReport& r, const QString& path, double dpi = 96);
// Spreadsheets: every memo a cell, the memo's left edges the columns, numbers as numbers.
void exportXlsx(const PreparedReport& r, const QString& path);
void exportXmlSpreadsheet(const PreparedReport& r, const QString& path);

// Modal dialogs go through these hooks so that tests can answer them.
struct DialogHooks {
    // Shows the print dialog for `printer`; true to print.
    std::function<bool(QPrinter& printer, QWidget* parent)> print;
    // Asks for a file name to save, starting in `folder`; empty to cancel.
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter, const QString& folder)> saveFile;
    // Asks for a file to open, starting in `folder`; empty to cancel.
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter, const QString& folder)> openFile;
    // Page set-up (paper, orientation, margins) on `printer`; true when accepted.
    std::function<bool(QPrinter& printer, QWidget* parent)> pageSetup;
};
DialogHooks& dialogHooks();
void resetDialogHooks();

// Prints through the print dialog; false when the user cancels. With a
// printer set up beforehand (page set-up), its paper, orientation and
// margins are kept and each page is scaled to fit inside the margins.
bool printReport(const PreparedReport& r, QWidget* parent = nullptr, QPrinter* setUp = nullptr);
// Paints the pages on a printer that is already set up; `fit` keeps the
// printer's page layout and scales each page into its margins, otherwise the
// printer takes the report's own paper size without margins.
void printTo(const PreparedReport& r, QPrinter& printer, int fromPage = 0, int toPage = 0, bool fit = false);

}  // namespace reports
