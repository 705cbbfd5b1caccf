// The language document and the translation decisions, driven by tables
// without windows.
#include "language/lngdefi_translator.h"

#include <gtest/gtest.h>

using namespace language;

namespace {

// Builds a document from the inside of up to three lists. A null list leaves its member out
// altogether, which differs from an empty list: doc("A", nullptr, "C") gives
// {"texto":{"traducciones":[A]},"campo":{"traducciones":[C]}}, with A and C inserted as they
// stand.
QString doc(const char* texto, const char* etiqueta = nullptr, const char* campo = nullptr) {
    QString s = QStringLiteral("{");
    auto member = [&](const char* name, const char* list) {
        if (!list) return;
        // Size 1 means only the opening brace is there, so the first member written gets no comma
        // even when texto is left out.
        if (s.size() > 1) s += QLatin1Char(',');
        // The two-argument arg fills both places in one pass, so a percent sign followed by a
        // digit in the name is not taken for a place marker.
        s += QStringLiteral("\"%1\":{\"traducciones\":[%2]}").arg(QLatin1String(name), QString::fromUtf8(list));
    };
    member("texto", texto);
    member("etiqueta", etiqueta);
    member("campo", campo);
    return s + QLatin1Char('}');
}

}  // namespace

// ---------------------------------------------------------------- the document

struct DocCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only ASCII letters, digits and underscores.
    const char* name;
    QString json;
    // Expected number of entries in each table after parsing, not the number of elements in the
    // JSON; skipped and repeated elements make the two differ.
    int texto, etiqueta, campo;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DocCase. It makes parameter listings show the case name instead of the whole struct.
void PrintTo(const DocCase& c, std::ostream* os) { *os << c.name; }

class Document : public ::testing::TestWithParam<DocCase> {};

// Broken input is expected to give empty tables rather than an error, so every case goes through
// the same three counts.
TEST_P(Document, FillsTheThreeTables) {
    const Dictionaries d = parseDocument(GetParam().json);
    EXPECT_EQ(d.textoPlano.count(), GetParam().texto);
    EXPECT_EQ(d.etiquetas.count(), GetParam().etiqueta);
    EXPECT_EQ(d.campos.count(), GetParam().campo);
}

// The malformed cases differ in depth: text cut off in mid-list, an array at the top, no text at
// all, and members of the wrong shape (an object without traducciones, an array in place of an
// object). Among the skipped elements, one lacks original, one has the number 5 there and one is a
// bare string, which leaves a count of 1. " Fecha " and "FECHA" both become the key FECHA, so that
// case also counts 1.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Document,
    ::testing::Values(
        DocCase{"AllThree", doc(R"({"original":"a","traducido":"A"})", R"({"original":"b","traducido":"B"})", R"({"original":"c","traducido":"C"},{"original":"d","traducido":"D"})"),
                1, 1, 2},
        DocCase{"MissingMembersLeaveTheirTablesEmpty", doc(nullptr, nullptr, R"({"original":"c","traducido":"C"})"), 0,
                0, 1},
        DocCase{"DoesNotParse", QStringLiteral("{\"texto\": {\"traducciones\": [ {\"original\": "), 0, 0, 0},
        DocCase{"NotAnObject", QStringLiteral("[1,2]"), 0, 0, 0},
        DocCase{"Empty", QString(), 0, 0, 0},
        DocCase{"MemberWithoutList", QStringLiteral(R"({"texto":{"otra":1},"campo":[]})"), 0, 0, 0},
        DocCase{"ElementsWithoutOriginalAreSkipped",
                doc(R"({"traducido":"x"},{"original":5,"traducido":"y"},"z",{"original":"ok","traducido":"OK"})"), 1,
                0, 0},
        DocCase{"SameKeyAfterTrimAndCaseCountsOnce",
                doc(R"({"original":" Fecha ","traducido":"1"},{"original":"FECHA","traducido":"2"})"), 1, 0, 0}),
    [](const auto& i) { return std::string(i.param.name); });

