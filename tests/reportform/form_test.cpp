// The parameter form as the host gets it: the plug-in's load against a real
// application server on the demo database creates this form, whose start-up
// reads the customer flag, checks the default prototypes and registers the
// label links; then a generation, and a second one answered No.
#include "report/frmdulvar.h"

#include "controls/kpfield.h"
#include "host/plugin.h"
#include "host/session.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/vcl.h"
#include "report/report_params.h"
#include "support/kinfoayuda.h"
#include "support/plugin_fixture.h"

#include <gtest/gtest.h>

namespace {

class Forma : public zortest::PluginLoadTest {
protected:
    report::TFrmDulvar* load(const char16_t* profile = u"1C0000S") {
        return qobject_cast<report::TFrmDulvar*>(loadPlugin("NOMINA", profile));
    }

    static QString fecha(int y, int m, int d) { return rtl::dateToStr(rtl::encodeDate(y, m, d)); }

    void llenar(report::TFrmDulvar& f) {
        f.EdtCdp->setText("CDP-2024-01");
        f.EdtFecInic->setText(fecha(2024, 1, 1));
        f.EdtFecFina->setText(fecha(2024, 6, 30));
        f.EdtCodCont->setText("1");
        f.EdtCodContExit();
        f.EdtCodIpro->setText("1");
        f.EdtCodIproExit();
        f.EdtCodUcco->setText("9");
        f.EdtCodUccoExit();
        const QString empleado = QString::fromStdString(srv_->queryValue(
            "SELECT A.COD_EMPL FROM NM_CONTR A, NM_CAREL C WHERE A.COD_EMPR = C.COD_EMPR AND A.COD_CARE = C.COD_CARE"
            " AND A.IND_ACTI = 'A' AND A.COD_EMPR = 1 ORDER BY A.COD_EMPL LIMIT 1"));
        ASSERT_FALSE(empleado.isEmpty());
        for (auto* e : {f.EdtCodFir1, f.EdtCodFir2}) {
            e->setText(empleado.section('.', 0, 0));
            f.EdtCodFirmaExit(e);
        }
    }
};

TEST_F(Forma, TheLoadCreatesThisFormAndItsStartUpRuns) {
    report::TFrmDulvar* f = load();
    ASSERT_NE(f, nullptr) << "the load did not create the report's form";
    EXPECT_EQ(f->objectName(), "FrmDulvar");
    EXPECT_EQ(f->caption(), QString::fromUtf8(" Reporte Descuentos Nómina Terceros"));
    EXPECT_EQ(session::gStCodProg, "KDulvar");
    EXPECT_EQ(vcl::application().tag(), 1);
    // The data modules are those of the load.
    EXPECT_EQ(f->DtmDulvar(), host::DtmDulvar());
    EXPECT_EQ(static_cast<QObject*>(f->DtmReporte()), host::DtmReporte());

    // Customer flag "S" for company 1: the title and the ten defaults, each checked.
    EXPECT_EQ(f->EdtTitulo->text(), QString::fromUtf8("SUBDIRECCIÓN DE GESTION DE PERSONAL - COORDINACIÓN DE NÓMINA"));
    const int defaults[] = {146, 147, 148, 149, 151, 150, 153, 154, 155, 304};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(f->Prototipos[i].codigo->text(), QString::number(defaults[i]));
        EXPECT_FALSE(f->Prototipos[i].nombre->text().isEmpty()) << i;
    }
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();

    // Settings of the body from the Designer form.
    EXPECT_EQ(f->PageControl1->count(), 3);
    EXPECT_EQ(f->PageControl1->currentIndex(), 0);
    EXPECT_EQ(f->TabSheet2->caption(), "Prototipos");
    EXPECT_EQ(f->RdgReport->itemIndex(), 0);
    EXPECT_EQ(f->RdgTiprepo->itemIndex(), 1);
    EXPECT_TRUE(f->ChkValSint->isChecked());
    EXPECT_FALSE(f->chkRetro->isChecked());
    EXPECT_FALSE(f->GrBxtip_nomiCh->isEnabled());
    EXPECT_EQ(f->EdtCdp->maxLength(), 15);
    EXPECT_EQ(f->KPFContab->titulo(), QString::fromUtf8(" Lista de Contabilización"));
    EXPECT_EQ(f->KPFContab->variables().last(), "NOM_VACA ");
    EXPECT_EQ(f->KPFldFir2->titulos(), (QStringList{"Empleado", "Nombres", "Apellidos", "Nro. Contrato", "Jefatura"}));
    EXPECT_EQ(f->BitBtnGenerar->caption(), "&Generar");
    EXPECT_TRUE(f->BitBtnGenerar->isDefault());
    EXPECT_FALSE(f->DBQbe1->isVisibleTo(f));

