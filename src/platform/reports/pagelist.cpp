/*
 * Keeps pages in memory up to a byte budget and moves further finished pages to a temporary file.
 * A page enters through push_back and is settled by complete, which either counts it against the
 * budget or writes it out and drops the object. Readers call get, which serves spooled pages
 * through a small cache, while operator[] brings a page back into its slot so that it can be
 * changed. Text replaced on a spooled page is held as an override and applied at each load, so a
 * written record is never rewritten.
 */
#include "prepared.h"

#include <QDir>
#include <QHash>
#include <QTemporaryFile>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <unordered_map>

namespace reports {

// load copies the bytes straight back into fresh vectors, so a member that owns memory, such as a
// QString, would come back with a dangling pointer.
static_assert(std::is_trivially_copyable_v<PreparedItem>, "pages are spooled byte for byte");
static_assert(std::is_trivially_copyable_v<RunSpan>, "pages are spooled byte for byte");

namespace {

// Shared by all lists, though each compares it with its own memoryBytes_. A new value affects only
// later calls of complete; pages already placed stay where they are.
std::atomic<std::size_t> gBudget{std::size_t(16) << 20};

// Decoded spooled pages kept at hand: the page on screen, the ones next to
// it, and what a caller reads twice in a row.
constexpr std::size_t kCachedPages = 8;

[[noreturn]] void spoolError(const QString& file, const QString& why) {
    throw EReportError(QStringLiteral("No se pudieron guardar las páginas del reporte en el archivo temporal %1: %2").arg(file, why));
}

// A text laid out again keeps its place; its number and measure are new.
void takeMeasure(PreparedItem& it, const PreparedItem& fresh) {
    it.hasNumber = fresh.hasNumber;
    it.number = fresh.number;
    it.measured = fresh.measured;
}

}  // namespace

struct PageList::Spool {
    QTemporaryFile file{QDir::tempPath() + QStringLiteral("/zorreport_XXXXXX.spool")};
    qint64 end = 0;
    std::size_t pages = 0;
    // Taken from the first page spooled and given to every page loaded back, since the table
    // itself is not written to the file.
    std::shared_ptr<const StyleTable> styles;
    // Each distinct picture once (QImage::cacheKey), pages refer to it by index.
    std::vector<QImage> images;
    QHash<qint64, quint32> imageIndex;
    // A text changed after its page was written. It owns copies of the runs, so the page they came
    // from may go away.
    struct Override {
        quint32 item = 0;
        PreparedItem fresh;  // what the text's number and measure become
        std::vector<TextRun> runs;
    };
    std::unordered_map<std::size_t, std::vector<Override>> overrides;
    // Most recent first.
    std::vector<std::pair<std::size_t, std::shared_ptr<PreparedPage>>> cache;

    void open() {
        if (file.isOpen()) return;
        if (!file.open()) spoolError(file.fileTemplate(), file.errorString());
    }
    // Must follow any change that makes the cached copy of page i stale.
    void forget(std::size_t i) {
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->first == i) {
                cache.erase(it);
                return;
            }
    }
};

PageList::PageList() = default;
PageList::~PageList() = default;
PageList::PageList(PageList&&) noexcept = default;
PageList& PageList::operator=(PageList&&) noexcept = default;

// Reads through get, so spooled pages arrive with their overrides applied. The copy holds
// everything in memory, even beyond the budget, and has no spool of its own.
PageList::PageList(const PageList& o) {
    slots_.reserve(o.size());
    for (std::size_t i = 0; i < o.size(); ++i) {
        slots_.push_back({std::make_shared<PreparedPage>(*o.get(i)), -1, 0});
        memoryBytes_ += slots_.back().page->memoryBytes();
    }
}

PageList& PageList::operator=(const PageList& o) {
    // The copy is finished before anything is replaced, so a failed read leaves this list as it
    // was.
    if (this != &o) *this = PageList(o);
    return *this;
}

void PageList::setMemoryBudget(std::size_t bytes) { gBudget = bytes; }
std::size_t PageList::memoryBudget() { return gBudget; }

std::size_t PageList::spooledPages() const { return spool_ ? spool_->pages : 0; }

// The page is not counted or spooled until complete is called, so it can still grow while it is
// being built.
void PageList::push_back(PreparedPage page) { slots_.push_back({std::make_shared<PreparedPage>(std::move(page)), -1, 0}); }

// The reference survives later push_backs, because the slot holds a pointer, but not a complete
// that spools the page.
PreparedPage& PageList::operator[](std::size_t i) {
    Slot& s = slots_.at(i);
    if (!s.page) {
        s.page = load(i);
        // load has already applied the overrides; keeping them would put old text over later edits
        // if the page were spooled again.
        spool_->overrides.erase(i);
        spool_->forget(i);
        --spool_->pages;
        s.offset = -1;
        memoryBytes_ += s.page->memoryBytes();
    }
    return *s.page;
}

// The pointer stays valid after the page leaves the cache, but does not show a later replaceText
// on a spooled page. Although const, the call reorders the cache.
std::shared_ptr<const PreparedPage> PageList::get(std::size_t i) const {
    const Slot& s = slots_.at(i);
    if (s.page) return s.page;
    auto& cache = spool_->cache;
    for (std::size_t k = 0; k < cache.size(); ++k)
        if (cache[k].first == i) {
            // Moves the hit to the front and keeps the order of the rest: with pages 7, 8, 9
            // cached, asking for 9 gives 9, 7, 8.
            if (k > 0) std::rotate(cache.begin(), cache.begin() + qsizetype(k), cache.begin() + qsizetype(k) + 1);
            return cache.front().second;
        }
    std::shared_ptr<PreparedPage> page = load(i);
    if (cache.size() >= kCachedPages) cache.pop_back();
    cache.insert(cache.begin(), {i, page});
    return page;
}

