// The query button against a real application server: the statement
// analysed, the catalogue offered, the company condition, a data set filtered
// by example through the dialog, and a statement the database rejects.
#include "qbe_widgets.h"
#include "suite_server.h"

#include "qbe/kqbe.h"
#include "qbe/ksdbqbe.h"
#include "platform/vcl/component.h"

#include <QAbstractButton>

using namespace qbe;
using namespace qbetest;
using vcl::ModalHooks;

namespace {

// Q_OBJECT in a class declared inside a .cpp needs the .moc include at the end of the file.
// Without it the meta-object code is missing and the link fails.
class TFrmTerceros : public QWidget {
    Q_OBJECT
};

// One seeded server (company 1 has five third parties), a logged-in
// connection, and a button on a form bound to GN_TERCE.
class KsdbqbeTest : public dataint::ServerTest {
protected:
    // The member form_ is a QWidget built with the fixture, before this body runs, so it relies on
    // the application that the global environment has already created. The suite root is set
    // before the server and the login start.
    void SetUp() override {
        QtApp::get();
        ASSERT_TRUE(suite_.isValid());
        os::setSuiteRoot(suite_.path());
        // The settings belong to the whole process, so they are copied before the server and login
        // steps, and TearDown writes the copy back.
        saved_ = rtl::formatSettings();
        ServerTest::SetUp();
        loginFromMenu(conn_);
        scope_ = std::make_unique<vcl::ModalScope>([](const QString& p) { ADD_FAILURE() << p.toStdString(); });
        ds_.setObjectName("QryTerceros");
        ds_.setRemoteServer(&conn_);
        ds_.setProviderName(dataint::kProvider);
        btn_ = new TKSDBQbe(&form_, "DBQbe1");
        btn_->setDataset(&ds_);
        btn_->setFormatoFecha("dd/mm/yyyy");
    }
    // Undoes the set-up in reverse: the modal hooks go first, and the data set closes while its
    // server and connection are still up.
    void TearDown() override {
        scope_.reset();
        ds_.close();
        ServerTest::TearDown();
        rtl::formatSettings() = saved_;
    }
    // Answers the dialog: `criteria` by column reference, then Aceptar.
    void answer(std::map<QString, QString> criteria) {
        // This only registers the handler, which runs later when a click opens the dialog. The
        // criteria are captured by value because the argument no longer exists by then.
        ModalHooks::expect(QStringLiteral("KQBE"), [criteria](QWidget* w) {
            auto* g = w->findChild<QTableWidget*>("StringGrid1");
            ASSERT_NE(g, nullptr);
            for (const auto& [col, text] : criteria) {
                // Rows are found by the column reference in grid column 3, and the criterion is
                // typed into column 1. A reference that is not offered leaves -1 and fails here,
                // before anything is typed for it.
                int row = -1;
                for (int r = 0; r < g->rowCount(); ++r)
                    if (cell(g, r, 3) == col)
                        row = r;
                ASSERT_GE(row, 0) << col.toStdString();
                setCell(g, row, 1, text);
            }
            w->findChild<QAbstractButton*>("SpdBttnAceptar")->click();
        });
    }
    // Walks the data set from the first record, so the list keeps the row order and can prove a
    // sort. The cursor is left at the end.
    QStringList column(const char* name) {
        QStringList out;
        for (ds_.first(); !ds_.eof(); ds_.next())
            out << ds_.fieldByName(name).asString();
        return out;
    }

    QTemporaryDir suite_;
    rtl::FormatSettings saved_;
    std::unique_ptr<vcl::ModalScope> scope_;
    TFrmTerceros form_;
    data::SClientDataSet ds_;
    TKSDBQbe* btn_ = nullptr;
};

}  // namespace

// The line break in the statement comes back as one space in FSQLOrig. Alias E belongs to the
// first table, the comma in FROM sets join, and only NM_CONTR is named, so biEmple stays false.
TEST_F(KsdbqbeTest, ConstructionAndAnalysis) {
    EXPECT_EQ(btn_->size(), QSize(28, 28));
    EXPECT_EQ(btn_->hint(), "Query By Example");
    EXPECT_FALSE(btn_->inicializado());
    ds_.setCommandText("SELECT E.COD_TERC, C.NRO_CONT\nFROM GN_TERCE E, NM_CONTR C");
    btn_->Inicializar(false);
    EXPECT_TRUE(btn_->inicializado());
    EXPECT_EQ(btn_->GStTabEmpr(), "E");
    EXPECT_TRUE(btn_->analysis().alias);
    EXPECT_TRUE(btn_->analysis().join);
    EXPECT_TRUE(btn_->analysis().nmContr);
    EXPECT_FALSE(btn_->analysis().biEmple);
    EXPECT_EQ(btn_->FSQLOrig(), "SELECT E.COD_TERC, C.NRO_CONT FROM GN_TERCE E, NM_CONTR C");
}

