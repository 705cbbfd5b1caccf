// The language component on real components: vcl widgets, data sets with
// data sources and data-aware controls, a report definition, and the label
// collection.
#include "language/klngdefi.h"

#include "platform/db/clientdataset.h"
#include "platform/db/widgets/dbcontrols.h"
#include "platform/reports/definition.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace language;

namespace {

// Widgets cannot be created without a QApplication. It keeps references to argc and argv, so these
// are static and outlive the call. The static pointer is initialised once, and an application that
// already exists is used as it is. The one made here is not deleted, so it lasts until the process
// ends.
void ensureApp() {
    static int argc = 1;
    static char name[] = "language_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

class Component : public ::testing::Test {
protected:
    // Runs before each test body, and so before the first widget is built.
    void SetUp() override { ensureApp(); }
};

// The originals differ on purpose from the texts on the controls: " alta " has to match "Alta" and
// "MEDIA" has to match "Media". Lookup therefore trims and ignores case, while the translation is
// used exactly as written.
const char* kTexts = R"({"texto":{"traducciones":[
    {"original":" alta ","traducido":"High"},{"original":"MEDIA","traducido":"Medium"},{"original":"Baja","traducido":"Low"},
    {"original":"Fecha","traducido":"Date"},{"original":"Prioridad","traducido":"Priority"},
    {"original":"Tercero","traducido":"Third party"}]}})";

}  // namespace

TEST_F(Component, ComboKeepsItsSelectionWhenItsItemsAreTranslated) {
    vcl::Form form;
    auto* cmb = new vcl::ComboBox(&form, QStringLiteral("CmbPrioridad"));
    cmb->setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // Index 1 is "Media". Refilling a list can reset its selection, so the index has to be
    // restored after the items are replaced; otherwise opening a translated form would change the
    // chosen value.
    cmb->setItemIndex(1);
    auto* rdg = new vcl::RadioGroup(&form, QStringLiteral("RdgPrioridad"));
    rdg->setCaption(QStringLiteral("Prioridad"));
    rdg->setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    // The last item is selected here, so falling back to the first or to none would be noticed.
    rdg->setItemIndex(2);
    TKLngDefi lng;
    lng.setJsonText(QString::fromUtf8(kTexts));
    lng.Translate(&form);
    EXPECT_EQ(cmb->items(), (QStringList{QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("Low")}));
    EXPECT_EQ(cmb->currentIndex(), 1);
    EXPECT_EQ(rdg->items(), (QStringList{QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("Low")}));
    EXPECT_EQ(rdg->itemIndex(), 2);
    EXPECT_EQ(rdg->caption(), QStringLiteral("Priority"));
}

TEST_F(Component, LabelModeWithFewerSourceLinesThanItemsTranslatesTheFirstOnly) {
    vcl::Form form;
    auto* cmb = new vcl::ComboBox(&form, QStringLiteral("CmbPrioridad"));
    cmb->setItems({QStringLiteral("Alta"), QStringLiteral("Media"), QStringLiteral("Baja")});
    cmb->setItemIndex(2);
    // Declared after the form that is its parent, so it is destroyed first and detaches itself. In
    // the other order the form would try to delete an object living on the stack.
    TKLngDefi lng(&form);
    lng.setObjectName(QStringLiteral("KLngDefi1"));
    TKLngGdControlItem* item = lng.Controles().Add();
    item->setControl(cmb);
    // In label mode each source line is the lookup key for the item at the same position, and the
    // text shown is not used. Two lines for three items leave the third without a key.
    item->setStrings({QStringLiteral("P_ALTA"), QStringLiteral("P_MEDIA")});
    // "p_alta" is found for P_ALTA, since case is ignored here too. P_BAJA has a translation, but
    // no source line asks for it, so the third item stays "Baja".
    lng.setJsonText(QStringLiteral(R"({"etiqueta":{"traducciones":[{"original":"p_alta","traducido":"High"},
        {"original":"P_MEDIA","traducido":"Medium"},{"original":"P_BAJA","traducido":"Low"}]}})"));
    lng.Translate(&form);
    EXPECT_EQ(cmb->items(), (QStringList{QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("Baja")}));
    EXPECT_EQ(cmb->currentIndex(), 2);
}