void PageList::complete(std::size_t i) {
    Slot& s = slots_.at(i);
    if (!s.page) return;
    PreparedPage& page = *s.page;
    page.squeeze();
    const std::size_t bytes = page.memoryBytes();
    // With a budget of 16,777,216 bytes and 16,000,000 counted, a page of 1,000,000 is spooled,
    // yet a later one of 500,000 still stays in memory.
    if (memoryBytes_ + bytes <= gBudget) {
        memoryBytes_ += bytes;
        return;
    }
    if (!spool_) spool_ = std::make_unique<Spool>();
    Spool& sp = *spool_;
    sp.open();
    if (!sp.styles) sp.styles = page.styleTable();
    const auto& items = page.items;
    const auto& spans = page.spanStore();
    const QString& text = page.textStore();
    const auto& images = page.imageStore();
    // The counts come first because load needs them to find where each following block ends.
    const quint32 header[4] = {quint32(items.size()), quint32(spans.size()), quint32(text.size()), quint32(images.size())};
    QByteArray buf;
    buf.reserve(qsizetype(sizeof header + items.size() * sizeof(PreparedItem) + spans.size() * sizeof(RunSpan) +
                          std::size_t(text.size()) * sizeof(QChar) + images.size() * sizeof(quint32)));
    buf.append(reinterpret_cast<const char*>(header), sizeof header);
    buf.append(reinterpret_cast<const char*>(items.data()), qsizetype(items.size() * sizeof(PreparedItem)));
    buf.append(reinterpret_cast<const char*>(spans.data()), qsizetype(spans.size() * sizeof(RunSpan)));
    buf.append(reinterpret_cast<const char*>(text.constData()), qsizetype(text.size() * sizeof(QChar)));
    for (const QImage& img : images) {
        // A picture used on two pages is stored once in memory, and both records carry the same
        // index.
        auto known = sp.imageIndex.constFind(img.cacheKey());
        if (known == sp.imageIndex.cend()) {
            known = sp.imageIndex.insert(img.cacheKey(), quint32(sp.images.size()));
            sp.images.push_back(img);
        }
        const quint32 index = *known;
        buf.append(reinterpret_cast<const char*>(&index), sizeof index);
    }
    const int fd = sp.file.handle();
    qint64 done = 0;
    while (done < buf.size()) {
        const ssize_t n = ::pwrite(fd, buf.constData() + done, std::size_t(buf.size() - done), sp.end + done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk.
        if (n <= 0) spoolError(sp.file.fileName(), QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
        done += n;
    }
    // Reached only when the whole record is written; after a failure the slot still holds its page
    // and the next record starts at the same offset.
    s.offset = sp.end;
    s.bytes = buf.size();
    sp.end += buf.size();
    ++sp.pages;
    s.page.reset();
}

// Reads the blocks in the order complete wrote them; any change to the layout has to be made in
// both.
std::shared_ptr<PreparedPage> PageList::load(std::size_t i) const {
    const Slot& s = slots_.at(i);
    Spool& sp = *spool_;
    QByteArray buf(qsizetype(s.bytes), Qt::Uninitialized);
    qint64 done = 0;
    while (done < s.bytes) {
        const ssize_t n = ::pread(sp.file.handle(), buf.data() + done, std::size_t(s.bytes - done), s.offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw EReportError(QStringLiteral("No se pudo leer la página %1 del archivo temporal %2: %3")
                                   .arg(i + 1)
                                   .arg(sp.file.fileName(), QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO))));
        done += n;
    }
    const char* at = buf.constData();
    quint32 header[4];
    std::memcpy(header, at, sizeof header);
    at += sizeof header;
    auto page = std::make_shared<PreparedPage>(sp.styles);
    page->items.resize(header[0]);
    std::memcpy(static_cast<void*>(page->items.data()), at, header[0] * sizeof(PreparedItem));
    at += header[0] * sizeof(PreparedItem);
    std::vector<RunSpan> spans(header[1]);
    std::memcpy(static_cast<void*>(spans.data()), at, header[1] * sizeof(RunSpan));
    at += header[1] * sizeof(RunSpan);
    QString text(reinterpret_cast<const QChar*>(at), qsizetype(header[2]));
    at += header[2] * sizeof(QChar);
    std::vector<QImage> images(header[3]);
    for (QImage& img : images) {
        quint32 index = 0;
        std::memcpy(&index, at, sizeof index);
        at += sizeof index;
        img = sp.images.at(index);
    }
    page->setStores(std::move(text), std::move(spans), std::move(images));
    // Applied in the order they were added, so the last replacement of an item wins.
    if (auto o = sp.overrides.find(i); o != sp.overrides.end())
        for (const Spool::Override& ov : o->second) {
            PreparedItem& it = page->items.at(ov.item);
            takeMeasure(it, ov.fresh);
            page->setRuns(it, ov.runs);
        }
    return page;
}

void PageList::replaceText(std::size_t i, std::size_t item, const PreparedPage& from, const PreparedItem& src) {
    Slot& s = slots_.at(i);
    if (s.page) {
        PreparedPage& page = *s.page;
        PreparedItem& it = page.items.at(item);
        takeMeasure(it, src);
        page.setRuns(it, from, src);
        return;
    }
    spool_->overrides[i].push_back({quint32(item), src, from.runs(src)});
    // The next get then loads the page again, with the new override.
    spool_->forget(i);
}

}  // namespace reports