TEST_F(KsdbqbeTest, ADataSetFilteredByExampleWithTheCompanyCondition) {
    ds_.setCommandText("SELECT * FROM GN_TERCE");
    btn_->FCodEmpr = "1";
    btn_->Inicializar(false);
    btn_->Kquery(" AND 1=0");  // columns, no rows
    ASSERT_TRUE(ds_.active());
    EXPECT_EQ(ds_.recordCount(), 0);
    // The company condition brings the WHERE, so the fragment passed to Kquery starts with AND.
    // The table has no alias, hence the bare COD_EMPR.
    EXPECT_EQ(ds_.commandText(), "SELECT * FROM GN_TERCE WHERE COD_EMPR = 1 AND 1=0");

    answer({{"TIP_TERC", "EPS"}, {"NOM_TERC", "s%"}});
    btn_->Click();
    ASSERT_TRUE(ds_.active());
    // The earlier 1=0 is gone, because each query is built from the original statement and not
    // from the last one. The map yields NOM_TERC first, yet TIP_TERC leads here, so the order of
    // filling does not decide the order of the conditions.
    EXPECT_EQ(ds_.commandText(),
              "SELECT * FROM GN_TERCE WHERE COD_EMPR = 1 and (UPPER(TIP_TERC) like UPPER('EPS')) "
              "and (UPPER(NOM_TERC) like UPPER('s%'))");
    // Both sides go through UPPER, so the lower case s% finds names in capitals.
    EXPECT_EQ(column("NOM_TERC"), QStringList({"SALUD TOTAL", "SANITAS ÑÚ"}));

    // The catalogue: no COD_EMPR, no audit columns; the criteria are remembered.
    QStringList offered;
    for (const TArCampos& c : btn_->gArCampos())
        offered << c.lStNombCampo;
    EXPECT_FALSE(offered.contains("COD_EMPR"));
    EXPECT_FALSE(offered.contains("ACT_HORA"));
    EXPECT_TRUE(offered.contains("NOM_TERC"));
    EXPECT_EQ(btn_->gSiCantCampos(), offered.size());
    // A second click shows them again; a number criterion, and the sort order.
    ModalHooks::expect(QStringLiteral("KQBE"), [](QWidget* w) {
        auto* g = w->findChild<QTableWidget*>("StringGrid1");
        for (int r = 0; r < g->rowCount(); ++r) {
            if (cell(g, r, 3) == "TIP_TERC") {
                EXPECT_EQ(cell(g, r, 1), "EPS");
            }
            if (cell(g, r, 3) == "NOM_TERC") setCell(g, r, 1, "");
            if (cell(g, r, 3) == "COD_TERC") {
                // A criterion that starts with an operator is compared as typed instead of
                // becoming a LIKE. The row is made current before the order buttons are clicked,
                // so that the descending order goes to COD_TERC.
                setCell(g, r, 1, "< 800100500");
                g->setCurrentCell(r, 1);
                w->findChild<QAbstractButton*>("RdGrpOrdenDesc")->click();
                w->findChild<QAbstractButton*>("SpdBtnCriterio")->click();
            }
        }
        w->findChild<QAbstractButton*>("SpdBttnAceptar")->click();
    });
    btn_->click();  // as the user clicks
    // EPS still applies and the name criterion was blanked, which leaves three codes below
    // 800100500, highest first.
    EXPECT_EQ(column("COD_TERC"), QStringList({"800100300", "800100200", "700000000"}));
}

