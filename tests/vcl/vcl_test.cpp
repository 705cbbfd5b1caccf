/*
 * Tests the widget layer: properties by name, colours, component ownership, guarded event
 * handlers, scripted modal windows, and application and cursor state. Application, Screen and
 * ModalHooks hold state shared by the tests, so the fixture resets part of it around each one, and
 * a test that installs other callbacks removes them itself. A modal test first queues an
 * expectation, then opens the window, which the hook answers with a result or by running a
 * function on it, and finally reads the recorded windows. Errors thrown in handlers pass through a
 * guard to OnException or, without one, to an error box.
 */
#include "platform/rtl/exceptions.h"
#include "platform/vcl/vcl.h"
#include "qt_app.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

using namespace vcl;

namespace {

class Vcl : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ModalHooks::clear();
        ModalHooks::setStrict(true);
        ModalHooks::setOnUnexpected([](const ModalWindowInfo& i) {
            ADD_FAILURE() << "unexpected modal window: " << i.kind.toStdString() << " " << i.text.toStdString();
        });
        application().OnException = nullptr;
        // The terminated flag stays set in the shared application once Terminate() has run, so it
        // would leak from one test into the next.
        application().resetTerminated();
    }
    void TearDown() override {
        // Fails a test that queued an answer for a window which never opened.
        EXPECT_EQ(ModalHooks::pendingExpectations(), 0);
        ModalHooks::clear();
        application().OnException = nullptr;
    }
};

// --- published properties by name

struct PropCase {
    const char* name;
    // Creates the object under the given parent, or without one for the Form and DataModule cases,
    // which ignore the argument.
    std::function<QObject*(QWidget* parent)> make;
    const char* prop;
    // Written and then compared with what is read back. Colours and modal results are cast to int
    // so that the variant holds a plain number.
    QVariant value;
};

