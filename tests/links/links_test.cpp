// The label links: key pairs, the condition of a click for character,
// numeric and null keys (one table), the split of a program path, the "K="
// query round trip, and clicks on real labels whose launches are recorded
// through the launch hook (an argument vector, never a shell).
#include "support/kinfoayuda.h"

#include "host/session.h"
#include "platform/db/clientdataset.h"
#include "platform/db/widgets/datasource.h"
#include "platform/db/widgets/dbcontrols.h"
#include "platform/os/launch.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/controls.h"
#include "zorcompanions.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace support;
using db::FieldType;

namespace {

// QApplication takes argc by reference and uses argv as long as it lives, so these are globals and
// not locals of app().
int argc_ = 1;
char arg0_[] = "links_test";
char* argv_[] = {arg0_, nullptr};
// Makes the application on the first call and returns the same one afterwards. It has to be called
// before the first widget is constructed.
QApplication& app() {
    static QApplication* a = new QApplication(argc_, argv_);
    return *a;
}

TEST(KeyPairs, PairsColumnsWithKeysPositionByPosition) {
    EXPECT_EQ(crearLlaves("COD_CONT", "COD_CONT"), "COD_CONT,COD_CONT;");
    // Each pair is written as column, comma, key and a closing ";", the last pair included.
    EXPECT_EQ(crearLlaves("A;B;C", "X;Y;Z"), "A,X;B,Y;C,Z;");
    // A column whose key list has run out of ";" is skipped; the remainders pair.
    EXPECT_EQ(crearLlaves("A;B;C", "X;Z"), "A,X;C,Z;");
    EXPECT_EQ(crearLlaves("", ""), "");
    // A column without a key makes no pair, so the result is empty and not "A,;".
    EXPECT_EQ(crearLlaves("A", ""), "");
    // Reads the text back into pairs; the closing ";" does not produce an empty third one.
    const auto pares = paresDeLlaves("A,X;B,Y;");
    ASSERT_EQ(pares.size(), 2);
    EXPECT_EQ(pares[1].columna, "B");
    EXPECT_EQ(pares[1].llave, "Y");
}

// One key value with the two conditions expected from it. The texts are compared exactly, blanks
// included, so a change of spacing in the builders shows up here.
struct ConditionCase {
    const char* nombre;
    FieldType tipo;
    bool nulo;
    const char* valor;
    const char* conLlaves;  // with a key-pair text COL,KEY;
    const char* sinLlaves;  // from the focus control's field KEY alone
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.nombre; }

class Condicion : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(Condicion, ByKindAndNullOfTheKeyValue) {
    const auto& c = GetParam();
    const ValorCampo v{c.tipo, c.nulo, QString::fromUtf8(c.valor)};
    // Stands in for the data set: KEY has the value under test, and another name gives nullopt,
    // meaning that there is no such field.
    auto lector = [&](const QString& k) -> std::optional<ValorCampo> {
        if (k == "KEY") return v;
        return std::nullopt;
    };
    EXPECT_EQ(condicionPares(paresDeLlaves("COL,KEY;"), lector), QString::fromUtf8(c.conLlaves));
    // Without pairs the field's own name, KEY, serves as the column; with pairs the column is COL
    // and KEY just supplies the value.
    EXPECT_EQ(condicionCampo("KEY", v), QString::fromUtf8(c.sinLlaves));
}

// Character values lose their outer blanks but keep the inner one (" ab c " gives 'ab c'), and a
// quote is doubled so that it cannot end the SQL literal. With pairs a null becomes '0' for
// String, 0 for Integer, and nothing for SmallInt; without pairs these nulls give an empty
// condition. Names must be unique and alphanumeric, as they become test names.
INSTANTIATE_TEST_SUITE_P(
    Table, Condicion,
    ::testing::Values(
        ConditionCase{"CaracterRecortado", FieldType::String, false, " ab c ", " AND  UPPER(COL) = UPPER ('ab c')", "AND UPPER(KEY) = UPPER('ab c')"},
        ConditionCase{"CaracterFijo", FieldType::FixedChar, false, "X1  ", " AND  UPPER(COL) = UPPER ('X1')", "AND UPPER(KEY) = UPPER('X1')"},
        ConditionCase{"CaracterConComilla", FieldType::String, false, "O'HARA", " AND  UPPER(COL) = UPPER ('O''HARA')", "AND UPPER(KEY) = UPPER('O''HARA')"},
        ConditionCase{"Numerico", FieldType::Integer, false, "146", " AND COL =  146", "AND KEY = 146"},
        ConditionCase{"Real", FieldType::Float, false, "79123456", " AND COL =  79123456", "AND KEY = 79123456"},
        ConditionCase{"NuloCaracter", FieldType::String, true, "", " AND COL = '0'", ""},
        ConditionCase{"NuloEntero", FieldType::Integer, true, "", " AND COL = 0", ""},
        ConditionCase{"NuloSmallIntVaciaTodo", FieldType::SmallInt, true, "", "", ""}),
    [](const auto& i) { return std::string(i.param.nombre); });

// The order of the pairs matters: A gives " AND CA =  1", the null SmallInt B discards it, and C
// starts again, leaving " AND CC =  3". A field that is not found, like X, is skipped without
// discarding anything. The parameterised suite registers as Table/Condicion, so this plain test
// does not clash with it.
TEST(Condicion, NullSmallIntEmptiesWhatWasBuiltSoFar) {
    auto lector = [](const QString& k) -> std::optional<ValorCampo> {
        if (k == "A") return ValorCampo{FieldType::Integer, false, "1"};
        if (k == "B") return ValorCampo{FieldType::SmallInt, true, ""};
        if (k == "C") return ValorCampo{FieldType::Integer, false, "3"};
        return std::nullopt;  // not in the data set: left out
    };
    EXPECT_EQ(condicionPares(paresDeLlaves("CA,A;CB,B;CC,C;"), lector), " AND CC =  3");
    EXPECT_EQ(condicionPares(paresDeLlaves("CA,A;CX,X;"), lector), " AND CA =  1");
}

TEST(ProgramPath, ProgramNameSecondArgumentAndCommand) {
    // With no words after the path, the second argument falls back to the program name.
    auto l = partirRuta("/suite/bin/KNmNccon", " AND COD_CONT =  1");
    EXPECT_EQ(l.programa, "KNmNccon");
    EXPECT_EQ(l.segundo, "KNmNccon");
    EXPECT_EQ(l.comando, "/suite/bin/KNmNccon");
    EXPECT_EQ(l.argumentos, QStringList{" AND COD_CONT =  1"});
    // The program name loses folder and ".exe", while the command keeps both. The words after the
    // path become arguments, the second of them is "segundo", and the condition comes last.
    l = partirRuta("c:\\Orvane\\KNmTProt.exe KNmTProt Prototipos", "x\"y");
    EXPECT_EQ(l.programa, "KNmTProt");
    EXPECT_EQ(l.segundo, "Prototipos");
    EXPECT_EQ(l.comando, "c:\\Orvane\\KNmTProt.exe");
    // The condition stays one argument, quotes and all.
    EXPECT_EQ(l.argumentos, (QStringList{"KNmTProt", "Prototipos", "x\"y"}));
}

TEST(QueryText, EncodeAndDecodeAreExactInverses) {
    for (const QString& q : {QString(), QString("a"), QString("ab"), QString("p1=KNmNccon&p2=X&1234=1&u=ANA"),
                             QString::fromUtf8("Nómina \"AND UPPER(A) = 'Ñ'\" & 100%")}) {
        const QString e = codificarConsulta(q);
        // Each character takes exactly three digits, which lets the decoder cut the text without
        // separators; an empty text gives an empty code.
        EXPECT_EQ(e.size(), q.size() * 3);
        for (QChar c : e) EXPECT_TRUE(c.isDigit());
        EXPECT_EQ(decodificarConsulta(e), q);
    }
    // The order is not the text's: "ab" is not "a" followed by "b" reversed back.
    EXPECT_EQ(codificarConsulta("abc"), QString("%1%2%3").arg('a' + kDesplazamiento).arg('c' + kDesplazamiento).arg('b' + kDesplazamiento));
    // Refused in turn: a length that is not a multiple of three, a non-digit, and a character
    // (code 20013) too large for three digits.
    EXPECT_THROW(decodificarConsulta("12"), rtl::EConvertError);
    EXPECT_THROW(decodificarConsulta("1a3"), rtl::EConvertError);
    EXPECT_THROW(codificarConsulta(QString(QChar(0x4E2D))), rtl::EConvertError);
}

TEST(QueryText, WebAddressGetsCompanyAndCondition) {
    const QString base = "http://suite/app?K=";
    // The third parameter carries the company in its name: both 12s of "12x12" become 7, while its
    // value 5 stays. With three "&" in the query, the quoted condition is added as a further
    // parameter.
    const QString q = "a=1&b=2&12x12=5&d=4";
    const QString out = direccionWeb(base + codificarConsulta(q), " AND COD_CONT =  1", "7");
    ASSERT_TRUE(out.startsWith(base));
    EXPECT_EQ(decodificarConsulta(out.mid(base.size())), "a=1&b=2&7x7=5&d=4&\" AND COD_CONT =  1\"");
    // Six "&" or more: the condition follows a blank.
    const QString largo = "a&b&c&d&e&f&g";
    // The key is accepted as "k" as well as "K". The 13 below is the length of the address up to
    // and including "k=".
    const QString out2 = direccionWeb("https://x/?k=" + codificarConsulta(largo), "C", "1");
    EXPECT_EQ(decodificarConsulta(out2.mid(13)), "a&b&c&d&e&f&g \"C\"");
    // Fewer than three parameters: an error, nothing opened.
    EXPECT_THROW(direccionWeb(base + codificarConsulta("a&b"), "C", "1"), rtl::Exception);
}

// Clicks on real labels over a data set, the launches recorded.
class Click : public ::testing::Test {
protected:
    // Builds the chain that a click follows: from the label to its buddy editor, then the data
    // source and the current record of the data set.
    void SetUp() override {
        app();
        ds.fieldDefs().add("COD_CONT", FieldType::SmallInt);
        ds.fieldDefs().add("NOM_CONT", FieldType::String, 40);
        ds.createDataSet();
        ds.append();
        ds.fieldByName("COD_CONT").setAsInteger(5);
        // The trailing blank is there for the test that expects 'MENSUAL' trimmed in the
        // condition.
        ds.fieldByName("NOM_CONT").setAsString("MENSUAL ");
        ds.post();
        src.setDataSet(&ds);
        edit.setDataSource(&src);
        edit.setDataField("COD_CONT");
        label.setBuddy(&edit);
        // Records program and arguments as one list and reports success, so nothing is really
        // started. The hook captures this fixture, hence its removal in TearDown.
        os::setLaunchHook([this](const QString& p, const QStringList& a) {
            launches.push_back(QStringList{p} + a);
            return true;
        });
    }
    void TearDown() override { os::setLaunchHook({}); }

