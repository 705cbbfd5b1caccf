/*
 * Turns an XML layout into a ReportDefinition and looks up bands, objects and variables in it.
 * Parsing is a single pass in file order that checks each element against what has been added to
 * the definition so far, so the order of bands in the file matters. Helpers read typed attributes,
 * with a default for a missing one and an exception for a malformed one. The first error ends the
 * parse, so a caller never receives a partly built definition. Names are looked up without regard
 * to case.
 */
#include "definition.h"

#include <QDomDocument>
#include <QFile>

namespace reports {

// The spellings match kBandTypes, which parse uses for the opposite direction, so a new band type
// needs an entry in both. A value outside the enumeration gives an empty string.
QString bandTypeName(BandType t) {
    switch (t) {
        case BandType::PageHeader: return "PageHeader";
        case BandType::ReportTitle: return "ReportTitle";
        case BandType::Header: return "Header";
        case BandType::GroupHeader: return "GroupHeader";
        case BandType::MasterData: return "MasterData";
        case BandType::GroupFooter: return "GroupFooter";
        case BandType::Footer: return "Footer";
        case BandType::ReportSummary: return "ReportSummary";
        case BandType::PageFooter: return "PageFooter";
    }
    return {};
}

namespace {

// Carries the source name so that every error can state it with the element's line. An attribute
// that is present but empty is not treated as missing: num, flag and color reject it.
struct Ctx {
    QString source;
    // Being noreturn lets flag() end without a return value, and lets callers go on as if the
    // checked condition holds.
    [[noreturn]] void fail(const QDomElement& e, const QString& what) const {
        throw EReportError(QStringLiteral("Definición de reporte %1, línea %2: %3").arg(source).arg(e.lineNumber()).arg(what));
    }
    double num(const QDomElement& e, const char* attr, double def) const {
        if (!e.hasAttribute(attr)) return def;
        bool ok = false;
        double v = e.attribute(attr).trimmed().toDouble(&ok);  // always a point decimal
        if (!ok) fail(e, QStringLiteral("valor numérico inválido \"%1\" en el atributo %2").arg(e.attribute(attr), attr));
        return v;
    }
    bool flag(const QDomElement& e, const char* attr, bool def) const {
        if (!e.hasAttribute(attr)) return def;
        QString v = e.attribute(attr).trimmed().toLower();
        if (v == "true" || v == "1" || v == "yes") return true;
        if (v == "false" || v == "0" || v == "no") return false;
        fail(e, QStringLiteral("valor lógico inválido \"%1\" en el atributo %2").arg(e.attribute(attr), attr));
    }
    QColor color(const QDomElement& e, const char* attr, QColor def) const {
        // The default is returned unchecked because it may be an invalid QColor on purpose, which
        // is how a missing fill means no shading.
        if (!e.hasAttribute(attr)) return def;
        QColor c(e.attribute(attr).trimmed());
        if (!c.isValid()) fail(e, QStringLiteral("color inválido \"%1\" en el atributo %2").arg(e.attribute(attr), attr));
        return c;
    }
    QRectF rect(const QDomElement& e) const {
        return QRectF(num(e, "left", 0), num(e, "top", 0), num(e, "width", 0), num(e, "height", 0));
    }
};

void readMemo(const Ctx& c, const QDomElement& e, MemoObject& m) {
    m.rect = c.rect(e);
    m.font.family = e.attribute("font", "Arial");
    m.font.size = c.num(e, "size", 10);
    // Zero is refused as well as negative sizes, so the font size of a parsed memo is above zero.
    if (m.font.size <= 0) c.fail(e, "tamaño de letra inválido");
    m.font.bold = c.flag(e, "bold", false);
    m.font.italic = c.flag(e, "italic", false);
    m.font.underline = c.flag(e, "underline", false);
    m.color = c.color(e, "color", Qt::black);
    QString h = e.attribute("halign", "left").toLower();
    if (h == "left") m.hAlign = HAlign::Left;
    else if (h == "center")
        m.hAlign = HAlign::Center;
    else if (h == "right")
        m.hAlign = HAlign::Right;
    else if (h == "justify")
        m.hAlign = HAlign::Justify;
    else
        c.fail(e, QStringLiteral("alineación horizontal desconocida \"%1\"").arg(h));
    QString v = e.attribute("valign", "top").toLower();
    if (v == "top") m.vAlign = VAlign::Top;
    else if (v == "center")
        m.vAlign = VAlign::Center;
    else if (v == "bottom")
        m.vAlign = VAlign::Bottom;
    else
        c.fail(e, QStringLiteral("alineación vertical desconocida \"%1\"").arg(v));
    m.wordWrap = c.flag(e, "wordwrap", true);
    QString frame = e.attribute("frame").toLower();
    m.frame = FrameNone;
    // Sides add up as bits in any order, with blanks around them allowed: "left, top" gives 1 | 2
    // = 3. The word none adds nothing, so "none,left" is just the left side.
    for (const QString& s : frame.split(',', Qt::SkipEmptyParts)) {
        QString t = s.trimmed();
        if (t == "all") m.frame |= FrameAll;
        else if (t == "left")
            m.frame |= FrameLeft;
        else if (t == "top")
            m.frame |= FrameTop;
        else if (t == "right")
            m.frame |= FrameRight;
        else if (t == "bottom")
            m.frame |= FrameBottom;
        else if (t != "none")
            c.fail(e, QStringLiteral("lado de marco desconocido \"%1\"").arg(t));
    }
    m.frameWidth = c.num(e, "framewidth", 0.2);
    m.frameColor = c.color(e, "framecolor", Qt::black);
    m.fill = c.color(e, "fill", QColor());
    m.stretch = c.flag(e, "stretch", false);
    m.shrink = c.flag(e, "shrink", false);
    m.hideZeros = c.flag(e, "hidezeros", false);
    m.allowTags = c.flag(e, "tags", false);
    m.displayFormat = e.attribute("format");
    m.padding = c.num(e, "padding", 0.5);
    // text() joins the text inside the element and drops the markup of child elements, so
    // formatting tags must be escaped or put in a CDATA section to reach the memo.
    m.setText(e.text());
}

// Builds one object by its tag, then applies the checks common to all kinds. The band serves only
// for error messages here; parse checks the name for duplicates and hands the object to the band.
std::unique_ptr<ReportObject> readObject(const Ctx& c, const QDomElement& e, const Band& band) {
    const QString tag = e.tagName();
    std::unique_ptr<ReportObject> obj;
    if (tag == "memo") {
        auto m = std::make_unique<MemoObject>();
        readMemo(c, e, *m);
        obj = std::move(m);
    } else if (tag == "picture") {
        auto p = std::make_unique<PictureObject>();
        p->rect = c.rect(e);
        p->dataSet = e.attribute("dataset");
        p->field = e.attribute("field");
        p->variable = e.attribute("variable");
        p->keepAspect = c.flag(e, "keepaspect", true);
        p->center = c.flag(e, "center", true);
        // The two sides are "no variable" and "no complete field source", and being equal means
        // both sources or neither. A variable alone gives false and true and passes; a dataset
        // without a field and no variable gives true and true and fails.
        if (p->variable.isEmpty() == (p->dataSet.isEmpty() || p->field.isEmpty()))
            c.fail(e, "una imagen toma su contenido de un campo (dataset y field) o de una variable");
        obj = std::move(p);
    } else if (tag == "line") {
        auto l = std::make_unique<LineObject>();
        l->rect = c.rect(e);
        l->width = c.num(e, "linewidth", 0.2);
        l->color = c.color(e, "color", Qt::black);
        obj = std::move(l);
    } else if (tag == "rect") {
        auto r = std::make_unique<RectObject>();
        r->rect = c.rect(e);
        r->width = c.num(e, "linewidth", 0.2);
        r->color = c.color(e, "color", Qt::black);
        r->fill = c.color(e, "fill", QColor());
        obj = std::move(r);
    } else {
        c.fail(e, QStringLiteral("objeto desconocido \"%1\" en la banda %2").arg(tag, band.name));
    }
    // An unknown tag has already thrown, so obj is set from here on.
    obj->name = e.attribute("name");
    if (obj->name.isEmpty()) c.fail(e, QStringLiteral("objeto \"%1\" sin nombre en la banda %2").arg(tag, band.name));
    // Zero is allowed because a straight line needs it: left 10, top 5, width 50, height 0 runs
    // from (10, 5) to (60, 5).
    if (obj->rect.width() < 0 || obj->rect.height() < 0) c.fail(e, QStringLiteral("tamaño negativo en el objeto %1").arg(obj->name));
    return obj;
}

// Layout names of the band types. Parse compares them exactly, so "masterdata" is not accepted,
// although band names ignore case.
const std::pair<const char*, BandType> kBandTypes[] = {
    {"PageHeader", BandType::PageHeader},
    {"ReportTitle", BandType::ReportTitle},
    {"Header", BandType::Header},
    {"GroupHeader", BandType::GroupHeader},
    {"MasterData", BandType::MasterData},
    {"GroupFooter", BandType::GroupFooter},
    {"Footer", BandType::Footer},
    {"ReportSummary", BandType::ReportSummary},
    {"PageFooter", BandType::PageFooter},
};

}  // namespace

// Reads the whole file at once; the path also becomes the source name shown in parse errors.
std::unique_ptr<ReportDefinition> ReportDefinition::load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("No se pudo abrir la definición de reporte %1: %2").arg(path, f.errorString()));
    return parse(f.readAll(), path);
}

