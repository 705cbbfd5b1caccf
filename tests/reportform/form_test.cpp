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
#include "report/report_kinds.h"
#include "report/report_params.h"
#include "support/kinfoayuda.h"
#include "support/plugin_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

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
    EXPECT_EQ(session::current().gStCodProg, "KDulvar");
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
    EXPECT_EQ(f->RdgReport->itemIndex(), report::kindIndex(report::ReportKind::ThirdParties));
    EXPECT_EQ(f->RdgReport->items(), report::kindLabels());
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
    EXPECT_EQ(f->runParameters().gInCodCont, 1);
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

    // "Seg. Social" hides the prototypes and disables the output buttons.
    f->RdgReport->setItemIndex(report::kindIndex(report::ReportKind::SocialSecurity));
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
    EXPECT_EQ(f->runParameters().gInProApvo, 304);
    EXPECT_EQ(f->runParameters().gStNatTran, "C");

    vcl::ModalHooks::expect(QString::fromUtf8("¿Desea Volver a Generar el Reporte?"), vcl::mrNo);
    f->BitBtnGenerarClick();
    EXPECT_EQ(f->DtmDulvar()->CdsDulvar->recordCount(), filas);
    EXPECT_TRUE(f->BitBtnPrelimin->isEnabled());
    EXPECT_TRUE(f->BitBtnImprimir->isEnabled());
    EXPECT_EQ(vcl::ModalHooks::pendingExpectations(), 0);

    // The title is kept on the server for the company (and put back after,
    // for the other cases of the suite).
    const QString antes = f->EdtTitulo->text();
    f->EdtTitulo->setText("TITULO GUARDADO");
    f->GuardarTitulo();
    f->EdtTitulo->clear();
    f->LeerTitulo();
    EXPECT_EQ(f->EdtTitulo->text(), "TITULO GUARDADO");
    f->EdtTitulo->setText(antes);
    f->GuardarTitulo();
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

// Exportar > "Listas por Tercero" after a kind-4 generation: the folder of
// the summary file chosen in the save dialog gets one PDF and one XLSX per
// third party and the summary, whose totals add up to the result table.
TEST_F(Forma, TheExportMenuWritesTheRemittanceListsOfTheGeneratedReport) {
    report::TFrmDulvar* f = load();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->ListasTercero1, nullptr);
    bool enExportar = false;
    for (int i = 0; i < f->Exportar1->count(); ++i) enExportar |= f->Exportar1->item(i) == f->ListasTercero1;
    EXPECT_TRUE(enExportar);
    EXPECT_EQ(f->ListasTercero1->caption(), "Listas por Tercero ...");
    f->RdgReport->setItemIndex(report::kindIndex(report::ReportKind::EmployeesByThirdParty));
    f->RdgReportClick();
    llenar(*f);
    for (std::size_t i = 0; i < f->Prototipos.size(); ++i) {
        static const char* const codigos[] = {"146", "147", "148", "149", "151", "150", "153", "154", "155", "304"};
        f->Prototipos[i].codigo->setText(QString::fromLatin1(codigos[i]));
    }
    vcl::ModalHooks::expect(QString(), vcl::mrOk);  // the preview of the generation
    f->BitBtnGenerarClick();
    db::ClientDataSet* cds = f->DtmDulvar()->CdsDulvar;
    ASSERT_GT(cds->recordCount(), 0);
    long long esperado = 0;
    std::set<long long> terceros;
    for (cds->first(); !cds->eof(); cds->next()) {
        esperado += std::llround(cds->fieldByName("VAL_TRAN").asFloat() * 100);
        terceros.insert(std::llround(cds->fieldByName("COD_TERC").asFloat()));
    }
    const QString carpeta = dir_.filePath("listas");
    ASSERT_TRUE(QDir().mkpath(carpeta));
    vcl::ModalHooks::expect([](const vcl::ModalWindowInfo& i) { return i.kind == u"SaveDialog"; },
                            vcl::ModalAnswer{vcl::mrOk, carpeta + "/resumen_terceros.csv", {}});
    vcl::ModalHooks::expect(QString(), vcl::mrOk);  // the message that says where
    f->ListasTercero1->OnClick(f->ListasTercero1);
    EXPECT_EQ(vcl::ModalHooks::pendingExpectations(), 0);
    QFile csv(carpeta + "/resumen_terceros.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lineas = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
    long long suma = 0;
    for (int i = 1; i < lineas.size(); ++i) suma += QString(lineas[i].section(',', -1)).remove('.').toLongLong();
    EXPECT_EQ(suma, esperado);
    EXPECT_EQ(QDir(carpeta).entryList({"*.pdf"}, QDir::Files).size(), int(terceros.size()));
    EXPECT_EQ(QDir(carpeta).entryList({"*.xlsx"}, QDir::Files).size(), int(terceros.size()));
    // Another kind has no lists.
    f->RdgReport->setItemIndex(report::kindIndex(report::ReportKind::ThirdParties));
    f->RdgReportClick();
    EXPECT_THROW(f->ListasPorTerceroClick(), rtl::Exception);
}

}  // namespace