    // Members are constructed in the order of declaration, so this one creates the application
    // before form. SetUp would be too late, because Qt aborts on a widget made without an
    // application.
    struct AppFirst {
        AppFirst() { app(); }
    } app_;
    QWidget form;
    db::ClientDataSet ds;
    // These children are members declared after form, so they are destroyed first and detach
    // themselves; otherwise form would delete objects it does not own.
    vcl::DataSource src{&form, "DtsX"};
    vcl::DBEdit edit{&form, "DBEdit1"};
    vcl::Label label{&form, "LblConta"};
    std::vector<QStringList> launches;
};

TEST_F(Click, ProgramStartedAsArgumentVectorAfterTheUpdateLibrary) {
    TKInfoAyuda k(&form);
    // Labels and addresses are matched by position, so one label needs an array of one.
    k.AsignarEventosMouseDown({&label}, rtl::Variant(rtl::VariantArray{rtl::Variant(QString("/suite/bin/KNmNccon"))}));
    ASSERT_EQ(k.FListaObjetosControls().size(), 1u);
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    k.CrearLlavesInformacion("COD_CONT", "COD_CONT", &label);
    EXPECT_EQ(k.ListaObjetosLLaves(), QStringList{"COD_CONT,COD_CONT;"});
    // The field is a SmallInt, but it has a value, so it is written as a plain number; just a null
    // one empties the condition.
    EXPECT_EQ(k.Condicion(&label), " AND COD_CONT =  5");
    // Stops the test here if no handler was set, because calling an empty one would fail.
    ASSERT_TRUE(label.OnClick);
    label.OnClick(&label);
    ASSERT_EQ(launches.size(), 1u);
    // The condition travels as a single element with its leading blank, so no shell splits it or
    // reads its quotes.
    EXPECT_EQ(launches[0], (QStringList{"/suite/bin/KNmNccon", " AND COD_CONT =  5"}));
    // The update library was asked first, with program, second argument and command.
    os::LibHandle lib = os::loadLibrary("zorsrlocal.dll");
    ASSERT_NE(lib, nullptr);
    // The export comes back as an untyped address, so the cast has to match the signature declared
    // in zorcompanions.h.
    auto last = reinterpret_cast<ZorSrLocalLastCallFn>(os::getProcAddress(lib, "ZorSrLocalLastCall"));
    ASSERT_NE(last, nullptr);
    BSTR p = nullptr, s2 = nullptr, c = nullptr;
    int32_t exists = 0;
    EXPECT_GE(last(&p, &s2, &c, &exists), 1);
    EXPECT_EQ(QString::fromUtf16(p), "KNmNccon");
    EXPECT_EQ(QString::fromUtf16(c), "/suite/bin/KNmNccon");
}

// CrearLlavesInformacion is not called here, so the condition comes from the editor's data field
// and begins without a blank.
TEST_F(Click, WithoutKeyPairsTheFocusFieldFilters) {
    edit.setDataField("NOM_CONT");
    TKInfoAyuda k(&form);
    k.AsignarEventosMouseDown({&label}, rtl::Variant(rtl::VariantArray{rtl::Variant(QString("/p"))}));
    EXPECT_EQ(k.Condicion(&label), "AND UPPER(NOM_CONT) = UPPER('MENSUAL')");
}

TEST_F(Click, WebLinkOpensTheEncodedAddress) {
    session::current().gStCodEmpr = "3";
    // The third parameter, "1=5", becomes "3=5" because the session's company is 3. The 19 used
    // below is the length of the address up to and including "K=".
    const QString addr = "http://suite/app?K=" + codificarConsulta("a=1&b=2&1=5");
    TKInfoAyuda k(&form);
    k.AsignarEventosMouseDown({&label}, rtl::Variant(rtl::VariantArray{rtl::Variant(addr)}));
    k.CrearLlavesInformacion("COD_CONT", "COD_CONT", &label);
    k.LabelClick(&label);
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 2);
    // The address is handed to the desktop's opener as its one argument.
    EXPECT_EQ(launches[0][0], "xdg-open");
    EXPECT_EQ(decodificarConsulta(launches[0][1].mid(19)), "a=1&b=2&3=5&\" AND COD_CONT =  5\"");
}

TEST_F(Click, DifferentLengthsRegisterNothingAndClearEarlierLinks) {
    TKInfoAyuda k(&form);
    k.AsignarEventosMouseDown({&label}, rtl::Variant(rtl::VariantArray{rtl::Variant(QString("/p"))}));
    // Proves that the link existed, so the empty handler at the end is the work of the second
    // call, which passes one label with two addresses.
    ASSERT_TRUE(label.OnClick);
    k.AsignarEventosMouseDown({&label}, rtl::Variant(rtl::VariantArray{rtl::Variant(QString("/p")), rtl::Variant(QString("/q"))}));
    EXPECT_TRUE(k.FListaObjetosControls().empty());
    EXPECT_FALSE(label.OnClick);
}

TEST(Errors, ParametersLibraryText) {
    // Compared exactly: a lone \r separates the two sentences, and fromUtf8 is needed for the
    // accented letters.
    EXPECT_EQ(errorLibreriaParametros(),
              QString::fromUtf8("No ha sido posible encontrar la librería de parámetros Orvane Teluma: ZorParams.dll\r"
                                "Verifique con el administrador del sistema por favor."));
}

}  // namespace