TEST_F(KsdbqbeTest, AuditorOffersTheAuditColumnsAndTagMeansAWhereOfItsOwn) {
    ds_.setCommandText("SELECT T.* FROM GN_TERCE T WHERE T.COD_PAIS = :P_COD_PAIS");
    // A tag other than 0 says that the statement has a WHERE of its own, so the company condition
    // is joined with AND.
    vcl::setTag(btn_, 1);
    btn_->FCodEmpr = "1";
    int setups = 0;
    // The handler gives the statement's own parameter its value, and the counter shows that one
    // Kquery calls it once.
    btn_->OnSetupParametros = [&] {
        ++setups;
        ds_.params().paramByName("P_COD_PAIS").setAsInteger(169);
    };
    btn_->Inicializar(true);
    btn_->Kquery("");
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(ds_.commandText(), "SELECT T.* FROM GN_TERCE T WHERE T.COD_PAIS = :P_COD_PAIS AND T.COD_EMPR = 1");
    EXPECT_EQ(ds_.recordCount(), 4);
    // No dialog opens in this test, so the catalogue is rebuilt by hand. The auditor flag adds the
    // audit columns but not the company column.
    btn_->rebuildCatalogue();
    QStringList offered;
    for (const TArCampos& c : btn_->gArCampos())
        offered << c.lStNombCampo;
    EXPECT_TRUE(offered.contains("T.ACT_HORA"));
    EXPECT_FALSE(offered.contains("T.COD_EMPR"));

    // Company "0": no company condition.
    btn_->FCodEmpr = "0";
    btn_->Kquery(" AND T.TIP_TERC = 'AFP'");
    EXPECT_EQ(ds_.commandText(), "SELECT T.* FROM GN_TERCE T WHERE T.COD_PAIS = :P_COD_PAIS AND T.TIP_TERC = 'AFP'");
    EXPECT_EQ(ds_.recordCount(), 1);
}

TEST_F(KsdbqbeTest, AStatementTheDatabaseRejectsClosesTheDataSetAndLosesNothing) {
    ds_.setCommandText("SELECT * FROM GN_TERCE");
    btn_->FCodEmpr = "1";
    btn_->Inicializar(false);
    btn_->Kquery("");
    ASSERT_EQ(ds_.recordCount(), 5);

    const QString failing = "SELECT * FROM GN_TERCE WHERE COD_EMPR = 1 and (NO_EXISTE > 1)";
    // This window opens after the dialog although it is registered first, so expectations are
    // matched by text and not by order of registration.
    ModalHooks::expect(QStringLiteral("Criterio de Busqueda :"), vcl::mrOk);
    // The prefix expr makes the rest of the text the whole condition, which is why NOM_TERC is
    // absent from the failing statement.
    answer({{"NOM_TERC", "expr (NO_EXISTE > 1)"}});
    btn_->click();  // the guard shows the error
    EXPECT_FALSE(ds_.active());
    const QStringList shown = ModalHooks::shownTexts().filter("Criterio de Busqueda :");
    ASSERT_EQ(shown.size(), 1);
    // Only the end is compared exactly, since the text in front of it is the database's own
    // wording.
    EXPECT_TRUE(shown[0].endsWith("\rCriterio de Busqueda :\r" + failing)) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("NO_EXISTE", Qt::CaseInsensitive));
    EXPECT_EQ(btn_->FMensajeError, shown[0]);
    // The original statement and the typed criterion both outlive the failure, so the user can
    // correct the text and query again.
    EXPECT_EQ(btn_->FSQLOrig(), "SELECT * FROM GN_TERCE");
    bool kept = false;
    for (const TArCampos& c : btn_->gArCampos())
        kept = kept || (c.lStNombCampo == "NOM_TERC" && c.lStValoCampo == "expr (NO_EXISTE > 1)");
    EXPECT_TRUE(kept);

    // Called directly, the error reaches the caller; a new query works again.
    try {
        btn_->Kquery(" AND (NO_EXISTE > 1)");
        FAIL() << "no error";
    } catch (const rtl::EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains("\rCriterio de Busqueda :\r"));
    }
    btn_->Kquery("");
    EXPECT_TRUE(ds_.active());
    EXPECT_EQ(ds_.recordCount(), 5);
}

// The single row selected by the earlier Kquery is still there after Cancelar, so the statement
// was not rebuilt. OnClick runs even though the dialog is cancelled.
TEST_F(KsdbqbeTest, ACancelledDialogChangesNothing) {
    ds_.setCommandText("SELECT * FROM GN_TERCE");
    btn_->FCodEmpr = "1";
    btn_->Inicializar(false);
    btn_->Kquery(" AND COD_TERC = 900300400");
    ModalHooks::expect(QStringLiteral("KQBE"), [](QWidget* w) { w->findChild<QAbstractButton*>("SpdBttnCancelar")->click(); });
    int ownerClicks = 0;
    btn_->OnClick = [&](QObject*) { ++ownerClicks; };
    btn_->Click();
    EXPECT_EQ(ownerClicks, 1);
    EXPECT_EQ(column("NOM_TERC"), QStringList({"PROTECCION"}));
}

#include "ksdbqbe_test.moc"
