/*
 * Turns a prepared report into one binary file and back, so it can be shown again without being
 * prepared anew. Saving walks the report in a fixed order: a signature and version, page settings,
 * the style table, each page with its stores before its items, then the outline. Loading reads the
 * same sequence, and since values carry no tags, both sides must change together. Styles come
 * before pages, and spans and images before items, so that an item's indexes can be checked
 * against what has already been read. Failures on either side surface as EReportError.
 */
#include "prepared_io.h"

#include <QDataStream>
#include <QHash>
#include <QImage>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace reports {

namespace {

constexpr char kMagic[] = "ZORPREP";
// Loading accepts exactly this number, so raising it after a layout change also makes files saved
// earlier unreadable.
constexpr quint32 kVersion = 1;
// Bounds a damaged file cannot push past (a count read as a huge number).
constexpr quint32 kMaxCount = 50'000'000;

void writeFont(QDataStream& o, const FontSpec& f) { o << f.family << f.size << f.bold << f.italic << f.underline; }
void readFont(QDataStream& i, FontSpec& f) { i >> f.family >> f.size >> f.bold >> f.italic >> f.underline; }

void writeStyle(QDataStream& o, const ItemStyle& s) {
    writeFont(o, s.font);
    o << s.color << s.frameColor << qint32(s.hAlign) << qint32(s.vAlign) << quint32(s.frame) << s.wordWrap << s.frameWidth
      << s.padding << s.lineHeight << s.numberFormat << s.fill << s.lineWidth << s.lineColor;
}
void readStyle(QDataStream& i, ItemStyle& s) {
    readFont(i, s.font);
    qint32 h = 0, v = 0;
    quint32 frame = 0;
    i >> s.color >> s.frameColor >> h >> v >> frame >> s.wordWrap >> s.frameWidth >> s.padding >> s.lineHeight >> s.numberFormat >>
        s.fill >> s.lineWidth >> s.lineColor;
    // An enum cast from a raw integer accepts anything, so alignments are pulled into range: a
    // stored 7 becomes 3 here, and a negative value 0. Unknown frame bits are dropped likewise.
    s.hAlign = HAlign(std::clamp(h, 0, 3));
    s.vAlign = VAlign(std::clamp(v, 0, 2));
    s.frame = frame & FrameAll;
}

[[noreturn]] void bad(const QString& path, const QString& why) {
    throw EReportError(QStringLiteral("El archivo %1 no es un reporte preparado válido: %2").arg(path, why));
}

}  // namespace

// QSaveFile writes to a temporary file and replaces the target only on commit, so an exception
// midway leaves an existing report at `path` untouched.
void savePrepared(const PreparedReport& r, const QString& path) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw EReportError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, f.errorString()));
    QDataStream o(&f);
    // Pins Qt's encoding of colours, strings and images whatever Qt runs; the loader must set the
    // same value.
    o.setVersion(QDataStream::Qt_6_0);
    // Seven raw bytes, without the array's terminating zero or a length prefix.
    o.writeRawData(kMagic, 7);
    o << kVersion;
    o << r.page.widthMm << r.page.heightMm << r.page.marginLeft << r.page.marginTop << r.page.marginRight << r.page.marginBottom;
    o << quint32(r.styles->styles.size());
    for (const ItemStyle& s : r.styles->styles) writeStyle(o, s);
    o << quint32(r.pages.size());
    // Const iteration reads a spooled page back just while it is being written, so the report is
    // not pulled into memory whole.
    for (const PreparedPage& p : r.pages) {
        o << p.textStore();
        o << quint32(p.spanStore().size());
        for (const RunSpan& s : p.spanStore()) o << s.offset << quint32(s.length) << quint32(s.style) << bool(s.newLine);
        o << quint32(p.imageStore().size());
        for (const QImage& img : p.imageStore()) o << img;
        o << quint32(p.items.size());
        // `measured` is not stored; a loaded item keeps its default, false.
        for (const PreparedItem& it : p.items)
            o << quint8(it.kind) << qint32(it.band) << it.hasNumber << it.style << it.x << it.y << it.w << it.h << it.first << it.count
              << it.number;
    }
    o << quint32(r.outline.size());
    for (const OutlineEntry& e : r.outline) o << e.text << qint32(e.level) << qint32(e.page) << e.y;
    // A stream error short-circuits the test, so commit is not reached and nothing is replaced.
    if (o.status() != QDataStream::Ok || !f.commit())
        throw EReportError(QStringLiteral("No se pudo escribir el archivo %1: %2").arg(path, f.errorString()));
}