    // Fifteen label links, with their keys.
    EXPECT_EQ(f->KInfoAyuda1->FListaObjetosControls().size(), 15u);
    EXPECT_TRUE(f->KInfoAyuda1->ListaObjetosLLaves().contains("COD_EMPL,COD_EMPL;"));

    // The accounting's exit check fills the payroll kinds and enables their group.
    f->EdtCodCont->setText("1");
    f->EdtCodContExit();
    EXPECT_FALSE(f->EdtNomCont->text().isEmpty());
    EXPECT_TRUE(f->GrBxtip_nomiCh->isEnabled());
    EXPECT_EQ(report::gInCodCont, 1);
    f->EdtCodCont->setText("99");
    try {
        f->EdtCodContExit();
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("No Existe la Contabilización!!"));
    }
    EXPECT_TRUE(f->EdtNomCont->text().isEmpty());
    f->EdtCodFir1->setText("999999999");
    try {
        f->EdtCodFirmaExit(f->EdtCodFir1);
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), "El empleado no es jefe.");
    }

    // Kind 2 hides the prototypes and disables the output buttons.
    f->RdgReport->setItemIndex(2);
    f->RdgReportClick();
    EXPECT_FALSE(f->PageControl1->isTabVisible(1));
    EXPECT_FALSE(f->BitBtnPrelimin->isEnabled());
}

TEST_F(Forma, RegenerateAnsweredNoKeepsTheResult) {
    report::TFrmDulvar* f = load();
    ASSERT_NE(f, nullptr);
    llenar(*f);
    // The first generation previews at once.
    vcl::ModalHooks::expect(QString(), vcl::mrOk);
    f->BitBtnGenerarClick();
    const int filas = f->DtmDulvar()->CdsDulvar->recordCount();
    ASSERT_GT(filas, 0);
    EXPECT_TRUE(f->BitBtnPrelimin->isEnabled());
    EXPECT_EQ(report::gInProApvo, 304);
    EXPECT_EQ(report::gStNatTran, "C");

    vcl::ModalHooks::expect(QString::fromUtf8("¿Desea Volver a Generar el Reporte?"), vcl::mrNo);
    f->BitBtnGenerarClick();
    EXPECT_EQ(f->DtmDulvar()->CdsDulvar->recordCount(), filas);
    EXPECT_TRUE(f->BitBtnPrelimin->isEnabled());
    EXPECT_TRUE(f->BitBtnImprimir->isEnabled());
    EXPECT_EQ(vcl::ModalHooks::pendingExpectations(), 0);

    // The title is kept on the server for the company. The server serves the
    // whole suite: the title the case found is saved back.
    const QString found = f->EdtTitulo->text();
    f->EdtTitulo->setText("TITULO GUARDADO");
    f->GuardarTitulo();
    f->EdtTitulo->clear();
    f->LeerTitulo();
    EXPECT_EQ(f->EdtTitulo->text(), "TITULO GUARDADO");
    f->EdtTitulo->setText(found);
    f->GuardarTitulo();
    f->EdtTitulo->clear();
    f->LeerTitulo();
    EXPECT_EQ(f->EdtTitulo->text(), found);
}

TEST_F(Forma, NoDataFailsAndDisablesTheOutput) {
    report::TFrmDulvar* f = load();
    ASSERT_NE(f, nullptr);
    llenar(*f);
    f->EdtFecInic->setText(fecha(2030, 1, 1));
    f->EdtFecFina->setText(fecha(2030, 1, 31));
    try {
        f->BitBtnGenerarClick();
        ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.message(), "No se Encontraron Datos!!");
    }
    EXPECT_FALSE(f->BitBtnPrelimin->isEnabled());
    EXPECT_FALSE(f->BitBtnImprimir->isEnabled());
}

}  // namespace