TEST_F(Component, ModeCTranslatesTheFieldAndTheLabelBoundToIt) {
    vcl::Form form;
    db::ClientDataSet cds;
    cds.setObjectName(QStringLiteral("QryFirm1"));
    // The definitions come before createDataSet, which builds the fields from them.
    cds.fieldDefs().add(QStringLiteral("COD_EMPL"), db::FieldType::Float);
    cds.fieldDefs().add(QStringLiteral("NOM_EMPL"), db::FieldType::String, 40);
    cds.createDataSet();
    auto* src = new vcl::DataSource(&form, QStringLiteral("DtsFirm1"));
    src->setDataSet(&cds);
    auto* edit = new vcl::DBEdit(&form, QStringLiteral("DBEdtFir1"));
    edit->setDataSource(src);
    // Padded and in lower case on purpose: it still has to lead to the field COD_EMPL.
    edit->setDataField(QStringLiteral(" cod_empl "));
    auto* lbl = new vcl::Label(&form, QStringLiteral("LblFir1"));
    lbl->setCaption(QStringLiteral("Firma 1"));
    // The buddy ties the label to a field: label to edit, edit to data source, data source to data
    // set, then the field name. "Firma 1" has no entry of its own, so "Employee" can only have
    // come along this path.
    lbl->setBuddy(edit);
    auto* free = new vcl::Label(&form, QStringLiteral("LblLibre"));
    free->setCaption(QStringLiteral("COD_EMPL"));
    TKLngDefi lng;
    lng.setJsonText(QStringLiteral(R"({"campo":{"traducciones":[{"original":"COD_EMPL","traducido":"Employee"}]}})"));
    lng.Translate(&form);
    EXPECT_EQ(cds.fieldByName(QStringLiteral("COD_EMPL")).displayLabel(), QStringLiteral("Employee"));
    // With no entry in the document, the display label stays at its default, the field name.
    EXPECT_EQ(cds.fieldByName(QStringLiteral("NOM_EMPL")).displayLabel(), QStringLiteral("NOM_EMPL"));
    EXPECT_EQ(lbl->caption(), QStringLiteral("Employee"));
    EXPECT_EQ(free->caption(), QStringLiteral("COD_EMPL"));  // not bound: mode C reads no captions
}

// Another company's language: a second document translates the program's
// own texts again (never the first translation), a blank one brings them
// back, and a text the program wrote in between is the new original.
TEST_F(Component, ASecondDocumentOrNoneStartsFromTheProgramsOwnTexts) {
    vcl::Form form;
    auto* a = new vcl::Label(&form, QStringLiteral("LblA"));
    a->setCaption(QStringLiteral("Fecha"));
    auto* b = new vcl::Label(&form, QStringLiteral("LblB"));
    b->setCaption(QStringLiteral("Tercero"));
    TKLngDefi lng;
    lng.setJsonText(QString::fromUtf8(kTexts));
    lng.Translate(&form);
    EXPECT_EQ(a->caption(), QStringLiteral("Date"));
    EXPECT_EQ(b->caption(), QStringLiteral("Third party"));

    // A second component with the same document changes nothing more.
    TKLngDefi own;
    // By now the label shows "Date", which is not an original in this document.
    own.setJsonText(QString::fromUtf8(kTexts));
    own.Translate(&form);
    EXPECT_EQ(a->caption(), QStringLiteral("Date"));

    // This document knows only "Tercero". Label b shows "Third party" at this point, so reaching
    // "Terceiro" proves that the lookup used the program's own text. Label a has no entry any more
    // and goes back to "Fecha".
    lng.setJsonText(QString::fromUtf8(R"({"texto":{"traducciones":[{"original":"Tercero","traducido":"Terceiro"}]}})"));
    lng.Translate(&form);
    EXPECT_EQ(a->caption(), QStringLiteral("Fecha"));
    EXPECT_EQ(b->caption(), QStringLiteral("Terceiro"));

    // The new caption differs from the last translation, "Terceiro", which marks it as written by
    // the program. The next Translate must keep it and not bring "Tercero" back.
    b->setCaption(QStringLiteral("Prioridad"));
    // Setting a blank document does not restore anything by itself; the Translate call that
    // follows does.
    lng.setJsonText(QString());
    lng.Translate(&form);
    EXPECT_EQ(a->caption(), QStringLiteral("Fecha"));
    EXPECT_EQ(b->caption(), QStringLiteral("Prioridad"));
    // The final "Priority" confirms that "Prioridad" replaced "Tercero" as the original of b.
    lng.setJsonText(QString::fromUtf8(kTexts));
    lng.Translate(&form);
    EXPECT_EQ(b->caption(), QStringLiteral("Priority"));
}