// Each band is checked while still outside the definition and added at the end of its turn, so
// lookups during the checks see only earlier bands. Rules that need the whole layout wait until
// after the loop.
std::unique_ptr<ReportDefinition> ReportDefinition::parse(const QByteArray& xml, const QString& sourceName) {
    Ctx c{sourceName.isEmpty() ? QStringLiteral("(memoria)") : sourceName};
    QDomDocument doc;
    QString err;
    int errLine = 0, errCol = 0;
    if (!doc.setContent(xml, &err, &errLine, &errCol))
        throw EReportError(QStringLiteral("Definición de reporte %1, línea %2: XML inválido: %3").arg(c.source).arg(errLine).arg(err));
    QDomElement root = doc.documentElement();
    if (root.tagName() != "report") c.fail(root, QStringLiteral("se esperaba el elemento report, no \"%1\"").arg(root.tagName()));
    auto def = std::make_unique<ReportDefinition>();
    def->name = root.attribute("name");
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == "page") {
            // Works on the definition's own settings, so a layout without a page element keeps the
            // defaults of PageSettings. If the element appears twice, the second replaces every
            // size and margin.
            PageSettings& p = def->page;
            QString paper = e.attribute("paper", "Letter");
            if (paper.compare("Letter", Qt::CaseInsensitive) == 0) {
                p.widthMm = 215.9;
                p.heightMm = 279.4;
            } else if (paper.compare("A4", Qt::CaseInsensitive) == 0) {
                p.widthMm = 210;
                p.heightMm = 297;
            } else if (paper.compare("Legal", Qt::CaseInsensitive) == 0) {
                p.widthMm = 215.9;
                p.heightMm = 355.6;
            } else if (paper.compare("Custom", Qt::CaseInsensitive) == 0) {
                // A size left out becomes 0 and is caught by the printable area check below.
                p.widthMm = c.num(e, "width", 0);
                p.heightMm = c.num(e, "height", 0);
            } else
                c.fail(e, QStringLiteral("papel desconocido \"%1\"").arg(paper));
            QString orient = e.attribute("orientation", "portrait").toLower();
            // Sizes are set for portrait and swapped here, so Letter landscape is 279.4 by 215.9.
            // This applies to Custom too: its width and height trade places. Margins are read
            // afterwards and belong to the turned page.
            if (orient == "landscape") std::swap(p.widthMm, p.heightMm);
            else if (orient != "portrait")
                c.fail(e, QStringLiteral("orientación desconocida \"%1\"").arg(orient));
            // One value serves as the default for all four sides: margins 15 with left 20 gives 20
            // on the left and 15 elsewhere.
            double all = c.num(e, "margins", 10);
            p.marginLeft = c.num(e, "left", all);
            p.marginTop = c.num(e, "top", all);
            p.marginRight = c.num(e, "right", all);
            p.marginBottom = c.num(e, "bottom", all);
            // Margins that use up the page are an error: a Custom page 20 wide with the default
            // margins leaves 20 - 10 - 10 = 0.
            if (p.printableWidth() <= 0 || p.printableHeight() <= 0) c.fail(e, "la página no deja área imprimible");
        } else if (tag == "variables") {
            QString category = e.attribute("category");
            for (QDomElement v = e.firstChildElement(); !v.isNull(); v = v.nextSiblingElement()) {
                if (v.tagName() != "variable") c.fail(v, QStringLiteral("elemento desconocido \"%1\" en variables").arg(v.tagName()));
                if (v.attribute("name").isEmpty()) c.fail(v, "variable sin nombre");
                // Repeated names are kept, but findVariable returns the first, so the earlier
                // value counts.
                def->variables.push_back({category, v.attribute("name"), v.attribute("value")});
            }
        } else if (tag == "band") {
            auto band = std::make_unique<Band>();
            const QString type = e.attribute("type");
            bool known = false;
            for (auto& [n, t] : kBandTypes)
                if (type == QLatin1String(n)) {
                    band->type = t;
                    known = true;
                }
            if (!known) c.fail(e, QStringLiteral("tipo de banda desconocido \"%1\"").arg(type));
            band->name = e.attribute("name");
            if (band->name.isEmpty()) c.fail(e, "banda sin nombre");
            if (def->findBand(band->name)) c.fail(e, QStringLiteral("banda repetida \"%1\"").arg(band->name));
            band->height = c.num(e, "height", 5);
            band->condition = e.attribute("condition");
            band->reprintOnNewPage = c.flag(e, "reprint", false);
            band->startNewPage = c.flag(e, "startnewpage", false);
            band->keepTogether = c.flag(e, "keeptogether", false);
            band->dataSet = e.attribute("dataset");
            band->group = e.attribute("group");
            // Trimmed, so a condition made only of blanks counts as missing.
            if (band->type == BandType::GroupHeader && band->condition.trimmed().isEmpty())
                c.fail(e, QStringLiteral("la banda de grupo %1 no tiene condición").arg(band->name));
            if (band->type == BandType::MasterData && band->dataSet.isEmpty())
                c.fail(e, QStringLiteral("la banda de datos %1 no tiene conjunto de datos").arg(band->name));
            // This band is not in the definition yet, so finding any data band means this is the
            // second.
            if (band->type == BandType::MasterData && !def->bandsOf(BandType::MasterData).empty())
                c.fail(e, QStringLiteral("solo se admite una banda de datos; sobra %1").arg(band->name));
            if (band->type == BandType::GroupFooter) {
                // Finds only bands already added, so a group footer must come after its header in
                // the file. A missing group attribute fails too, because no band has an empty
                // name.
                Band* g = def->findBand(band->group);
                if (!g || g->type != BandType::GroupHeader)
                    c.fail(e, QStringLiteral("el pie de grupo %1 cierra un grupo desconocido \"%2\"").arg(band->name, band->group));
            }
            for (QDomElement o = e.firstChildElement(); !o.isNull(); o = o.nextSiblingElement()) {
                auto obj = readObject(c, o, *band);
                // Object names must be unique across the whole report, not just the band, because
                // findObject searches by name alone.
                if (def->findObject(obj->name)) c.fail(o, QStringLiteral("objeto repetido \"%1\"").arg(obj->name));
                // The band is not in the definition yet, so findObject cannot see the objects
                // already read for it.
                for (auto& other : band->objects)
                    if (other->name == obj->name) c.fail(o, QStringLiteral("objeto repetido \"%1\"").arg(obj->name));
                band->objects.push_back(std::move(obj));
            }
            def->bands.push_back(std::move(band));
        } else {
            c.fail(e, QStringLiteral("elemento desconocido \"%1\"").arg(tag));
        }
    }
    // Checked after the loop because group headers may come before the data band in the file.
    if (!def->bandsOf(BandType::GroupHeader).empty() && def->bandsOf(BandType::MasterData).empty())
        c.fail(root, "hay bandas de grupo sin banda de datos");
    return def;
}