// The accented pair shows that upper-casing must cover non-ASCII letters: "Descripción" and
// "DESCRIPCIÓN" have to meet in one key, where the second translation replaces "x".
TEST(Document, KeysAreTrimmedAndUpperCasedAndALaterElementWins) {
    const Dictionaries d = parseDocument(doc(
        R"({"original":"  fecha inicio ","traducido":" Start date "},{"original":"Descripción","traducido":"x"},)"
        R"({"original":"DESCRIPCIÓN","traducido":"Description"},{"original":"Otro"})"));
    ASSERT_NE(d.textoPlano.find(QStringLiteral("FECHA INICIO")), nullptr);
    // The stored translation is expected without its outer blanks, like the key.
    EXPECT_EQ(d.textoPlano.find(QStringLiteral("FECHA INICIO"))->TRA_DUCC, QStringLiteral("Start date"));
    // Asked for in lower case on purpose: find has to ignore the case of its argument, not just
    // that of the stored keys.
    ASSERT_NE(d.textoPlano.find(QStringLiteral("descripción")), nullptr);
    EXPECT_EQ(d.textoPlano.find(QStringLiteral("descripción"))->TRA_DUCC, QStringLiteral("Description"));
    ASSERT_NE(d.textoPlano.find(QStringLiteral("otro")), nullptr);
    // An element with an original but no traducido still makes an entry, with an empty
    // translation; find gives null only for a key that is absent.
    EXPECT_EQ(d.textoPlano.find(QStringLiteral("otro"))->TRA_DUCC, QString());
    EXPECT_EQ(d.textoPlano.find(QStringLiteral("fecha")), nullptr);  // whole texts only
}

// ---------------------------------------------------------------- the decisions

namespace {

// Sets the name alone. Each case then fills just the members it is about, and the caption, hint,
// list and memos it leaves alone count as absent.
ComponentTexts comp(const char* name) {
    ComponentTexts c;
    c.name = QString::fromLatin1(name);
    return c;
}

}  // namespace

struct TranslateCase {
    const char* name;
    QString json;
    // The texts handed to translate; `expected` holds the same components and data sets in the
    // same order, since the test compares them by index.
    RootTexts before;
    RootTexts expected;
};
void PrintTo(const TranslateCase& c, std::ostream* os) { *os << c.name; }

class Translation : public ::testing::TestWithParam<TranslateCase> {};

bool operator==(const ComponentTexts& a, const ComponentTexts& b) {
    return a.caption == b.caption && a.hint == b.hint && a.list == b.list && a.memos == b.memos;
}

TEST_P(Translation, GivesTheNewTexts) {
    // A copy, because translate changes its argument in place and the parameter is const.
    RootTexts root = GetParam().before;
    translate(parseDocument(GetParam().json), root);
    const RootTexts& want = GetParam().expected;
    // Must be an ASSERT: the loop below indexes both vectors, and a shorter result would be read
    // past its end.
    ASSERT_EQ(root.components.size(), want.components.size());
    for (std::size_t i = 0; i < want.components.size(); ++i) {
        const auto& g = root.components[i];
        const auto& w = want.components[i];
        EXPECT_EQ(g.caption.value_or(QStringLiteral("<none>")), w.caption.value_or(QStringLiteral("<none>"))) << g.name.toStdString();
        EXPECT_EQ(g.hint.value_or(QStringLiteral("<none>")), w.hint.value_or(QStringLiteral("<none>"))) << g.name.toStdString();
        EXPECT_EQ(g.list.value_or(QStringList{QStringLiteral("<none>")}), w.list.value_or(QStringList{QStringLiteral("<none>")}))
            << g.name.toStdString();
        // Here absent and empty memos compare as equal, unlike the members above.
        EXPECT_EQ(g.memos.value_or(QStringList{}), w.memos.value_or(QStringList{})) << g.name.toStdString();
    }
    ASSERT_EQ(root.dataSets.size(), want.dataSets.size());
    for (std::size_t d = 0; d < want.dataSets.size(); ++d)
        for (std::size_t f = 0; f < want.dataSets[d].fields.size(); ++f)
            EXPECT_EQ(root.dataSets[d].fields[f].displayLabel, want.dataSets[d].fields[f].displayLabel)
                << want.dataSets[d].fields[f].fieldName.toStdString();
}