// Covers a blank text, malformed JSON and a valid document with no entries. Each round has its own
// form and component, so nothing carries over.
TEST_F(Component, BlankOrBrokenDocumentsTranslateNothing) {
    for (const char* json : {"   ", "{not json", R"({"texto":{"traducciones":[]}})"}) {
        vcl::Form form;
        auto* a = new vcl::Label(&form, QStringLiteral("LblA"));
        a->setCaption(QStringLiteral("Fecha"));
        TKLngDefi lng;
        lng.setJsonText(QString::fromUtf8(json));
        EXPECT_NO_THROW(lng.Translate(&form)) << json;
        EXPECT_EQ(a->caption(), QStringLiteral("Fecha")) << json;
        // Only a blank text skips the building. "   " trims to size 0 and gives false, while "{not
        // json" has 9 characters and gives true, although nothing can be read from it.
        EXPECT_EQ(lng.dictionariesBuilt(), QString::fromUtf8(json).trimmed().size() > 0) << json;
    }
}

TEST_F(Component, EditorsKeepTheirTextAndReportMemosAreTranslated) {
    vcl::Form form;
    auto* edit = new vcl::Edit(&form, QStringLiteral("EdtFecInic"));
    // The same word is put in the text and in the hint. The text is the user's data and must stay,
    // while the hint belongs to the interface and is translated.
    edit->setText(QStringLiteral("Fecha"));
    edit->setHint(QStringLiteral("Fecha"));
    // M1 matches after trimming and loses its padding in the result. M2 is looked up as a whole,
    // and "Tercero [PAGE#]" is not an entry, so the word inside it is left alone.
    auto def = reports::ReportDefinition::parse(
        "<report name=\"frxRpt\"><page paper=\"Letter\"/><band type=\"ReportTitle\" name=\"B\" height=\"5\">"
        "<memo name=\"M1\" left=\"0\" top=\"0\" width=\"10\" height=\"5\"> Tercero </memo>"
        "<memo name=\"M2\" left=\"10\" top=\"0\" width=\"10\" height=\"5\">Tercero [PAGE#]</memo>"
        "</band></report>");
    auto* rep = new QObject(&form);
    rep->setObjectName(QStringLiteral("frxRptDulvar"));
    // The component reaches the report through this dynamic property, which carries a plain
    // pointer. Ownership stays with def, which must be alive when Translate runs. The memos are
    // changed in place, so the checks read them from def.
    rep->setProperty("ReportDefinition", QVariant::fromValue(def.get()));
    TKLngDefi lng;
    lng.setJsonText(QString::fromUtf8(kTexts));
    lng.Translate(&form);
    EXPECT_EQ(edit->text(), QStringLiteral("Fecha"));
    EXPECT_EQ(edit->hint(), QStringLiteral("Date"));
    EXPECT_EQ(def->findMemo(QStringLiteral("M1"))->text(), QStringLiteral("Third party"));
    EXPECT_EQ(def->findMemo(QStringLiteral("M2"))->text(), QStringLiteral("Tercero [PAGE#]"));
}

// ---------------------------------------------------------------- the label collection

