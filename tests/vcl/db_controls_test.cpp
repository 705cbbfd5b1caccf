/*
 * Binds grid, check box, edit, radio group, lookup combo and navigator to one client dataset
 * through a DataSource and checks that values travel both ways. Moving the cursor or cancelling
 * refreshes the widget; clicks, cell edits and loss of focus write the field. The fixture fills
 * the dataset before attaching it to the source, and a test then binds its own widget to that
 * source. Modal windows are answered from expectations queued before the action that opens them,
 * so an unannounced window fails the test at once and a leftover expectation fails it in teardown.
 */
#include "platform/db/clientdataset.h"
#include "platform/db/widgets/dbcontrols.h"
#include "platform/db/widgets/dbgrid.h"
#include "platform/db/widgets/dbnavigator.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/vcl.h"
#include "qt_app.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QRadioButton>

using namespace vcl;

namespace {

class DbControls : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ModalHooks::clear();
        ModalHooks::setStrict(true);
        ModalHooks::setOnUnexpected([](const ModalWindowInfo& i) { ADD_FAILURE() << "unexpected modal: " << i.text.toStdString(); });
        ds.fieldDefs().add(QStringLiteral("COD_TERC"), db::FieldType::Integer);
        ds.fieldDefs().add(QStringLiteral("NOM_TERC"), db::FieldType::String, 40);
        ds.fieldDefs().add(QStringLiteral("IND_ACTI"), db::FieldType::String, 1);
        ds.createDataSet();
        // This label becomes the column header in the grid until setTitulos() replaces it.
        ds.fieldByName(QStringLiteral("NOM_TERC")).setDisplayLabel(QStringLiteral("Tercero"));
        // Record i gets COD_TERC = i, with "S" for odd and "N" for even codes, so record 1 is "S"
        // and record 2 is "N". While nothing is deleted, code and recNo() agree and the grid row
        // is one less.
        for (int i = 1; i <= rows; ++i)
            ds.appendRecord({std::int32_t(i), QStringLiteral("Tercero %1").arg(i), QString::fromLatin1(i % 2 ? "S" : "N")});
        ds.first();
        src.setDataSet(&ds);
    }
    void TearDown() override {
        // An expectation still queued means that a window the test counted on never opened. Count
        // before clear() resets the hooks.
        EXPECT_EQ(ModalHooks::pendingExpectations(), 0);
        ModalHooks::clear();
        // The application outlives the test, while a handler may capture locals of the test body
        // by reference.
        application().OnException = nullptr;
    }
    // Delivers the focus-out event directly, so the write on leaving a control runs without a
    // shown window or real focus. sendEvent() is synchronous: the field or the error can be
    // checked as soon as this returns.
    static void leave(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(w, &out);
    }
    // Must exceed DataSetTableModel::fetchBlock, or the check for fetching on demand fails. The
    // expected text "1000" of the last record depends on it too.
    int rows = 1000;
    db::ClientDataSet ds;
    // Declared after ds and so destroyed before it: the source never outlives its dataset.
    DataSource src;
};

// Fields hidden after the grid built its columns (an AfterOpen handler, a
// later change) leave the grid once the events are processed, and the first
// move of the cursor; persistent columns keep their own order.
TEST_F(DbControls, GridColumnsFollowFieldVisibilityAndPersistentColumnsTheirOrder) {
    DBGrid grid;
    grid.setDataSource(&src);
    DataSetTableModel& m = *grid.tableModel();
    ASSERT_EQ(m.columnCount(), 3);
    ds.fieldByName(QStringLiteral("IND_ACTI")).setVisible(false);
    ds.next();
    EXPECT_EQ(m.columnCount(), 2);
    ds.fieldByName(QStringLiteral("COD_TERC")).setVisible(false);
    ds.edit();  // a state change: checked when the events run
    QCoreApplication::processEvents();
    ASSERT_EQ(m.columnCount(), 1);
    EXPECT_EQ(m.field(0)->fieldName(), QStringLiteral("NOM_TERC"));
    ds.cancel();
    // Persistent columns are picked by name: IND_ACTI comes back although its field is hidden, and
    // stands before NOM_TERC although it was defined after it.
    grid.setColumns({QStringLiteral("IND_ACTI"), QStringLiteral("NOM_TERC")});
    ASSERT_EQ(m.columnCount(), 2);
    EXPECT_EQ(m.field(0)->fieldName(), QStringLiteral("IND_ACTI"));
    EXPECT_EQ(m.field(1)->fieldName(), QStringLiteral("NOM_TERC"));
    // With three visible fields, a grid that followed Visible would go back to three columns at
    // the next move.
    for (auto& f : ds.fields()) f->setVisible(true);
    ds.next();
    EXPECT_EQ(m.columnCount(), 2) << "persistent columns do not follow Visible";
}

