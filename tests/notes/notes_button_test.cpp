// The notes button bound to a data set: its after-scroll and after-post hooks
// run the data set's own handlers first, are installed once, and set the glyph
// from the notes check of the current record's field.
#include "notes/knotas.h"

#include "data/sdcomconnection.h"
#include "platform/db/clientdataset.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the QApplication that widgets need on the first call and hands back the same one
// afterwards. It is never deleted. argc and argv are static because QApplication keeps referring
// to them for as long as it lives.
QApplication& app() {
    static int argc = 1;
    static char arg0[] = "notes_button_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// log_ gathers, in call order, the entries of the data sets' handlers and of the notes checker, so
// one list comparison proves which of them ran, how often and in what order.
class Boton : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ds_ = makeSet();
        boton_ = std::make_unique<notes::TKNotas>(nullptr, QStringLiteral("NotasOrvane"));
        boton_->setServidor(&conn_);
        boton_->setUsuario(QStringLiteral("ANA"));
        boton_->setForma(QStringLiteral("FRMDULVAR"));
        boton_->setCampo(QStringLiteral("COD"));
        // Notes exist for the content "2" only.
        notes::TKNotas::setNotesChecker([this](notes::TKNotas&, const QString& campo, const QString& contenido,
                                               const QString& alias) {
            // An entry holds field, content and alias: on the second record it reads
            // check:COD:2:2, the alias being the content again.
            log_ << QStringLiteral("check:%1:%2:%3").arg(campo, contenido, alias);
            return contenido == QStringLiteral("2");
        });
    }
    void TearDown() override {
        // The checker is static and its lambda captures this fixture, so it has to be cleared
        // before the fixture goes. The button is then destroyed while its data set is still alive.
        notes::TKNotas::setNotesChecker({});
        boton_.reset();
    }
    // Four records with COD 1, 2, null and 3, left standing on the first. The tag tells the
    // entries of two sets apart in the log.
    std::unique_ptr<db::ClientDataSet> makeSet(const QString& tag = QStringLiteral("ds")) {
        auto ds = std::make_unique<db::ClientDataSet>();
        ds->addField(QStringLiteral("COD"), db::FieldType::Integer);
        ds->addField(QStringLiteral("NOM"), db::FieldType::String, 20);
        ds->createDataSet();
        ds->appendRecord({1, QStringLiteral("uno")});
        ds->appendRecord({2, QStringLiteral("dos")});
        ds->appendRecord({rtl::Variant::null(), QStringLiteral("sin codigo")});
        ds->appendRecord({3, QStringLiteral("tres")});
        ds->first();
        // Assigned only after the records are appended and first() has moved, so that preparing
        // the set logs nothing.
        ds->AfterScroll = [this, tag](db::DataSet&) { log_ << tag + QStringLiteral(":scroll"); };
        ds->AfterPost = [this, tag](db::DataSet&) { log_ << tag + QStringLiteral(":post"); };
        return ds;
    }
    data::SDCOMConnection conn_;
    std::unique_ptr<db::ClientDataSet> ds_;
    std::unique_ptr<notes::TKNotas> boton_;
    QStringList log_;
};

TEST_F(Boton, SavedHandlersRunFirstThenTheCheck) {
    boton_->setDataSet(ds_.get());
    ds_->next();
    // Moves from COD 1 to COD 2. The list holds nothing else, so binding the set ran neither
    // handler nor check.
    EXPECT_EQ(log_, (QStringList{"ds:scroll", "check:COD:2:2"}));
    log_.clear();
    ds_->edit();
    ds_->fieldByName(QStringLiteral("NOM")).setValue(QStringLiteral("DOS"));
    ds_->post();
    EXPECT_EQ(log_, (QStringList{"ds:post", "check:COD:2:2"}));
}

TEST_F(Boton, NoSavedHandlerOnlyTheCheck) {
    // Cleared before binding, so the hook finds an empty handler to save and must not call it.
    ds_->AfterScroll = nullptr;
    ds_->AfterPost = nullptr;
    boton_->setDataSet(ds_.get());
    ds_->next();
    EXPECT_EQ(log_, (QStringList{"check:COD:2:2"}));
}

TEST_F(Boton, AssigningTheSameDataSetAgainInstallsOnce) {
    boton_->setDataSet(ds_.get());
    boton_->setDataSet(ds_.get());
    // The same set once more, this time through the Qt property, which must be recognised as
    // already bound.
    boton_->setProperty("DataSet", QVariant::fromValue<QObject*>(ds_.get()));
    ds_->next();
    EXPECT_EQ(log_, (QStringList{"ds:scroll", "check:COD:2:2"}));
}

TEST_F(Boton, RebindingGivesTheHandlersBackAndHooksOnce) {
    auto otro = makeSet(QStringLiteral("otro"));
    boton_->setDataSet(ds_.get());
    boton_->setDataSet(otro.get());
    // Back to the first set. Had the button kept its hook there, or saved that hook as the set's
    // own handler, the next move would log two checks instead of one.
    boton_->setDataSet(ds_.get());
    otro->next();
    EXPECT_EQ(log_, (QStringList{"otro:scroll"}));
    log_.clear();
    ds_->next();
    EXPECT_EQ(log_, (QStringList{"ds:scroll", "check:COD:2:2"}));
    log_.clear();
    boton_->setDataSet(nullptr);
    ds_->next();
    EXPECT_EQ(log_, (QStringList{"ds:scroll"}));
}