PreparedReport loadPrepared(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw EReportError(QStringLiteral("No se pudo leer el archivo %1: %2").arg(path, f.errorString()));
    QDataStream i(&f);
    i.setVersion(QDataStream::Qt_6_0);
    char magic[7] = {};
    if (i.readRawData(magic, 7) != 7 || std::memcmp(magic, kMagic, 7) != 0) bad(path, QStringLiteral("no empieza como uno"));
    quint32 version = 0;
    i >> version;
    if (version != kVersion) bad(path, QStringLiteral("versión %1 desconocida").arg(version));
    PreparedReport r;
    i >> r.page.widthMm >> r.page.heightMm >> r.page.marginLeft >> r.page.marginTop >> r.page.marginRight >> r.page.marginBottom;
    const auto count = [&](const char* what) {
        quint32 n = 0;
        i >> n;
        // Checked before the caller resizes anything. The status matters too: a read past the end
        // yields 0, which would pass for an empty list.
        if (i.status() != QDataStream::Ok || n > kMaxCount) bad(path, QStringLiteral("cuenta de %1 inválida").arg(QLatin1String(what)));
        return n;
    };
    auto styles = std::make_shared<StyleTable>();
    styles->styles.resize(count("estilos"));
    for (ItemStyle& s : styles->styles) readStyle(i, s);
    r.styles = styles;
    const quint32 pages = count("páginas");
    r.pages.reserve(pages);
    QHash<QByteArray, std::vector<QImage>> seen;
    for (quint32 p = 0; p < pages; ++p) {
        PreparedPage page(styles);
        QString text;
        i >> text;
        std::vector<RunSpan> spans(count("textos"));
        for (RunSpan& s : spans) {
            // Bit-fields cannot bind to the stream's reference parameters, hence the temporaries.
            quint32 offset = 0, length = 0, style = 0;
            bool newLine = false;
            i >> offset >> length >> style >> newLine;
            // The sum is taken in 64 bits: offset 4294967295 plus length 1 would wrap to 0 in 32
            // bits and pass.
            if (qint64(offset) + length > text.size()) bad(path, QStringLiteral("un texto fuera de la página %1").arg(p + 1));
            s.offset = offset;
            s.length = length;
            s.style = style & 7;
            s.newLine = newLine;
        }
        std::vector<QImage> images(count("imágenes"));
        for (QImage& img : images) {
            i >> img;
            // Pages that showed one picture share it again once read.
            const QByteArray key = QByteArray::number(img.width()) + 'x' + QByteArray::number(img.height()) + ':' +
                                   QByteArray::number(int(img.format())) + ':' +
                                   QByteArray::number(qHash(QByteArrayView(img.constBits(), img.sizeInBytes())));
            // The key only narrows the search, since different pictures may hash alike; the
            // comparison below decides. Assigning the earlier QImage shares its pixel data and
            // frees the duplicate.
            auto& same = seen[key];
            auto found = std::find(same.begin(), same.end(), img);
            if (found != same.end()) img = *found;
            else
                same.push_back(img);
        }
        page.items.resize(count("objetos"));
        for (PreparedItem& it : page.items) {
            quint8 kind = 0;
            qint32 band = 0;
            i >> kind >> band >> it.hasNumber >> it.style >> it.x >> it.y >> it.w >> it.h >> it.first >> it.count >> it.number;
            // PreparedPage::style() indexes the table unchecked, so a bad style index has to be
            // stopped here, as must a kind or band outside its enum.
            if (kind > quint8(PreparedItem::Kind::Image) || band < 0 || band > qint32(BandType::PageFooter) ||
                it.style >= styles->styles.size())
                bad(path, QStringLiteral("un objeto inválido en la página %1").arg(p + 1));
            it.kind = PreparedItem::Kind(kind);
            it.band = BandType(band);
            // `first` means a span for text and a picture for images; lines and rectangles use
            // neither. With 10 spans, first 8 and count 2 pass, count 3 does not.
            const bool ok = it.kind == PreparedItem::Kind::Text    ? qint64(it.first) + it.count <= qint64(spans.size())
                            : it.kind == PreparedItem::Kind::Image ? it.first < images.size()
                                                                   : true;
            if (!ok) bad(path, QStringLiteral("un objeto inválido en la página %1").arg(p + 1));
        }
        // Moved only now, because the item checks above still need the sizes of `spans` and
        // `images`.
        page.setStores(std::move(text), std::move(spans), std::move(images));
        r.pages.push_back(std::move(page));
    }
    r.outline.resize(count("títulos"));
    for (OutlineEntry& e : r.outline) {
        qint32 level = 0, page = 0;
        i >> e.text >> level >> page >> e.y;
        e.level = std::max(0, level);
        // With 3 pages a stored 9 becomes 2; with no pages the inner max keeps the upper bound at
        // 0, as clamp needs.
        e.page = std::clamp(page, 0, std::max(0, int(pages) - 1));
    }
    // The stream keeps its first error, so this one test covers the reads since the last count.
    if (i.status() != QDataStream::Ok) bad(path, QStringLiteral("está incompleto"));
    return r;
}

}  // namespace reports