TEST_F(DbControls, GridModelFollowsTheDataSetBothWays) {
    DBGrid grid;
    grid.setDataSource(&src);
    DataSetTableModel& m = *grid.tableModel();
    ASSERT_EQ(m.columnCount(), 3);
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Tercero"));
    grid.setTitulos({QString(), QStringLiteral("Acreedor")});
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Acreedor"));
    // Fetched on demand, not all at once.
    EXPECT_EQ(m.rowCount(), DataSetTableModel::fetchBlock);
    EXPECT_EQ(m.data(m.index(9, 1)).toString(), QStringLiteral("Tercero 10"));
    EXPECT_EQ(ds.recNo(), 1);  // reading rows leaves the cursor alone

    // Cursor -> grid: the last record is fetched and current.
    ds.last();
    // Model rows count from 0 and recNo() from 1, so record 1000 is row 999.
    EXPECT_EQ(grid.currentIndex().row(), rows - 1);
    EXPECT_EQ(m.data(m.index(rows - 1, 0)).toString(), QStringLiteral("1000"));
    // Grid -> cursor.
    grid.setCurrentIndex(m.index(4, 0));
    EXPECT_EQ(ds.recNo(), 5);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("COD_TERC")).asInteger(), 5);

    // Insert shows a pending row at the cursor; cancel takes it away.
    ds.insert();
    // The cursor is on record 5, so the pending row takes row 4 and pushes "Tercero 5" down to row
    // 5.
    EXPECT_EQ(m.data(m.index(4, 1)).toString(), QString());
    EXPECT_EQ(m.data(m.index(5, 1)).toString(), QStringLiteral("Tercero 5"));
    ds.cancel();
    EXPECT_EQ(m.data(m.index(4, 1)).toString(), QStringLiteral("Tercero 5"));

    // Delete: the row goes and the next one takes its place.
    ds.deleteRecord();
    EXPECT_EQ(m.data(m.index(4, 1)).toString(), QStringLiteral("Tercero 6"));
    EXPECT_EQ(grid.currentIndex().row(), ds.recNo() - 1);

    // Editing a cell writes the field.
    EXPECT_TRUE(m.setData(m.index(2, 1), QStringLiteral("Fondo X")));
    ds.post();
    EXPECT_EQ(ds.recNo(), 3);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_TERC")).asString(), QStringLiteral("Fondo X"));
    EXPECT_EQ(m.data(m.index(2, 1)).toString(), QStringLiteral("Fondo X"));
}

TEST_F(DbControls, GridStaysCheapForManyRows) {
    ds.emptyDataSet();
    // Keeps attached controls from reacting to each of the 100000 appends.
    ds.disableControls();
    for (int i = 1; i <= 100000; ++i) ds.appendRecord({std::int32_t(i), QStringLiteral("T"), QStringLiteral("S")});
    ds.enableControls();
    ds.first();
    DBGrid grid;
    grid.setDataSource(&src);
    // The bound depends on the block size alone, not on the number of records.
    EXPECT_LE(grid.tableModel()->rowCount(), 2 * DataSetTableModel::fetchBlock);
    ds.last();
    EXPECT_EQ(grid.currentIndex().row(), 99999);
}

TEST_F(DbControls, CheckBoxReadsAndWritesSN) {
    DBCheckBox chk;
    chk.setDataSource(&src);
    chk.setDataField(QStringLiteral("IND_ACTI"));
    EXPECT_TRUE(chk.isChecked());  // row 1 holds "S"
    ds.next();
    EXPECT_FALSE(chk.isChecked());  // row 2 holds "N"
    // The click itself puts the dataset into Edit; the test never calls edit(). Later clicks go on
    // in the same edit until post().
    chk.click();
    EXPECT_EQ(ds.state(), db::DataSetState::Edit);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("IND_ACTI")).asString(), QStringLiteral("S"));
    chk.click();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("IND_ACTI")).asString(), QStringLiteral("N"));
    ds.post();
}