TEST_F(Boton, AHandlerSetOnTopOfTheHookStillReachesIt) {
    boton_->setDataSet(ds_.get());
    // A copy of the installed hook, called from the new outer handler. Unbinding leaves that outer
    // handler in place, which is why the hook can still be reached afterwards.
    db::DataSetNotifyEvent debajo = ds_->AfterScroll;
    ds_->AfterScroll = [this, debajo](db::DataSet& d) {
        log_ << QStringLiteral("arriba");
        debajo(d);
    };
    ds_->next();
    EXPECT_EQ(log_, (QStringList{"arriba", "ds:scroll", "check:COD:2:2"}));
    // Unbound, the hook left in the chain runs only the handler it saved.
    log_.clear();
    boton_->setDataSet(nullptr);
    ds_->next();
    EXPECT_EQ(log_, (QStringList{"arriba", "ds:scroll"}));
}

TEST_F(Boton, DestroyingTheButtonGivesTheHandlersBack) {
    boton_->setDataSet(ds_.get());
    boton_.reset();
    // The move must not reach into the destroyed button: only the set's own handler is left to
    // run.
    ds_->next();
    EXPECT_EQ(log_, (QStringList{"ds:scroll"}));
}

TEST_F(Boton, GlyphFollowsTheNotesOfTheCurrentRecord) {
    boton_->setDataSet(ds_.get());
    // The glyph before any check has run; the records then pass in the order 1, 2, null, 3.
    EXPECT_EQ(boton_->glyphName(), "NOTAS");
    ds_->next();  // 2: notes
    EXPECT_EQ(boton_->glyphName(), "NOTASB");
    log_.clear();
    ds_->next();  // null: no check, the glyph stays
    EXPECT_EQ(log_, (QStringList{"ds:scroll"}));
    EXPECT_EQ(boton_->glyphName(), "NOTASB");
    ds_->next();  // 3: none
    EXPECT_EQ(boton_->glyphName(), "NOTAS");
}

TEST_F(Boton, WithoutFieldTheDataSetIsNotLookedAt) {
    boton_->setCampo(QString());
    boton_->setDataSet(ds_.get());
    ds_->next();
    EXPECT_EQ(log_, (QStringList{"ds:scroll"}));
}

TEST_F(Boton, UnknownFieldRaisesTheDataSetsError) {
    boton_->setCampo(QStringLiteral("NOEXISTE"));
    boton_->setDataSet(ds_.get());
    // The error comes out of next() itself, after the saved handler has run and before any check,
    // hence the single entry in the log.
    EXPECT_ANY_THROW(ds_->next());
    EXPECT_EQ(log_, (QStringList{"ds:scroll"}));
}

TEST_F(Boton, ExistenNotasChecksTheWholeFormAndIgnoresCampo) {
    EXPECT_FALSE(boton_->ExistenNotas());
    // All three arguments arrive empty although the field is set to COD. The fixture's checker
    // then answers false, because empty is not "2".
    EXPECT_EQ(log_, (QStringList{"check:::"}));
    notes::TKNotas::setNotesChecker([](notes::TKNotas&, const QString&, const QString&, const QString&) { return true; });
    EXPECT_TRUE(boton_->ExistenNotas());
}

TEST_F(Boton, WithoutServerNothingIsCounted) {
    boton_->setServidor(nullptr);
    ASSERT_EQ(boton_->servidor(), nullptr);
    EXPECT_FALSE(boton_->ExistenNotas());
    // An empty log shows that the checker was not even asked.
    EXPECT_TRUE(log_.isEmpty()) << log_.join(u'|').toStdString();
}

struct CasoTexto {
    db::FieldType tipo;
    rtl::Variant valor;
    QString esperado;
};

TEST(TextoCampo, ByDataType) {
    app();
    // The format settings are shared by the whole process. They are copied here and put back at
    // the end; the loop uses EXPECT, so a wrong text does not leave the test before that.
    rtl::FormatSettings antes = rtl::formatSettings();
    // With these settings 1.5 becomes "1,5", and a date-time is the short date, a space and the
    // long time. Boolean, Currency and null give an empty text.
    rtl::formatSettings().decimalSeparator = ',';
    rtl::formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
    rtl::formatSettings().longTimeFormat = QStringLiteral("hh:nn:ss");
    const CasoTexto casos[] = {
        {db::FieldType::SmallInt, rtl::Variant(std::int16_t(-7)), "-7"},
        {db::FieldType::Integer, rtl::Variant(120345), "120345"},
        {db::FieldType::Float, rtl::Variant(1.5), "1,5"},
        {db::FieldType::Float, rtl::Variant(80123456.0), "80123456"},
        {db::FieldType::String, rtl::Variant(QStringLiteral("  Valor ")), "  Valor "},
        {db::FieldType::DateTime,
         rtl::Variant::dateTime(rtl::encodeDate(2024, 3, 9) + rtl::encodeTime(14, 5, 6, 0)), "09/03/2024 14:05:06"},
        {db::FieldType::Boolean, rtl::Variant(true), ""},
        {db::FieldType::Currency, rtl::Variant(12.5), ""},
        {db::FieldType::Integer, rtl::Variant::null(), ""},
    };
    for (const auto& c : casos) {
        db::ClientDataSet ds;
        // Only the string field takes a size.
        ds.addField(QStringLiteral("F"), c.tipo, c.tipo == db::FieldType::String ? 20 : 0);
        ds.createDataSet();
        ds.appendRecord({c.valor});
        ds.first();
        EXPECT_EQ(notes::TKNotas::textoCampo(ds.fieldByName(QStringLiteral("F"))), c.esperado)
            << int(c.tipo) << " " << c.valor.toString().toStdString();
    }
    rtl::formatSettings() = antes;
}

}  // namespace
