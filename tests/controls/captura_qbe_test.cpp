// The load's wiring of the list of values and of the component layer's
// hooks: with the registrars of the plug-in linked in, a lookup whose Tag is
// not 0 opens the criteria dialog before the list, the list's query button is
// the real one, and the lower layers' dialogs and the entry points' error box
// go through the modal service. Against a real application server.
#include "controls/captura.h"
#include "controls/kpfield.h"
#include "host/plugin.h"
#include "platform/db/reconcile.h"
#include "platform/reports/output.h"
#include "platform/vcl/modal.h"
#include "qbe/ksdbqbe.h"
#include "lookup_fixture.h"
#include "suite_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTableWidget>

#include <memory>

using namespace controls;

namespace {

QString cell(QTableWidget* g, int row, int column) {
    const QTableWidgetItem* it = g->item(row, column);
    return it ? it->text() : QString();
}

int rowOf(QTableWidget* g, const QString& campo) {
    for (int r = 0; r < g->rowCount(); ++r)
        if (cell(g, r, 3).compare(campo, Qt::CaseInsensitive) == 0 || cell(g, r, 3).endsWith(u'.' + campo, Qt::CaseInsensitive))
            return r;
    return -1;
}

class ListWithQuery : public controlstest::ThirdPartyList {
protected:
    void SetUp() override {
        ThirdPartyList::SetUp();
        kpf_.Variables() << QStringLiteral("COD_TERC") << QStringLiteral("NOM_TERC");
    }
};

TEST_F(ListWithQuery, TheListsQueryButtonIsTheRealOne) {
    ASSERT_NE(qobject_cast<qbe::TKSDBQbe*>(TCaptura::instance()->KSDBQbe1->widget()), nullptr);
}

TEST_F(ListWithQuery, TagZeroOpensTheListWithoutTheDialog) {
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) {
        EXPECT_EQ(static_cast<TCaptura*>(w)->CdsTmp->recordCount(), 5);
        static_cast<TCaptura*>(w)->BitBtn2->click();
    });
    EXPECT_FALSE(CapturarValores(kpf_));
}

// The criteria are appended to the lookup's statement, so a lookup that asks
// for them first ends with its WHERE clause.
void criteriaFirst(TKPField& kpf) {
    kpf.setTagValue(1);
    kpf.SQL().clear();
    kpf.SQL() << QStringLiteral("SELECT COD_TERC, NOM_TERC FROM GN_TERCE") << QStringLiteral("WHERE COD_EMPR = 1");
}

TEST_F(ListWithQuery, TagNotZeroAsksTheCriteriaFirstAndListsWhatTheyFind) {
    criteriaFirst(kpf_);
    vcl::ModalHooks::expect(QStringLiteral("KQBE"), [](QWidget* w) {
        auto* g = w->findChild<QTableWidget*>(QStringLiteral("StringGrid1"));
        ASSERT_NE(g, nullptr);
        const int r = rowOf(g, QStringLiteral("NOM_TERC"));
        ASSERT_GE(r, 0);
        g->item(r, 1)->setText(QStringLiteral("PROTECCION"));
        w->findChild<QAbstractButton*>(QStringLiteral("SpdBttnAceptar"))->click();
    });
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) {
        auto* c = static_cast<TCaptura*>(w);
        ASSERT_EQ(c->CdsTmp->recordCount(), 1) << c->CdsTmp->commandText().toStdString();
        EXPECT_EQ(c->CdsTmp->fieldByName(QStringLiteral("NOM_TERC")).asString(), QStringLiteral("PROTECCION"));
        c->BitBtnAceptar->click();
    });
    ASSERT_TRUE(CapturarValores(kpf_));
    EXPECT_EQ(kpf_.Valores(), (QStringList{QStringLiteral("900300400"), QStringLiteral("PROTECCION")}));
}

TEST_F(ListWithQuery, CancellingTheCriteriaLeavesAnEmptyListThatCannotBeAccepted) {
    criteriaFirst(kpf_);
    vcl::ModalHooks::expect(QStringLiteral("KQBE"), [](QWidget* w) {
        w->findChild<QAbstractButton*>(QStringLiteral("SpdBttnCancelar"))->click();
    });
    vcl::ModalHooks::expect(QStringLiteral("Captura"), [](QWidget* w) {
        auto* c = static_cast<TCaptura*>(w);
        EXPECT_EQ(c->CdsTmp->recordCount(), 0) << c->CdsTmp->commandText().toStdString();
        EXPECT_FALSE(c->BitBtnAceptar->isEnabled());
        c->BitBtn2->click();
    });
    EXPECT_FALSE(CapturarValores(kpf_));
}

TEST(PluginLoad, TheLowerLayersDialogsAndTheErrorBoxGoThroughTheModalService) {
    EXPECT_TRUE(static_cast<bool>(db::reconcileDialogHook()));
    EXPECT_TRUE(static_cast<bool>(reports::dialogHooks().print));
    EXPECT_TRUE(static_cast<bool>(reports::dialogHooks().saveFile));
    vcl::ModalScope scope([](const QString& p) { ADD_FAILURE() << p.toStdString(); });
    vcl::ModalHooks::expect(QStringLiteral("MessageBox"), vcl::mrOk);
    host::showError(QStringLiteral("No se pudo cargar el formulario"));
    EXPECT_EQ(vcl::ModalHooks::shownTexts(), QStringList{QStringLiteral("No se pudo cargar el formulario")});
}

}  // namespace