TEST_F(DbControls, EditWritesTheFieldAndValidationErrorsGoThroughTheGuard) {
    DBEdit edit;
    edit.setDataSource(&src);
    edit.setDataField(QStringLiteral("NOM_TERC"));
    EXPECT_EQ(edit.text(), QStringLiteral("Tercero 1"));
    ds.fieldByName(QStringLiteral("NOM_TERC")).OnValidate = [](db::Field& f) {
        if (f.newValue().toString().isEmpty() || f.newValue().toString().startsWith(QLatin1Char('#')))
            throw rtl::EDatabaseError(QStringLiteral("Nombre inválido!!"));
    };
    QStringList errors;
    // An exception_ptr can only be inspected by rethrowing it, so the handler collects the
    // messages that way.
    application().OnException = [&](QObject*, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const rtl::Exception& x) {
            errors << x.message();
        }
    };
    // setText() does not emit textEdited, so the signal is sent by hand to make the change count
    // as typing.
    edit.setText(QStringLiteral("Fondo Nacional"));
    emit edit.textEdited(edit.text());
    leave(&edit);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_TERC")).asString(), QStringLiteral("Fondo Nacional"));

    edit.setText(QStringLiteral("#malo"));
    emit edit.textEdited(edit.text());
    leave(&edit);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Nombre inválido!!")});
    EXPECT_EQ(ds.fieldByName(QStringLiteral("NOM_TERC")).asString(), QStringLiteral("Fondo Nacional"));
    EXPECT_EQ(edit.text(), QStringLiteral("#malo"));  // what the user typed is kept
    // Through the data source (a post) the error reaches the caller.
    EXPECT_THROW(src.updateRecord(), rtl::EDatabaseError);
    // Cancel drops the whole edit, including the accepted "Fondo Nacional", and so the text
    // returns to the stored "Tercero 1".
    ds.cancel();
    EXPECT_EQ(edit.text(), QStringLiteral("Tercero 1"));
}

TEST_F(DbControls, RadioGroupStoresValuesByPosition) {
    DBRadioGroup rg;
    rg.setItems({"Activo", "Inactivo"});
    // Paired with the items by position: "Activo" stores "S" and "Inactivo" stores "N".
    rg.setValues({"S", "N"});
    rg.setDataSource(&src);
    rg.setDataField(QStringLiteral("IND_ACTI"));
    EXPECT_EQ(rg.itemIndex(), 0);
    rg.button(1)->click();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("IND_ACTI")).asString(), QStringLiteral("N"));
    ds.cancel();
    EXPECT_EQ(rg.itemIndex(), 0);
}

TEST_F(DbControls, LookupComboListsAndWritesTheKey) {
    db::ClientDataSet list;
    list.fieldDefs().add(QStringLiteral("COD"), db::FieldType::String, 1);
    list.fieldDefs().add(QStringLiteral("NOM"), db::FieldType::String, 20);
    list.createDataSet();
    list.appendRecord({QStringLiteral("S"), QStringLiteral("Sí")});
    list.appendRecord({QStringLiteral("N"), QStringLiteral("No")});
    DataSource listSrc;
    listSrc.setDataSet(&list);
    DBLookupComboBox cb;
    cb.setListSource(&listSrc);
    cb.setKeyField(QStringLiteral("COD"));
    cb.setListField(QStringLiteral("NOM"));
    cb.setDataSource(&src);
    cb.setDataField(QStringLiteral("IND_ACTI"));
    ASSERT_EQ(cb.count(), 2);
    EXPECT_EQ(cb.currentText(), QStringLiteral("Sí"));
    // Stands for the user choosing row 1. The key "N" must reach the field, not the displayed
    // "No".
    emit cb.activated(1);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("IND_ACTI")).asString(), QStringLiteral("N"));
    ds.post();
}

TEST_F(DbControls, NavigatorMovesAndConfirmsDelete) {
    DBNavigator nav;
    nav.setDataSource(&src);
    EXPECT_FALSE(nav.button(nbPrior)->isEnabled());
    EXPECT_EQ(nav.hints().value(0), QStringLiteral("Primer Registro"));
    std::vector<NavigateBtn> clicks;
    nav.OnClick = [&](QObject*, NavigateBtn b) { clicks.push_back(b); };
    nav.button(nbLast)->click();
    EXPECT_EQ(ds.recNo(), rows);
    nav.button(nbFirst)->click();
    EXPECT_EQ(ds.recNo(), 1);
    // The answer must be queued before the press, because the question opens inside BtnClick().
    // Cancel keeps the 1000 records; Ok below leaves 999.
    ModalHooks::expect(QStringLiteral("¿Borrar registro?"), mrCancel);
    nav.BtnClick(nbDelete);
    EXPECT_EQ(ds.recordCount(), rows);
    ModalHooks::expect(QStringLiteral("¿Borrar registro?"), mrOk);
    nav.BtnClick(nbDelete);
    EXPECT_EQ(ds.recordCount(), rows - 1);
    // OnClick follows every press, also one whose delete was refused.
    EXPECT_EQ((std::vector<NavigateBtn>{nbLast, nbFirst, nbDelete, nbDelete}), clicks);
    nav.setVisibleButtons(navBit(nbFirst) | navBit(nbLast));
    // The navigator is never shown, so isVisible() would be false for any button; isHidden() tells
    // the excluded ones apart.
    EXPECT_TRUE(nav.button(nbEdit)->isHidden());
}

}  // namespace
