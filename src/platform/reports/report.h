#pragma once
// The report: a definition, its data sets and variables, and the preparation
// of its pages. Preparation needs a QGuiApplication (fonts) but no window.
#include "datasource.h"
#include "definition.h"
#include "prepared.h"

#include "platform/rtl/format.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace reports {

class PreviewWindow;

class Report {
public:
    explicit Report(std::unique_ptr<ReportDefinition> def);
    ~Report();
    static std::unique_ptr<Report> load(const QString& pathOrResource);

    ReportDefinition& definition() { return *def_; }
    const ReportDefinition& definition() const { return *def_; }
    // The object list, by name (memo texts can be read and rewritten).
    std::vector<ReportObject*> objects() const { return def_->objects(); }
    ReportObject* findObject(const QString& name) const { return def_->findObject(name); }
    MemoObject* findMemo(const QString& name) const { return def_->findMemo(name); }

    // Data sets by name; not owned, they must outlive prepare().
    void setDataSet(const QString& name, const DataSource* ds);
    const DataSource* dataSet(const QString& name) const;

    // Asked for every declared variable whenever an expression reads it;
    // `value` holds the declared value and stays as it is for names the
    // handler does not know.
    std::function<void(const QString& name, rtl::Variant& value)> OnGetValue;
    // Called once the preview window exists, before it is shown.
    std::function<void(PreviewWindow&)> OnPreview;

    // The moment [DATE] and [TIME] show; the current time when not set.
    void setNow(const QDateTime& now) { now_ = now; }

    // Lays out every page. Raises EReportError for a malformed expression, an
    // unknown data set, field or variable, a closed data set, a picture that is
    // not an image, or a band taller than the page.
    PreparedReport prepare(const rtl::FormatSettings& fs = rtl::formatSettings()) const;

private:
    friend class Preparation;
    std::unique_ptr<ReportDefinition> def_;
    std::vector<std::pair<QString, const DataSource*>> dataSets_;
    QDateTime now_;
};

// A preparation laid out a few pages at a time, so that the first pages can
// be shown while the later ones are still being laid out. The data sets are
// read (beginRead) from the construction until the report is complete or the
// preparation is destroyed, and must stay as they are meanwhile; their rows
// are read as the pages need them (a group header that shows an aggregate
// reads its group to its end). Until the last page is laid out,
// [TOTALPAGES#] prints as nothing; once it is, the pages show the count.
class Preparation {
public:
    // Lays out the first page's header; raises EReportError as prepare() does.
    explicit Preparation(const Report& report, const rtl::FormatSettings& fs = rtl::formatSettings());
    ~Preparation();
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    // Goes on until `pages` more pages are begun or the report is complete;
    // true once it is. Raises EReportError as prepare() does.
    bool advance(int pages = 1);
    bool finished() const;
    // The pages that are laid out for good (their count texts aside).
    int completePages() const;
    // The pages so far; the last one is still growing until finished().
    const PreparedReport& pages() const;
    // Completes the preparation and hands the pages over.
    PreparedReport take();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Font family substitution for layouts made with Arial: Liberation Sans is
// metric-compatible. Called by prepare() and by the outputs.
void installFontSubstitutions();
QFont makeFont(const FontSpec& font, quint8 style = 0);

}  // namespace reports