TEST_F(Component, ControlItemsNameThemselvesAndCountTheActiveOnes) {
    vcl::Form form;
    auto* edit = new vcl::Edit(&form, QStringLiteral("EdtCdp"));
    TKLngDefi lng(&form);
    TKLngGdControlList& list = lng.Controles();
    EXPECT_EQ(list.GetCollectionOwner(), &lng);
    TKLngGdControlItem* a = list.Add();
    EXPECT_TRUE(a->Activo);
    // With neither label nor control, the name falls back to the item's position.
    EXPECT_EQ(a->GetDisplayName(), QStringLiteral("Control 0"));
    // Setting a control fills a blank label with the control's object name, which is why both
    // halves of the display name read "EdtCdp".
    a->setControl(edit);
    EXPECT_EQ(a->Etiqueta, QStringLiteral("EdtCdp"));
    EXPECT_EQ(a->Owner(), &form);
    EXPECT_EQ(a->GetDisplayName(), QStringLiteral("EdtCdp (EdtCdp)"));
    // Spaces alone count as blank, so only the control's name is shown, without parentheses.
    a->Etiqueta = QStringLiteral("  ");
    EXPECT_EQ(a->GetDisplayName(), QStringLiteral("EdtCdp"));
    a->Etiqueta = QStringLiteral("CDP");
    a->setControl(edit);  // a label that is not blank stays
    EXPECT_EQ(a->GetDisplayName(), QStringLiteral("CDP (EdtCdp)"));

    // Inserting at 0 moves the existing item to index 1; positions follow the list and are not
    // fixed when an item is created.
    TKLngGdControlItem* first = list.Insert(0);
    EXPECT_EQ(first->GetDisplayName(), QStringLiteral("Control 0"));
    EXPECT_EQ(a->Index(), 1);
    first->Activo = false;
    EXPECT_EQ(list.CountActivos(), 1);

    TKLngGdControlItem* b = list.Add();
    b->Etiqueta = QStringLiteral("OTRA");
    b->setStrings({QStringLiteral("x")});
    // Index 2 is b, as the order is now first, a, b. Its label is not blank, so receiving the
    // control leaves it alone.
    list.SetItems(2, *a);  // assigning copies the control only
    EXPECT_EQ(b->Control(), edit);
    EXPECT_EQ(b->Etiqueta, QStringLiteral("OTRA"));
    EXPECT_EQ(b->Strings(), QStringList{QStringLiteral("x")});
    // Items a and b are active and first is not. With three items the valid indexes are 0 to 2, so
    // asking for 3 raises.
    EXPECT_EQ(list.CountActivos(), 2);
    EXPECT_THROW(list.Items(3), rtl::Exception);
}

TEST_F(Component, InactiveItemsAreNotUsedAndTheLastActiveOneCounts) {
    vcl::Form form;
    auto* lbl = new vcl::Label(&form, QStringLiteral("LblCdp"));
    lbl->setCaption(QStringLiteral("CDP"));
    TKLngDefi lng;
    auto* i1 = lng.Controles().Add();
    // The label is set before the control; a blank one would be filled with "LblCdp" by
    // setControl.
    i1->Etiqueta = QStringLiteral("UNO");
    i1->setControl(lbl);
    auto* i2 = lng.Controles().Add();
    i2->Etiqueta = QStringLiteral("DOS");
    i2->setControl(lbl);
    auto* i3 = lng.Controles().Add();
    i3->Etiqueta = QStringLiteral("TRES");
    i3->setControl(lbl);
    // Only the flag rules this item out: it is last in the list and its label has a translation.
    // Of the two left, the later one wins, so the caption becomes "Two" and not "One".
    i3->Activo = false;
    lng.setJsonText(QStringLiteral(R"({"etiqueta":{"traducciones":[{"original":"UNO","traducido":"One"},
        {"original":"DOS","traducido":"Two"},{"original":"TRES","traducido":"Three"}]}})"));
    lng.Translate(&form);
    EXPECT_EQ(lbl->caption(), QStringLiteral("Two"));
}