TEST_F(Vcl, PublishedPropertiesRoundTripByName) {
    // Parent of the widgets made below, which are freed together with it.
    Form form;
    const std::vector<PropCase> cases = {
        {"Label.Caption", [](QWidget* p) { return new Label(p); }, "Caption", QStringLiteral("Empresa")},
        {"Edit.Text", [](QWidget* p) { return new Edit(p); }, "Text", QStringLiteral("12")},
        {"Edit.Hint", [](QWidget* p) { return new Edit(p); }, "Hint", QStringLiteral("Código")},
        {"Button.Caption", [](QWidget* p) { return new Button(p); }, "Caption", QStringLiteral("&Generar")},
        {"BitBtn.ModalResult", [](QWidget* p) { return new BitBtn(p); }, "ModalResult", int(mrOk)},
        {"SpeedButton.Caption", [](QWidget* p) { return new SpeedButton(p); }, "Caption", QStringLiteral("...")},
        {"CheckBox.Checked", [](QWidget* p) { return new CheckBox(p); }, "Checked", true},
        {"RadioGroup.Caption", [](QWidget* p) { return new RadioGroup(p); }, "Caption", QStringLiteral("Reporte")},
        {"ComboBox.Items", [](QWidget* p) { return new ComboBox(p); }, "Items", QStringList{"A", "B"}},
        {"Panel.Caption", [](QWidget* p) { return new Panel(p); }, "Caption", QStringLiteral("Motor")},
        {"Panel.Color", [](QWidget* p) { return new Panel(p); }, "Color", int(clInfoBk)},
        {"GroupBox.Caption", [](QWidget* p) { return new GroupBox(p); }, "Caption", QStringLiteral("Firmas")},
        {"TabSheet.Caption", [](QWidget* p) { return new TabSheet(p); }, "Caption", QStringLiteral("General")},
        {"Memo.Lines", [](QWidget* p) { return new Memo(p); }, "Lines", QStringList{"uno", "dos"}},
        {"ListView.Columns", [](QWidget* p) { return new ListView(p); }, "Columns", QStringList{"Código", "Nombre"}},
        {"StringGrid.Titulos", [](QWidget* p) { return new StringGrid(p); }, "Titulos", QStringList{"Campo", "Valor"}},
        {"Image.Tag", [](QWidget* p) { return new Image(p); }, "Tag", 7},
        {"MonthCalendar.Date", [](QWidget* p) { return new MonthCalendar(p); }, "Date", 45292.0},
        {"Label.Enabled", [](QWidget* p) { return new Label(p); }, "Enabled", false},
        {"Label.Visible", [](QWidget* p) { return new Label(p); }, "Visible", false},
        {"Form.Caption", [](QWidget*) { return new Form; }, "Caption", QStringLiteral("Orvane")},
        {"Form.Tag", [](QWidget*) { return new Form; }, "Tag", 3},
        {"DataModule.Tag", [](QWidget*) { return new DataModule; }, "Tag", 4},
        {"MenuItem.Tag", [](QWidget* p) { return new MenuItem(p); }, "Tag", 5},
        {"MainMenu.Tag", [](QWidget* p) { return new MainMenu(p); }, "Tag", 6},
        {"PopupMenu.Tag", [](QWidget* p) { return new PopupMenu(p); }, "Tag", 8},
        {"Timer.Tag", [](QWidget* p) { return new Timer(p); }, "Tag", 9},
        {"Button.NumGlyphs", [](QWidget* p) { return new Button(p); }, "NumGlyphs", 2},
        {"SpeedButton.NumGlyphs", [](QWidget* p) { return new SpeedButton(p); }, "NumGlyphs", 2},
        {"CheckBox.Caption", [](QWidget* p) { return new CheckBox(p); }, "Caption", QStringLiteral("Retroactivo")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share a class or a property, so SCOPED_TRACE above names the failing one.
        QObject* o = c.make(&form);
        // Published by the class itself, not a dynamic property of the object.
        EXPECT_GE(o->metaObject()->indexOfProperty(c.prop), 0);
        ASSERT_TRUE(setProp(o, c.prop, c.value));
        EXPECT_EQ(getProp(o, c.prop), c.value);
        // Objects without a parent, such as the Form and DataModule cases, have no other owner.
        if (!o->parent()) delete o;
    }
}

TEST_F(Vcl, PlainQtObjectsAnswerTheRuntimeNamesAndUnknownNamesAreRefused) {
    QLineEdit plain;
    EXPECT_TRUE(setProp(&plain, "Caption", QStringLiteral("x")));
    EXPECT_EQ(plain.text(), QStringLiteral("x"));
    EXPECT_TRUE(setProp(&plain, "Hint", QStringLiteral("h")));
    EXPECT_EQ(plain.toolTip(), QStringLiteral("h"));
    // QLineEdit declares no Tag, so the number has to be kept on a plain Qt object as well.
    setTag(&plain, 5);
    EXPECT_EQ(tag(&plain), 5);
    // QObject::setProperty() would create a dynamic property for an unknown name; setProp() must
    // refuse and leave nothing behind, which the invalid variant below confirms.
    EXPECT_FALSE(setProp(&plain, "NoSuchProperty", 1));
    EXPECT_FALSE(getProp(&plain, "NoSuchProperty").isValid());
}

TEST_F(Vcl, ItemsKeepItemIndexWhileInRange) {
    ComboBox cb;
    cb.setItems({"a", "b", "c"});
    cb.setItemIndex(2);
    // Index 2 is still valid in a list of four, so it stays, although the item there changes from
    // "c" to "z".
    setProp(&cb, "Items", QStringList{"x", "y", "z", "w"});
    EXPECT_EQ(getProp(&cb, "ItemIndex").toInt(), 2);
    // With one item left, index 2 is out of range and the selection is dropped to -1 rather than
    // moved to the nearest item.
    setProp(&cb, "Items", QStringList{"x"});
    EXPECT_EQ(cb.currentIndex(), -1);

    RadioGroup rg;
    rg.setItems({"Detallado", "Resumido", "Por Tercero"});
    rg.setItemIndex(1);
    // The checked button has to agree with the kept index after the items are replaced, so both
    // are tested.
    setProp(&rg, "Items", QStringList{"Uno", "Dos"});
    EXPECT_EQ(getProp(&rg, "ItemIndex").toInt(), 1);
    EXPECT_TRUE(rg.button(1)->isChecked());
    setProp(&rg, "Items", QStringList{"Uno"});
    EXPECT_EQ(rg.itemIndex(), -1);
}

TEST_F(Vcl, ColoursConvertInBgrOrderAndToText) {
    EXPECT_EQ(toQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(toQColor(clBlue), QColor(0, 0, 255));
    // Red is the lowest byte: 0x0006FFFF reads as red FF, green FF, blue 06.
    EXPECT_EQ(toQColor(0x0006FFFF), QColor(0xFF, 0xFF, 0x06));
    // The reverse direction: red 0x12 goes to the lowest byte and blue 0x56 to the highest of the
    // three, giving 0x563412.
    EXPECT_EQ(fromQColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    EXPECT_EQ(toQColor(clInfoBk), QColor(0xFF, 0xFF, 0xE1));
    EXPECT_EQ(colorToString(clWhite), QStringLiteral("clWhite"));
    // A colour without a name is written as "$" and eight hex digits, leading zeros included, and
    // stringToColor() reads that form back.
    EXPECT_EQ(colorToString(0x0006FFFF), QStringLiteral("$0006FFFF"));
    EXPECT_EQ(stringToColor(QStringLiteral("$0006FFFF")), 0x0006FFFF);
    // Names are matched without regard to case; a text that is neither a known name nor a number
    // throws.
    EXPECT_EQ(stringToColor(QStringLiteral("clinfobk")), clInfoBk);
    EXPECT_THROW(stringToColor(QStringLiteral("azul")), rtl::EConvertError);
}

// --- owner

TEST_F(Vcl, ComponentsInCreationOrderAndFoundByName) {
    Form form;
    auto* panel = new Panel(&form, QStringLiteral("PnlOkCancel"));
    // A child of the panel, not of the form, yet the form lists it: components() also covers
    // nested objects.
    auto* edit = new Edit(panel, QStringLiteral("EdtTitulo"));
    auto* label = new Label(&form, QStringLiteral("LblTitulo"));
    auto* timer = new Timer(&form, QStringLiteral("Timer1"));
    std::vector<QObject*> expected{panel, edit, label, timer};
    EXPECT_EQ(form.components(), expected);
    EXPECT_EQ(form.componentCount(), 4);
    // The lookup ignores case and finds the edit inside the panel.
    EXPECT_EQ(form.findComponent(QStringLiteral("edttitulo")), edit);
    EXPECT_EQ(form.findComponent(QStringLiteral("Nada")), nullptr);
    // Deleting a component takes it off the form's list without a separate call, so four become
    // three.
    delete label;
    EXPECT_EQ(form.componentCount(), 3);
    EXPECT_EQ(form.componentsOf<Edit>().size(), 1u);
}

// --- guard

TEST_F(Vcl, GuardHandsErrorsToOnExceptionAndSwallowsAbort) {
    std::vector<QString> seen;
    QObject* seenSender = nullptr;
    // Captures locals by reference; teardown removes the handler before another test can call it.
    application().OnException = [&](QObject* sender, std::exception_ptr e) {
        seenSender = sender;
        try {
            // The prefix added below records which catch clause took the error, so the test can
            // tell that the original type survived the trip through exception_ptr.
            std::rethrow_exception(e);
        } catch (const rtl::Exception& x) {
            seen.push_back(QStringLiteral("rtl:") + x.message());
        } catch (const std::exception& x) {
            seen.push_back(QStringLiteral("std:") + QString::fromUtf8(x.what()));
        }
    };
    Button b(nullptr, QStringLiteral("BitBtnPrelimin"));
    // The error must not leave click(): the guard around OnClick catches it and hands it to the
    // handler above.
    b.OnClick = [](QObject*) { throw rtl::EDatabaseError(QStringLiteral("Falta el periodo!!")); };
    b.click();
    guard([] { throw std::runtime_error("boom"); });
    guard([] { throw rtl::EAbort(QStringLiteral("quiet")); });
    // Three errors were thrown but two arrive, since EAbort ends the action silently.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], QStringLiteral("rtl:Falta el periodo!!"));
    EXPECT_EQ(seen[1], QStringLiteral("std:boom"));
    EXPECT_EQ(seenSender, nullptr);  // the last one had no sender
}

TEST_F(Vcl, WithoutOnExceptionTheErrorIsShownInAnErrorBox) {
    // SetUp cleared OnException, so the error goes to a message box. Its answer has to be queued
    // first, or strict mode reports the box as unexpected.
    ModalHooks::expect(QStringLiteral("Tipo de Usuario Invalido"), mrOk);
    QObject sender;
    int calls = 0;
    // The slot runs inside setObjectName(). The guarded connection stops the error there, and the
    // call returns normally.
    connectGuarded(&sender, &QObject::objectNameChanged, [&](const QString&) {
        ++calls;
        throw rtl::Exception(QStringLiteral("Tipo de Usuario Invalido"));
    });
    sender.setObjectName(QStringLiteral("x"));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(ModalHooks::shown().size(), 1u);
    EXPECT_EQ(ModalHooks::shown()[0].caption, QStringLiteral("Error"));
}

// --- modal hooks

TEST_F(Vcl, MessageDlgIsAnsweredAndRecorded) {
    // A part of the message is enough to match: the box opened below has a much longer text.
    ModalHooks::expect(QStringLiteral("Desea Guardar"), mrYes);
    // Instead of a fixed result, this function works the real box, so the answer comes from the
    // button that it clicks.
    ModalHooks::expect(QString(), [](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A fatal assertion leaves only this lambda, not the test, but that is enough to keep a
        // null box from being used.
        ASSERT_NE(box, nullptr);
        box->findChild<QAbstractButton*>(QStringLiteral("No"))->click();
    });
    EXPECT_EQ(MessageDlg(QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"), mtConfirmation, mbYesNo), mrYes);
    EXPECT_EQ(MessageDlg(QStringLiteral("Otra"), mtConfirmation, mbYesNo), mrNo);
    EXPECT_EQ(ModalHooks::shownTexts(),
              (QStringList{QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla"), QStringLiteral("Otra")}));
    // The caption was not passed in; it follows from mtConfirmation.
    EXPECT_EQ(ModalHooks::shown()[0].caption, QStringLiteral("Confirmación"));
}

TEST_F(Vcl, MessageBoxAnswersWindowsIds) {
    // "MessageBox" occurs in neither the text nor the caption used below, so an expectation can
    // also name the kind of window. The two are used up in order: Yes, then No.
    ModalHooks::expect(QStringLiteral("MessageBox"), mrYes);
    ModalHooks::expect(QStringLiteral("MessageBox"), mrNo);
    EXPECT_EQ(application().MessageBox(QStringLiteral("¿Continuar?"), QStringLiteral("Orvane"), MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(application().MessageBox(QStringLiteral("¿Continuar?"), QStringLiteral("Orvane"), MB_YESNO), IDNO);
    EXPECT_EQ(ModalHooks::shown()[0].caption, QStringLiteral("Orvane"));
}

TEST_F(Vcl, ShowModalFormRunsTheHookAndItsEvents) {
    Form form;
    // The expectation below finds the form by this object name.
    form.setObjectName(QStringLiteral("FrmAcerca"));
    auto* ok = new Button(&form, QStringLiteral("BtnOk"));
    // Clicking a button that carries a modal result closes the form, and ShowModal() returns that
    // result.
    ok->setModalResult(mrOk);
    int shows = 0, closes = 0, modalBegins = 0, modalEnds = 0;
    form.OnShow = [&] { ++shows; };
    form.OnClose = [&](CloseAction&) { ++closes; };
    application().OnModalBegin = [&] { ++modalBegins; };
    application().OnModalEnd = [&] { ++modalEnds; };
    // Runs while the form is open, so the click takes the same path as a user's: the result is
    // set, OnClose fires and the modal loop ends.
    ModalHooks::expect(QStringLiteral("FrmAcerca"), [](QWidget* w) {
        static_cast<Form*>(w)->findChild<Button*>(QStringLiteral("BtnOk"))->click();
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    // Closing hides the form but does not destroy it, so it can still be examined here.
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(modalBegins, 1);
    EXPECT_EQ(modalEnds, 1);
    // Teardown clears OnException only. These two capture counters of this function and would
    // dangle in the shared application.
    application().OnModalBegin = nullptr;
    application().OnModalEnd = nullptr;
}

TEST_F(Vcl, CommonDialogsTakeTheAnswersValues) {
    ModalHooks::expect(QStringLiteral("SaveDialog"), ModalAnswer{mrOk, QStringLiteral("/tmp/salida"), {}});
    SaveDialog save;
    save.setDefaultExt(QStringLiteral("txt"));
    // The pattern comes before the description here, while the Qt filter puts the description
    // first: "*.txt|Texto" becomes "Texto (*.txt)".
    save.setFilter(QStringLiteral("*.txt|Texto"));
    EXPECT_EQ(save.nameFilters(), QStringList{QStringLiteral("Texto (*.txt)")});
    ASSERT_TRUE(save.Execute());
    // The answer had no extension, so the default one is appended: "/tmp/salida" becomes
    // "/tmp/salida.txt".
    EXPECT_EQ(save.fileName(), QStringLiteral("/tmp/salida.txt"));

    ModalHooks::expect(QStringLiteral("ColorDialog"), ModalAnswer{mrOk, {}, QColor(0, 0, 255)});
    ColorDialog color;
    ASSERT_TRUE(color.Execute());
    // The chosen QColor comes back as a BGR number, so pure blue equals clBlue.
    EXPECT_EQ(color.color(), clBlue);

    ModalHooks::expect(QStringLiteral("InputQuery"), mrCancel);
    QString value = QStringLiteral("keep");
    // A cancelled query returns false and must leave the caller's string as it was.
    EXPECT_FALSE(InputQuery(QStringLiteral("Orvane"), QStringLiteral("Nombre"), value));
    EXPECT_EQ(value, QStringLiteral("keep"));
}

TEST_F(Vcl, UnexpectedModalWindowIsReportedAndNeverBlocks) {
    std::vector<QString> problems;
    // Replaces the fixture's callback, which would fail this test for the very window it opens on
    // purpose.
    ModalHooks::setOnUnexpected([&](const ModalWindowInfo& i) { problems.push_back(i.text); });
    // Nothing is queued, so the call returns mrCancel at once, even though the box offers only an
    // OK button.
    EXPECT_EQ(MessageDlg(QStringLiteral("sin respuesta"), mtWarning, mbOK), mrCancel);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], QStringLiteral("sin respuesta"));
    EXPECT_EQ(ModalHooks::unexpected().size(), 1u);
}

// --- application

TEST_F(Vcl, TerminateSetsTheFlagAndSignals) {
    int requests = 0;
    // The connection is kept so that it can be cut at the end; the application lives on, while the
    // counter captured by reference does not.
    auto c = QObject::connect(&application(), &Application::terminateRequested, [&] { ++requests; });
    EXPECT_FALSE(application().terminated());
    application().Terminate();
    EXPECT_TRUE(application().terminated());
    EXPECT_EQ(requests, 1);
    QObject::disconnect(c);
}

TEST_F(Vcl, HintEventAndFormsOfTheApplication) {
    QString seen;
    application().OnHint = [&] { seen = application().hint(); };
    application().setHint(QStringLiteral("Selección y ordenamientos"));
    EXPECT_EQ(seen, QStringLiteral("Selección y ordenamientos"));
    // Not covered by teardown, and the lambda refers to the local string.
    application().OnHint = nullptr;
    // Other forms may be registered in the shared application, so the test compares with this
    // count instead of a fixed number.
    const auto before = application().forms().size();
    {
        Form f;
        DataModule d;
        // One more, not two: the data module is kept in a list of its own. Leaving the block
        // destroys both objects and removes the form again.
        EXPECT_EQ(application().forms().size(), before + 1);
        EXPECT_EQ(application().dataModules().back(), &d);
    }
    EXPECT_EQ(application().forms().size(), before);
}

TEST_F(Vcl, CursorGuardRestoresThePreviousCursor) {
    // Gives the guard a known cursor to return to, whatever ran before.
    Screen::setCursor(crDefault);
    {
        CursorGuard g(crHourGlass);
        EXPECT_EQ(Screen::cursor(), crHourGlass);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(Screen::cursor(), crDefault);
    // Restoring the default must also remove Qt's override cursor; a leftover one would hide the
    // cursors of individual widgets.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Vcl, FormConstraintsAndKeyPreview) {
    Form f;
    f.setMaxHeight(600 - 18);
    EXPECT_EQ(f.maximumHeight(), 582);
    // Zero means no limit, not a height of zero, so the maximum goes back to Qt's largest size.
    f.setMaxHeight(0);
    EXPECT_EQ(f.maximumHeight(), QWIDGETSIZE_MAX);
    auto* edit = new Edit(&f, QStringLiteral("Edt"));
    f.setKeyPreview(true);
    // With key preview the form sees the character before the focused control. Setting it to null
    // swallows the key; leaving it alone lets it through.
    f.OnKeyPress = [](QChar& k) {
        if (k == QLatin1Char('\t')) k = QChar();
    };
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Both events are sent to the edit, not to the form. The tab is swallowed on the way and the
    // "a" arrives, so the text ends as "a".
    QApplication::sendEvent(edit, &tab);
    QApplication::sendEvent(edit, &a);
    EXPECT_EQ(edit->text(), QStringLiteral("a"));
}

TEST_F(Vcl, GlyphsAreDrawn) {
    for (const char* n : {"KPFIELD", "NOTAS", "NOTASB", "Fecha", "QBE", "AYUDA", "dbn_first", "dbn_prior", "dbn_next",
                          "dbn_last", "dbn_insert", "dbn_delete", "dbn_edit", "dbn_post", "dbn_cancel", "dbn_refresh",
                          "dbn_PRIMERO", "dbn_CANCELAR CAMBIOS"}) {
        SCOPED_TRACE(n);
        const QPixmap p = glyph(QString::fromLatin1(n));
        // Fatal, because the image of a null pixmap has no pixels to read below.
        ASSERT_FALSE(p.isNull());
        const QImage img = p.toImage();
        // Counts pixels that are not fully transparent in the leftmost 16 columns, the width of
        // one glyph, so a wide picture cannot pass on its right half alone.
        int painted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < 16; ++x) painted += img.pixelColor(x, y).alpha() > 0;
        EXPECT_GT(painted, 8);
    }
    EXPECT_EQ(glyph(QStringLiteral("NOTAS")).width(), 32);  // two glyphs
    EXPECT_NE(glyph(QStringLiteral("NOTAS")).toImage(), glyph(QStringLiteral("NOTASB")).toImage());
    EXPECT_TRUE(glyph(QStringLiteral("nada")).isNull());

    // On a button, NumGlyphs 2 splits the picture: the left glyph is the icon,
    // the right one its disabled look; in either order of setting.
    const QPixmap two = glyph(QStringLiteral("NOTAS"));
    Button button;
    SpeedButton speed;
    // One button gets NumGlyphs before the picture and the other after it, so both orders of
    // setting are covered.
    button.setProperty("NumGlyphs", 2);
    button.setProperty("Glyph", two);
    speed.setProperty("Glyph", two);
    // Until NumGlyphs is set, the whole 32 pixel wide picture counts as a single icon; afterwards
    // the icon is 16 wide.
    EXPECT_EQ(speed.iconSize(), two.size());
    speed.setProperty("NumGlyphs", 2);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(&button), static_cast<QAbstractButton*>(&speed)}) {
        SCOPED_TRACE(b->metaObject()->className());
        EXPECT_EQ(b->iconSize(), QSize(two.width() / 2, two.height()));
        const QSize one(two.width() / 2, two.height());
        EXPECT_NE(b->icon().pixmap(one).toImage(), b->icon().pixmap(one, QIcon::Disabled).toImage());
    }
}

}  // namespace

#include "platform/db/reconciledialog.h"

namespace {

// Checks that messages from outside the widget layer, the reconcile dialog and the host box, reach
// the same modal hooks once installHooks() has run. The unnamed namespace is reopened here, and
// within one source file it is the same one, so the fixture is still in reach.
TEST_F(Vcl, InstalledHooksRouteTheReconcileDialogAndTheHostBox) {
    installHooks();
    db::ReconcileInfo info;
    info.dataSetName = QStringLiteral("CdsDulvar");
    info.message = QStringLiteral("Registro modificado por otro usuario");
    ModalHooks::expect(QStringLiteral("ReconcileDialog"), mrCancel);
    // Cancelling the dialog counts as Abort.
    EXPECT_EQ(db::runReconcileDialog(info), db::ReconcileAction::Abort);
    ModalHooks::expect(QStringLiteral("MessageBox"), mrOk);
    // The first argument becomes the caption and the second the text, as the checks below confirm.
    hostMessageHook()(QStringLiteral("CDulvar"), QStringLiteral("No se pudo cargar"));
    // The installed hooks are global, so they are removed before the test ends. The record of
    // shown windows survives this and can still be read.
    uninstallHooks();
    EXPECT_EQ(ModalHooks::shownTexts(),
              (QStringList{QStringLiteral("Registro modificado por otro usuario"), QStringLiteral("No se pudo cargar")}));
    EXPECT_EQ(ModalHooks::shown()[1].caption, QStringLiteral("CDulvar"));
}

}  // namespace
