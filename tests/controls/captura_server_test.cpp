// The list of values against a real application server: open, search,
// accept, cancel and double click, answered through the modal hooks.
#include "controls/captura.h"
#include "controls/kpfield.h"
#include "lookup_fixture.h"
#include "platform/vcl/modal.h"

#include <QApplication>
#include <QMouseEvent>

#include <memory>

using namespace controls;

namespace {

class ListOfValues : public controlstest::ThirdPartyList {
protected:
    void SetUp() override {
        ThirdPartyList::SetUp();
        // The lower case and the trailing space are deliberate: the name must still find COD_TERC.
        // The "antes" entry shows later whether Valores was replaced or left alone.
        kpf_.Variables() << QStringLiteral("cod_terc ") << QStringLiteral("NOM_TERC");
        kpf_.Valores() << QStringLiteral("antes");
    }
    // The event goes to the viewport because a scroll area's mouse events arrive there. sendEvent
    // delivers it before returning, so a caller can check the outcome on its next line.
    static void doubleClick(TCaptura* c) {
        QWidget* vp = c->DBGrid1->viewport();
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), vp->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
};

TEST_F(ListOfValues, SearchByValueThenAcceptHandsBackTheRow) {
    // The handler is registered before CapturarValores because that call does not return until the
    // window has been answered.
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) {
        auto* c = static_cast<TCaptura*>(w);
        EXPECT_EQ(c->windowTitle(), QStringLiteral(" Lista de Valores "));
        EXPECT_EQ(c->CdsTmp->recordCount(), 5);
        EXPECT_EQ(c->CmbCampos->itemText(1), QStringLiteral("Nombre"));
        EXPECT_EQ(c->CdsTmp->fieldByName(QStringLiteral("NOM_TERC")).displayLabel(), QStringLiteral("Nombre"));
        c->CmbCampos->setItemIndex(1);
        // Lower-case "prot" must reach PROTECCION, so the search ignores case and accepts the
        // start of a value.
        c->edtValor->setText(QStringLiteral("prot"));
        c->SpeedButton1->click();
        EXPECT_EQ(c->CdsTmp->fieldByName(QStringLiteral("NOM_TERC")).asString(), QStringLiteral("PROTECCION"));
        c->BitBtnAceptar->click();
    });
    ASSERT_TRUE(CapturarValores(kpf_));
    // The values come in the order of Variables, and the earlier "antes" is gone.
    EXPECT_EQ(kpf_.Valores(), (QStringList{QStringLiteral("900300400"), QStringLiteral("PROTECCION")}));
    // The dataset is closed by now, so Valores must hold its own copies of the texts.
    EXPECT_FALSE(TCaptura::instance()->CdsTmp->active());
}

TEST_F(ListOfValues, CancelLeavesValoresAsTheyWere) {
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) { static_cast<TCaptura*>(w)->BitBtn2->click(); });
    EXPECT_FALSE(CapturarValores(kpf_));
    EXPECT_EQ(kpf_.Valores(), QStringList{QStringLiteral("antes")});
}

TEST_F(ListOfValues, LettersInANumericSearchAreUndone) {
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) {
        auto* c = static_cast<TCaptura*>(w);
        c->CmbCampos->setItemIndex(0);
        c->edtBusqueda->setFocus();
        // setText produces no key press, so the handler is called by hand before it, in the order
        // real typing would follow. The handler needs a QChar it can modify, and the dereferenced
        // pointer supplies one that lives until the call ends.
        c->edtBusqueda->OnKeyPress(c->edtBusqueda, *std::make_unique<QChar>(u'9'));
        c->edtBusqueda->setText(QStringLiteral("9"));
        EXPECT_EQ(c->CdsTmp->fieldByName(QStringLiteral("COD_TERC")).asString(), QStringLiteral("900300400"));
        QChar k(u'x');
        c->edtBusqueda->OnKeyPress(c->edtBusqueda, k);
        // With COD_TERC as the search field, the "x" is taken back and the box returns to "9", the
        // last text that was accepted.
        c->edtBusqueda->setText(QStringLiteral("9x"));
        EXPECT_EQ(c->edtBusqueda->text(), QStringLiteral("9"));
        c->BitBtn2->click();
    });
    EXPECT_FALSE(CapturarValores(kpf_));
}

TEST_F(ListOfValues, DoubleClickOnARowAcceptsIt) {
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) {
        auto* c = static_cast<TCaptura*>(w);
        // This makes 700000000 the current record, the value expected back below.
        c->CdsTmp->first();
        doubleClick(c);
    });
    ASSERT_TRUE(CapturarValores(kpf_));
    EXPECT_EQ(kpf_.Valores().value(0), QStringLiteral("700000000"));
}

TEST_F(ListOfValues, DoubleClickOnAnEmptyGridDoesNothing) {
    // Company 99 has no rows here, so the window opens on an empty list.
    kpf_.SQL().last() = QStringLiteral("WHERE COD_EMPR = 99");
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) {
        auto* c = static_cast<TCaptura*>(w);
        EXPECT_TRUE(c->CdsTmp->isEmpty());
        EXPECT_FALSE(c->BitBtnAceptar->isEnabled());
        // No button is pressed after this, so a false result below means the double click alone
        // did not accept anything.
        doubleClick(c);
        EXPECT_FALSE(c->acceptedByDoubleClick());
    });
    EXPECT_FALSE(CapturarValores(kpf_));
    EXPECT_EQ(kpf_.Valores(), QStringList{QStringLiteral("antes")});
}

// Neither mistake stops the lookup: the messages are answered, the window still opens and the
// result is still true.
TEST_F(ListOfValues, WrongTitleCountIsReportedAndBlankVariableStopsCollecting) {
    kpf_.setTitulos({QStringLiteral("Solo uno")});
    kpf_.setVariables({QStringLiteral("COD_TERC"), QStringLiteral(" "), QStringLiteral("NOM_TERC")});
    // The same message is expected twice, so it is registered twice.
    vcl::ModalHooks::expect(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"), vcl::mrOk);
    vcl::ModalHooks::expect(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"), vcl::mrOk);
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) { static_cast<TCaptura*>(w)->BitBtnAceptar->click(); });
    vcl::ModalHooks::expect(QStringLiteral("[Error en VARIABLES][Linea (2) vacia ]"), vcl::mrOk);
    ASSERT_TRUE(CapturarValores(kpf_));
    EXPECT_EQ(kpf_.Valores(), QStringList{QStringLiteral("700000000")});
}

}  // namespace