// The pointers are borrowed: the bands own the objects, so the list is good only while the
// definition keeps them.
std::vector<ReportObject*> ReportDefinition::objects() const {
    std::vector<ReportObject*> out;
    for (auto& b : bands)
        for (auto& o : b->objects) out.push_back(o.get());
    return out;
}

ReportObject* ReportDefinition::findObject(const QString& n) const {
    for (auto& b : bands)
        for (auto& o : b->objects)
            if (o->name.compare(n, Qt::CaseInsensitive) == 0) return o.get();
    return nullptr;
}

MemoObject* ReportDefinition::findMemo(const QString& n) const {
    ReportObject* o = findObject(n);
    // The kind is checked before the static_cast, so a name that belongs to a picture, line or
    // rectangle gives null, just like an unknown name.
    return o && o->kind() == ObjectKind::Memo ? static_cast<MemoObject*>(o) : nullptr;
}

// The pointer stays valid when more bands are added, since the vector holds each band through a
// unique_ptr.
Band* ReportDefinition::findBand(const QString& n) const {
    for (auto& b : bands)
        if (b->name.compare(n, Qt::CaseInsensitive) == 0) return b.get();
    return nullptr;
}

// Keeps file order and returns an empty list when there is no such band; parse uses that to test
// for presence.
std::vector<Band*> ReportDefinition::bandsOf(BandType t) const {
    std::vector<Band*> out;
    for (auto& b : bands)
        if (b->type == t) out.push_back(b.get());
    return out;
}

// Variables are stored by value, so adding one may move them and leave an earlier returned pointer
// dangling.
const Variable* ReportDefinition::findVariable(const QString& n) const {
    for (auto& v : variables)
        if (v.name.compare(n, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

}  // namespace reports