namespace {

RootTexts one(ComponentTexts c) {
    RootTexts r;
    r.components.push_back(std::move(c));
    return r;
}

// Blanks and case are on the document's side: "  Fecha Inicio  " must match the caption "FECHA
// INICIO", and "  Start date " must arrive trimmed.
TranslateCase blanksAndCase() {
    auto c = comp("LblFecha");
    c.caption = QStringLiteral("FECHA INICIO");
    auto w = c;
    w.caption = QStringLiteral("Start date");
    return {"BlanksAndCaseInOriginal", doc(R"({"original":"  Fecha Inicio  ","traducido":"  Start date "})"), one(c), one(w)};
}

// The ampersand of the shortcut key belongs to the looked-up text, so "&Generar" needs an entry of
// its own. The second component has no entry and must come through unchanged.
TranslateCase captionAndHint() {
    auto b = comp("BitBtnGenerar");
    b.caption = QStringLiteral("&Generar");
    b.hint = QStringLiteral("Generar Reporte");
    auto w = b;
    w.caption = QStringLiteral("&Generate");
    w.hint = QStringLiteral("Generate Report");
    auto untouched = comp("LblOtro");
    untouched.caption = QStringLiteral("Sin traducción");
    RootTexts before = one(b), after = one(w);
    before.components.push_back(untouched);
    after.components.push_back(untouched);
    return {"CaptionAndHint",
            doc(R"({"original":"&Generar","traducido":"&Generate"},{"original":"Generar Reporte","traducido":"Generate Report"})"),
            before, after};
}

// Each item is looked up by itself in the plain-text table. "Ingreso" and "Egreso" match in spite
// of case; "Otro" has no entry and keeps its text and its place.
TranslateCase listsInModeT() {
    auto r = comp("RdgTiprepo");
    r.caption = QStringLiteral("Tipo Reporte");
    r.list = QStringList{QStringLiteral("Ingreso"), QStringLiteral("Egreso"), QStringLiteral("Otro")};
    auto w = r;
    w.caption = QStringLiteral("Report Type");
    w.list = QStringList{QStringLiteral("Income"), QStringLiteral("Expense"), QStringLiteral("Otro")};
    return {"ListItemsLineByLine",
            doc(R"({"original":"Tipo Reporte","traducido":"Report Type"},{"original":"ingreso","traducido":"Income"},)"
                R"({"original":"EGRESO","traducido":"Expense"})"),
            one(r), one(w)};
}

// With a control item, the etiqueta is the key and the shown text plays no part: the hint "lo que
// sea" is replaced although no entry mentions it. The blanks around " etiq_cdp " must not prevent
// the match.
TranslateCase labelModeE() {
    auto e = comp("EdtCdp");
    e.hint = QStringLiteral("lo que sea");
    e.hasControlItem = true;
    e.etiqueta = QStringLiteral(" etiq_cdp ");
    auto w = e;
    w.hint = QStringLiteral("Budget reference");  // no caption: the label translates the hint
    auto l = comp("LblCdp");
    l.caption = QStringLiteral("CDP");
    // Present but empty, so a label written to both caption and hint would show up here.
    l.hint = QString();
    l.hasControlItem = true;
    l.etiqueta = QStringLiteral("ETIQ_CDP");
    auto lw = l;
    lw.caption = QStringLiteral("Budget reference");  // the caption takes it, the hint keeps its text
    RootTexts before = one(e), after = one(w);
    before.components.push_back(l);
    after.components.push_back(lw);
    return {"ModeETranslatesCaptionElseHint", doc(nullptr, R"({"original":"etiq_cdp","traducido":"Budget reference"})"),
            before, after};
}

// Lines of `strings` serve as keys for the list items at the same positions: P_ALTA turns "Alta"
// into "High" and P_MEDIA turns "Media" into "Medium". The third item has no source line, so
// "Baja" stays even though the document has an entry for P_BAJA.
TranslateCase fewerSourceLines() {
    auto c = comp("CmbPrioridad");
    c.list = QStringList{QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")};
    c.hasControlItem = true;
    c.etiqueta = QStringLiteral("PRIORIDAD");
    c.strings = QStringList{QStringLiteral("P_ALTA"), QStringLiteral("P_MEDIA")};
    auto w = c;
    w.list = QStringList{QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("Baja")};
    return {"FewerSourceLinesThanItems",
            doc(nullptr, R"({"original":"P_ALTA","traducido":"High"},{"original":"P_MEDIA","traducido":"Medium"},)"
                         R"({"original":"P_BAJA","traducido":"Low"})"),
            one(c), one(w)};
}

// Source lines that are all blank give no keys. The entry for "Alta" sits in the etiqueta table to
// show that the item's own text is not looked up there instead; the list must stay as it was.
TranslateCase blankStringsKeepTheList() {
    auto c = comp("CmbPrioridad");
    c.list = QStringList{QStringLiteral("Alta")};
    c.hasControlItem = true;
    c.etiqueta = QStringLiteral("X");
    c.strings = QStringList{QStringLiteral("  "), QString()};
    return {"BlankStringsAreNoSourceList", doc(nullptr, R"({"original":"Alta","traducido":"High"})"), one(c), one(c)};
}

TranslateCase fieldsAndBoundLabel() {
    RootTexts r;
    auto src = comp("DtsFirm1");
    // An index into dataSets below; through this component the data set's fields are reached.
    src.dataSet = 0;
    auto lbl = comp("LblFir1");
    lbl.caption = QStringLiteral("Firma 1");
    lbl.isLabel = true;
    lbl.focusDataField = QStringLiteral("COD_EMPL");
    // Bound to NOM_EMPL, which has no campo entry. Its caption must stay "Otro" although that
    // field's display label becomes "Name": a label takes the campo entry of its field, not the
    // field's translated display label.
    auto other = comp("LblOtro");
    other.caption = QStringLiteral("Otro");
    other.isLabel = true;
    other.focusDataField = QStringLiteral("NOM_EMPL");
    r.components = {src, lbl, other};
    // Each pair is the field name followed by its display label.
    r.dataSets = {DataSetTexts{{{QStringLiteral("COD_EMPL"), QStringLiteral("COD_EMPL")},
                                {QStringLiteral("NOM_EMPL"), QStringLiteral("Nombre")}}}};
    RootTexts w = r;
    w.components[1].caption = QStringLiteral("Employee");
    w.dataSets[0].fields[0].displayLabel = QStringLiteral("Employee");
    w.dataSets[0].fields[1].displayLabel = QStringLiteral("Name");  // mode T on the display label
    return {"ModeCOnFieldAndBoundLabel",
            doc(R"({"original":"Nombre","traducido":"Name"})", nullptr, R"({"original":"cod_empl","traducido":"Employee"})"),
            r, w};
}

// A label with a plain-text entry of its own reads as itself: its field's
// entry names the field (its display label), not every label bound to it.
TranslateCase labelWithItsOwnText() {
    // Both labels are bound to COD_EMPL and differ only in whether their caption has a texto
    // entry. "Firma 1" has one and becomes "Signature 1"; "Empleado Firma" has none and falls back
    // to the field's "Employee".
    RootTexts r;
    auto src = comp("DtsFirm1");
    src.dataSet = 0;
    auto lbl = comp("LblFir1");
    lbl.caption = QStringLiteral("Firma 1");
    lbl.isLabel = true;
    lbl.focusDataField = QStringLiteral("COD_EMPL");
    auto plain = comp("LblEmpl");
    plain.caption = QStringLiteral("Empleado Firma");
    plain.isLabel = true;
    plain.focusDataField = QStringLiteral("COD_EMPL");
    r.components = {src, lbl, plain};
    r.dataSets = {DataSetTexts{{{QStringLiteral("COD_EMPL"), QStringLiteral("COD_EMPL")}}}};
    RootTexts w = r;
    w.components[1].caption = QStringLiteral("Signature 1");
    w.components[2].caption = QStringLiteral("Employee");
    w.dataSets[0].fields[0].displayLabel = QStringLiteral("Employee");
    return {"ALabelWithItsOwnTextKeepsItOverItsField",
            doc(R"({"original":"Firma 1","traducido":"Signature 1"})", nullptr,
                R"({"original":"COD_EMPL","traducido":"Employee"})"),
            r, w};
}

TranslateCase providersSkipped() {
    RootTexts r;
    auto p = comp("DspAlgo");
    p.isProvider = true;
    // The provider is the only component that refers to this data set, so the field's label can
    // stay COD_EMPL only if the provider is passed over. The same root serves as input and
    // expected result.
    p.dataSet = 0;
    r.components = {p};
    r.dataSets = {DataSetTexts{{{QStringLiteral("COD_EMPL"), QStringLiteral("COD_EMPL")}}}};
    return {"ProvidersAreSkipped", doc(nullptr, nullptr, R"({"original":"COD_EMPL","traducido":"Employee"})"), r, r};
}

// " Tercero " is matched without its blanks, and they are not put back: the result is "Third
// party". The bracket expression, the empty memo and "Total" have no entry and must keep their
// text and position.
TranslateCase reportMemos() {
    auto rep = comp("frxRptDulvar");
    rep.memos = QStringList{QStringLiteral(" Tercero "), QStringLiteral("[ds.\"VAL\"]"), QString(), QStringLiteral("Total")};
    auto w = rep;
    w.memos = QStringList{QStringLiteral("Third party"), QStringLiteral("[ds.\"VAL\"]"), QString(), QStringLiteral("Total")};
    return {"ReportMemos", doc(R"({"original":"TERCERO","traducido":"Third party"})"), one(rep), one(w)};
}

// The caption equals a campo key letter for letter, but the component is not marked as a label and
// names no data field, so nothing links it to that field.
TranslateCase modeCLeavesCaptions() {
    auto c = comp("LblCodEmpl");
    c.caption = QStringLiteral("COD_EMPL");
    return {"ModeCDoesNotLookAtCaptions", doc(nullptr, nullptr, R"({"original":"COD_EMPL","traducido":"Employee"})"),
            one(c), one(c)};
}

}  // namespace

// The generator at the end supplies the last part of the test name, as in
// Cases/Translation.GivesTheNewTexts/ReportMemos. A new case function runs only once it is listed
// here.
INSTANTIATE_TEST_SUITE_P(Cases, Translation,
                         ::testing::Values(blanksAndCase(), captionAndHint(), listsInModeT(), labelModeE(),
                                           fewerSourceLines(), blankStringsKeepTheList(), fieldsAndBoundLabel(), labelWithItsOwnText(),
                                           providersSkipped(), reportMemos(), modeCLeavesCaptions()),
                         [](const auto& i) { return std::string(i.param.name); });
