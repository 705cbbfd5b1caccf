// The parameter form's decisions without a window: the validation in its
// order with every message (one table), the report parameters it writes, the
// list statements, the program list of the label links, the payroll-kind
// flags, the saved title and the layout rules.
#include "report/frmdulvar_rules.h"
#include "report/report_params.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

using namespace report;
using namespace report::frmdulvar;

namespace {

// A company's catalogues: accounting 1, process 1, units 1 and 9, the demo
// prototypes; employee 100 heads by assignment, 200 holds only a position.
class Catalogos : public Checker {
public:
    // Logs the question before answering, so a test can tell a catalogue that said no from one
    // that was not asked. The entry is the catalogue's number times 100 plus the row: row 9 of the
    // prototypes is logged as int(Catalogue::Prototype) * 100 + 9.
    bool exists(Catalogue c, int fila, std::int32_t codigo) override {
        consultas.push_back(int(c) * 100 + fila);
        switch (c) {
            case Catalogue::Accounting: return codigo == 1;
            case Catalogue::ProcessId: return codigo == 1;
            case Catalogue::CostCentreUnit: return codigo == 1 || codigo == 9;
            case Catalogue::Prototype: return std::set<int>{146, 147, 148, 149, 150, 151, 153, 154, 155, 304}.count(codigo) > 0;
        }
        // Reached for a value outside the four enumerators; the switch has no default, so a
        // catalogue added without a case answers that the code does not exist.
        return false;
    }
    // The last member tells a head by assignment from a plain holder and becomes the " (A)" suffix
    // of the printed position. An unknown code gives nullopt, which the validation reports as "El
    // empleado no es jefe.". The first argument is ignored, so both signatories draw on the same
    // two employees.
    std::optional<Signatory> signatory(int, double codigo) override {
        if (codigo == 100) return Signatory{"ANA PEREZ", "JEFE DE NOMINA", true};
        if (codigo == 200) return Signatory{"LUIS ROJAS", "PROFESIONAL", false};
        return std::nullopt;
    }
    // One entry for each call of exists, in call order; an empty list proves that a code was
    // refused before the catalogue was asked.
    std::vector<int> consultas;
};

// The base of the cases: an input whose codes all exist in Catalogos, so a test that changes one
// field knows the error comes from that field. The dates are day first and need the dd/mm/yyyy
// format to parse.
Input valida() {
    Input e;
    e.title = "TITULO";
    e.cdp = "CDP-1";
    e.start = "01/01/2024";
    e.end = "30/06/2024";
    e.nature = 1;
    e.kind = ReportKind::ThirdParties;
    e.accounting = "1";
    e.process = "1";
    e.unit = "9";
    // The order is that of the form's edits, not numeric: 151 stands at index 4 and 150 at index
    // 5. The table cases rely on it, since index 4 must answer with EdtProAvol and index 5 with
    // EdtProFCon.
    e.prototypes = {"146", "147", "148", "149", "151", "150", "153", "154", "155", "304"};
    e.signatory1 = "100";
    e.signatory2 = "200";
    return e;
}

// One row of the validation table: a change to a valid input and the outcome expected from it.
struct Caso {
    const char* nombre;
    // Runs on a fresh valid input in each case. A change that breaks two fields shows the order of
    // the checks, as the message of the earlier check must win.
    std::function<void(Input&)> cambio;
    const char* mensaje;  // nullptr: the validation passes
    const char* control;  // where the user must correct it ("" for the runtime's conversion error)
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the bytes of the struct; it has to stay in the namespace of Caso.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class Validacion : public ::testing::TestWithParam<Caso> {
protected:
    // The validation parses the dates with the runtime's format settings. Day first is needed
    // here: read month first, "30/06/2024" would have a month 30 and the valid case would fail.
    void SetUp() override {
        rtl::formatSettings().shortDateFormat = "dd/mm/yyyy";
        rtl::formatSettings().dateSeparator = '/';
    }
};

// The input, catalogue and parameters are new in each case, so no result leaks into the next one.
// As an example of the order, SinTitulo clears both title and CDP and expects the title's message,
// which proves that the title is checked first.
TEST_P(Validacion, FirstFailingCheckStopsWithItsMessage) {
    const Caso& c = GetParam();
    Input e = valida();
    c.cambio(e);
    Catalogos cat;
    ReportParameters p;
    if (!c.mensaje) {
        EXPECT_NO_THROW(validate(e, p, cat));
        return;
    }
    // Two kinds of error can come out. A broken rule raises ValidationError, which also names the
    // control to correct; a text that is no number raises the runtime's EConvertError, which has a
    // message but no control.
    try {
        validate(e, p, cat);
        ADD_FAILURE() << "no error, expected " << c.mensaje;
    } catch (const ValidationError& err) {
        EXPECT_EQ(err.message(), QString::fromUtf8(c.mensaje));
        EXPECT_EQ(err.control(), QString::fromUtf8(c.control));
    } catch (const rtl::EConvertError& err) {
        EXPECT_EQ(err.message(), QString::fromUtf8(c.mensaje));
        // Checks the table row itself: a case that names a control but ends in a conversion error
        // fails here, even if its message agrees.
        EXPECT_STREQ(c.control, "");
    }
}

// Validation order and messages: each case breaks one thing of a valid set
// (or two, to show which check comes first).
INSTANTIATE_TEST_SUITE_P(
    Orden, Validacion,
    ::testing::Values(
        Caso{"Valida", [](Input&) {}, nullptr, ""},
        Caso{"FechasIguales", [](Input& e) { e.end = e.start; }, nullptr, ""},
        Caso{"Reporte4SinUnidad", [](Input& e) { e.kind = ReportKind::EmployeesByThirdParty; e.unit.clear(); }, nullptr, ""},
        Caso{"SinTitulo", [](Input& e) { e.title.clear(); e.cdp.clear(); }, "Debe Digitar el Titulo!!", "EdtTitulo"},
        Caso{"SinCdp", [](Input& e) { e.cdp.clear(); e.start.clear(); }, "Debe Digitar el CDP!!", "EdtCdp"},
        Caso{"SinFechaInicial", [](Input& e) { e.start.clear(); }, "Debe Seleccionar Fecha Inicial y Fecha Final!!", "EdtFecInic"},
        Caso{"SinFechaFinal", [](Input& e) { e.end.clear(); e.accounting.clear(); }, "Debe Seleccionar Fecha Inicial y Fecha Final!!", "EdtFecFina"},
        Caso{"FechaIlegible", [](Input& e) { e.start = "31/02/2024"; }, "Debe Seleccionar Fechas Validas!!", "EdtFecInic"},
        Caso{"FechaFinalIlegible", [](Input& e) { e.end = "mañana"; }, "Debe Seleccionar Fechas Validas!!", "EdtFecFina"},
        Caso{"InicioDespuesDelFin", [](Input& e) { e.start = "01/07/2024"; e.accounting.clear(); },
             "La Fecha Inicial NO Puede Ser Mayor que la Fecha Final!!", "EdtFecInic"},
        Caso{"SinContabilizacion", [](Input& e) { e.accounting.clear(); e.process.clear(); }, "Debe Seleccionar Contabilización!!", "EdtCodCont"},
        Caso{"LetraEnContabilizacion", [](Input& e) { e.accounting = "1a"; }, "'1a' is not a valid integer value", ""},
        Caso{"ContabilizacionInexistente", [](Input& e) { e.accounting = "7"; e.process.clear(); }, "No Existe la Contabilización!!", "EdtCodCont"},
        Caso{"ContabilizacionFueraDe16Bits", [](Input& e) { e.accounting = "65537"; }, "No Existe la Contabilización!!", "EdtCodCont"},
        Caso{"SinIdentificador", [](Input& e) { e.process.clear(); e.unit.clear(); }, "Debe Seleccionar Identificador de Proceso!!", "EdtCodIpro"},
        Caso{"IdentificadorInexistente", [](Input& e) { e.process = "5"; }, "No Existe el Identificador del Proceso!!", "EdtCodIpro"},
        Caso{"SinUnidad", [](Input& e) { e.unit.clear(); e.prototypes[0].clear(); }, "Debe Seleccionar Unidad Centro de Costos!!", "EdtCodUcco"},
        Caso{"UnidadInexistente", [](Input& e) { e.unit = "4"; }, "No Existe la Unidad Centro de Costos!!", "EdtCodUcco"},
        Caso{"Reporte4UnidadInexistente", [](Input& e) { e.kind = ReportKind::EmployeesByThirdParty; e.unit = "4"; }, "No Existe la Unidad Centro de Costos!!", "EdtCodUcco"},
        Caso{"SinPrototipoApvo", [](Input& e) { e.prototypes[9].clear(); }, "Debe Seleccionar Todos los Prototipos!!", "EdtProApvo"},
        Caso{"SegSocialPideLosPrototipos", [](Input& e) { e.kind = ReportKind::SocialSecurity; e.prototypes[3].clear(); }, "Debe Seleccionar Todos los Prototipos!!", "EdtProRete"},
        Caso{"VacioAntesQueInexistente", [](Input& e) { e.prototypes[0] = "999"; e.prototypes[5].clear(); }, "Debe Seleccionar Todos los Prototipos!!", "EdtProFCon"},
        Caso{"PrototipoInexistente", [](Input& e) { e.prototypes[4] = "999"; }, "No Existe el Prototipo!!", "EdtProAvol"},
        Caso{"LetraEnPrototipo", [](Input& e) { e.prototypes[1] = "x"; }, "'x' is not a valid integer value", ""},
        Caso{"SinFirma1", [](Input& e) { e.signatory1.clear(); }, "Debe Seleccionar Quienes Firman!!", "EdtCodFir1"},
        Caso{"SinFirma2", [](Input& e) { e.signatory2.clear(); }, "Debe Seleccionar Quienes Firman!!", "EdtCodFir2"},
        Caso{"Firma1NoEsJefe", [](Input& e) { e.signatory1 = "300"; }, "El empleado no es jefe.", "EdtCodFir1"},
        Caso{"Firma2NoEsJefe", [](Input& e) { e.signatory2 = "301"; }, "El empleado no es jefe.", "EdtCodFir2"},
        Caso{"LetraEnFirma", [](Input& e) { e.signatory2 = "2O0"; }, "'2O0' is not a valid integer value", ""}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nombre); });

TEST(ValidacionParametros, WritesTheReportParametersWithTheAssignmentSuffix) {
    // This test does not use the Validacion fixture, so it sets the date format that the input's
    // texts need.
    rtl::formatSettings().shortDateFormat = "dd/mm/yyyy";
    Catalogos cat;
    ReportParameters p;
    Input e = valida();
    validate(e, p, cat);
    EXPECT_EQ(p.gDtFecInic, rtl::encodeDate(2024, 1, 1));
    EXPECT_EQ(p.gDtFecFina, rtl::encodeDate(2024, 6, 30));
    EXPECT_EQ(p.gStNatTran, "C");
    EXPECT_EQ(p.gInCodCont, 1);
    EXPECT_EQ(p.gInCodIpro, 1);
    EXPECT_EQ(p.gInCodUcco, 9);
    // Reads the ten prototypes back through kPrototypeOrder and compares them as one array, so two
    // swapped fields show up. The named fields checked below tie both ends of that order to
    // gInProLibr and gInProApvo.
    std::array<std::int32_t, kNumPrototipos> prototipos{};
    for (std::size_t i = 0; i < prototipos.size(); ++i) prototipos[i] = p[kPrototypeOrder[i]];
    EXPECT_EQ(prototipos, (std::array<std::int32_t, kNumPrototipos>{146, 147, 148, 149, 151, 150, 153, 154, 155, 304}));
    EXPECT_EQ(p.gInProLibr, 146);
    EXPECT_EQ(p.gInProApvo, 304);
    EXPECT_EQ(p.gStNomFir1, "ANA PEREZ");
    // Employee 100 is a head by assignment in Catalogos, hence the suffix; employee 200 is not,
    // and the position stays as it was read.
    EXPECT_EQ(p.gStNomCar1, "JEFE DE NOMINA (A)");
    EXPECT_EQ(p.gStNomFir2, "LUIS ROJAS");
    EXPECT_EQ(p.gStNomCar2, "PROFESIONAL");
    // Selector index 1 gave "C" above and index 0 gives "D". The second run goes into the same
    // parameters, so it also shows that an earlier value is overwritten.
    e.nature = 0;
    validate(e, p, cat);
    EXPECT_EQ(p.gStNatTran, "D");
}

TEST(ValidacionParametros, KindFourWithoutUnitKeepsThePreviousUnit) {
    Catalogos cat;
    ReportParameters p;
    // A value from an earlier run. An empty unit is allowed for this kind and writes nothing, so
    // the 3 has to survive instead of being reset to 0.
    p.gInCodUcco = 3;
    Input e = valida();
    e.kind = ReportKind::EmployeesByThirdParty;
    e.unit.clear();
    validate(e, p, cat);
    EXPECT_EQ(p.gInCodUcco, 3);
}

TEST(ValidacionParametros, AFailedValidationKeepsWhatItHadWritten) {
    Catalogos cat;
    ReportParameters p;
    Input e = valida();
    // Process 5 is not in the catalogue. The checks write as they go and nothing is rolled back:
    // nature and accounting, which come earlier, are already stored when the error is raised,
    // while the process keeps its initial 0.
    e.process = "5";
    EXPECT_THROW(validate(e, p, cat), ValidationError);
    EXPECT_EQ(p.gInCodCont, 1);
    EXPECT_EQ(p.gStNatTran, "C");
    EXPECT_EQ(p.gInCodIpro, 0);
}

// The texts are compared character for character, including the runs of spaces inside them. The
// company goes in as plain digits without quotes, sometimes inside parentheses or followed by a
// further condition.
TEST(ListaSql, StatementsEndWithTheCompanyAsANumber) {
    EXPECT_EQ(sqlListaContabilizacion(12),
              "SELECT COD_CONT,NOM_CONT,NOM_NORM,NOM_EXTR,NOM_ADIC,        NOM_DEFI,NOM_CESA,"
              "NOM_PREX,NOM_PRIM,NOM_VACA  FROM NM_NCCON WHERE COD_EMPR = 12");
    EXPECT_EQ(sqlListaIdentificador(3), "SELECT COD_IPRO, NOM_IPRO FROM NM_NCIPR             WHERE (COD_EMPR = 3) ");
    EXPECT_EQ(sqlListaUnidad(3), "SELECT COD_UCCO, NOM_UCCO FROM NM_UCCOS             WHERE (COD_EMPR = 3) ");
    EXPECT_EQ(sqlListaPrototipo(1), "SELECT COD_PROT, NOM_PROT FROM NM_TPROT WHERE COD_EMPR = 1");
    EXPECT_EQ(sqlListaFirmante(2),
              "SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, A.NRO_CONT, A.COD_CARE FROM NM_CONTR A, "
              "BI_EMPLE B WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_EMPL = B.COD_EMPL   AND "
              "A.COD_EMPR = 2  AND A.IND_ACTI = 'A' ");
}

// The list is positional: three catalogues, ten times the prototype program and twice the employee
// program, 3 + 10 + 2 = 15 entries for the fifteen links. There is no space after the commas.
TEST(Enlaces, ProgramListIsSentExactlySo) {
    EXPECT_EQ(textoProgramasEnlaces(),
              "\"KNmNccon\",\"KNmNCipr\",\"KNmUccos\",\"KNmTProt\",\"KNmTProt\",\"KNmTProt\",\"KNmTProt\",\"KNmTProt\","
              "\"KNmTProt\",\"KNmTProt\",\"KNmTProt\",\"KNmTProt\",\"KNmTProt\",\"KBiEmple\",\"KBiEmple");
    // The first three parts are separated by a space, but the last two are joined directly, so "1"
    // and "C" end as "1C".
    EXPECT_EQ(credencialesEnlaces("ANA", "x y", "1", "C"), "ANA x y 1C");
}

// The answer is an array whose first element is a comma-separated text. Empty pieces keep their
// place, so in "/a,,/c" the third path stays at index 2, and the list is filled up with empty
// texts to fifteen. An empty variant also gives fifteen entries, so callers can index by link
// without checking the size.
TEST(Enlaces, AnswerBecomesFifteenPaths) {
    const auto r = rutasEnlaces(rtl::Variant(rtl::VariantArray{rtl::Variant(QString("/a,,/c"))}));
    ASSERT_EQ(r.size(), 15u);
    EXPECT_EQ(r[0].toString(), "/a");
    EXPECT_EQ(r[1].toString(), "");
    EXPECT_EQ(r[2].toString(), "/c");
    EXPECT_EQ(r[14].toString(), "");
    EXPECT_EQ(rutasEnlaces(rtl::Variant()).size(), 15u);
    // Spot checks of the link table, whose order must match the program list above; a row moved in
    // just one of the two would give a label the path of another program.
    EXPECT_EQ(kEnlaces[0].label, std::u16string_view(u"LblConta"));
    EXPECT_EQ(kEnlaces[6].label, std::u16string_view(u"LblProDLib"));
    EXPECT_EQ(kEnlaces[14].llave, std::u16string_view(u"COD_EMPL"));
}

// The comparison is exact: a lower-case "s" and an empty flag both leave the box clear, as the
// fourth and fifth flags show.
TEST(TiposNomina, EachBoxCheckedExactlyWhenItsFlagIsS) {
    EXPECT_EQ(tiposNomina({"S", "N", "S", "s", "", "S", "N", "S"}),
              (std::array<bool, 8>{true, false, true, false, false, true, false, true}));
    EXPECT_EQ(tiposNomina({}), (std::array<bool, 8>{}));
    // Prima Extralegal is the sixth flag, Vacaciones the last.
    EXPECT_EQ(kCajasTiposNomina[5], std::u16string_view(u"CbxKCh"));
    EXPECT_EQ(kCajasTiposNomina[7], std::u16string_view(u"CbxVCh"));
}

// The existence check the exit of an edit and the validation share: each
// catalogue's message and control, a code outside 16 bits never asked for.
TEST(Existencia, EachCatalogueAnswersItsMessageAndControl) {
    // Local to this test; it hides the Caso of the validation table and, in place of a change to
    // the input, holds the catalogue and the row to ask for.
    struct Caso {
        Catalogue catalogo;
        int fila;
        const char* mensaje;
        const char* control;
    };
    // The row matters for the prototypes, where ten edits share one catalogue: row 9 has to name
    // EdtProApvo. The other catalogues have one edit each and use row 0.
    for (const Caso& c : {Caso{Catalogue::Accounting, 0, "No Existe la Contabilización!!", "EdtCodCont"},
                          Caso{Catalogue::ProcessId, 0, "No Existe el Identificador del Proceso!!", "EdtCodIpro"},
                          Caso{Catalogue::CostCentreUnit, 0, "No Existe la Unidad Centro de Costos!!", "EdtCodUcco"},
                          Caso{Catalogue::Prototype, 9, "No Existe el Prototipo!!", "EdtProApvo"}}) {
        Catalogos cat;
        try {
            // 7777 fits in 16 bits but is in none of the catalogues, so the question does reach
            // the checker; the log compared further down must hold exactly that one query.
            checkExists(c.catalogo, c.fila, "7777", cat);
            ADD_FAILURE() << c.control << ": an absent code must raise";
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.mensaje));
            EXPECT_EQ(e.control(), QString::fromUtf8(c.control));
        }
        EXPECT_EQ(cat.consultas, (std::vector<int>{int(c.catalogo) * 100 + c.fila})) << c.control;
        // 65537 is 65536 + 1 and would become 1 if cut to 16 bits, a code that exists in three of
        // these catalogues. It must be refused by its range, so the log stays empty.
        Catalogos fuera;
        EXPECT_THROW(checkExists(c.catalogo, c.fila, "65537", fuera), ValidationError) << c.control;
        EXPECT_TRUE(fuera.consultas.empty()) << c.control;
        EXPECT_THROW(checkExists(c.catalogo, c.fila, "7a", fuera), rtl::EConvertError) << c.control;
    }
    // On success the function hands back the parsed number, which lets a caller store it without
    // converting the text again.
    Catalogos cat;
    EXPECT_EQ(checkExists(Catalogue::Prototype, 0, "146", cat), 146);
}

// A text without %1 comes back unchanged and the argument is dropped without an error, so the same
// call serves messages with and without a placeholder.
TEST(Mensajes, APlaceholderTakesWhatTheMessageIsAbout) {
    EXPECT_EQ(message(u"No Existe la Contabilización %1!!", "7"), QString::fromUtf8("No Existe la Contabilización 7!!"));
    EXPECT_EQ(message(kMsgNoExisteCont, "7"), QString::fromUtf8("No Existe la Contabilización!!"));
    EXPECT_EQ(noListsMessage(), "Las listas por tercero son de los reportes Detalle Terceros y Detalle Empleados X Tercero.");
    EXPECT_EQ(kindsWithListsIndexes(), "1 o 4");
}

TEST(Reportes, OnlySocialSecurityHidesThePrototypes) {
    // Walks the table instead of a list of kinds, so a kind added later is checked against the
    // rule too.
    for (const ReportKindInfo& k : kReportKinds)
        EXPECT_EQ(k.prototypesTab, k.kind != ReportKind::SocialSecurity) << QString::fromUtf16(k.label).toStdString();
}

// Every kind but the one whose unit is optional asks for the unit.
TEST(ValidacionParametros, OnlyAKindWithAnOptionalUnitGoesWithoutIt) {
    // The expectation comes from the unitOptional flag of each row, so the test compares the
    // validation with the table rather than with a fixed kind.
    for (const ReportKindInfo& k : kReportKinds) {
        Catalogos cat;
        ReportParameters p;
        Input e = valida();
        e.kind = k.kind;
        e.unit.clear();
        if (k.unitOptional) {
            EXPECT_NO_THROW(validate(e, p, cat)) << QString::fromUtf16(k.label).toStdString();
        } else {
            EXPECT_THROW(validate(e, p, cat), ValidationError) << QString::fromUtf16(k.label).toStdString();
        }
    }
}

// Writing and reading back must preserve accented letters. Reading also accepts section and key in
// lower case, and an empty text gives an empty title instead of an error.
TEST(Titulo, IniTextRoundTrip) {
    const QString t = textoIniTitulo(QString::fromUtf8("SUBDIRECCIÓN DE NÓMINA"));
    EXPECT_TRUE(t.contains("[PARAMETROS]"));
    EXPECT_TRUE(t.contains(QString::fromUtf8("TitReport=SUBDIRECCIÓN DE NÓMINA")));
    EXPECT_EQ(tituloDeIni(t), QString::fromUtf8("SUBDIRECCIÓN DE NÓMINA"));
    EXPECT_EQ(tituloDeIni("[parametros]\r\ntitreport=Otro\r\n"), "Otro");
    EXPECT_EQ(tituloDeIni(""), "");
}

// Half of the difference in widths, in whole pixels: (601 - 300) / 2 is 150. A panel wider than
// the pages gets a negative left, (200 - 300) / 2 = -50, and is not held at 0.
TEST(Disposicion, ButtonPanelCentredUnderThePages) {
    EXPECT_EQ(izquierdaPanelBotones(600, 300), 150);
    EXPECT_EQ(izquierdaPanelBotones(601, 300), 150);
    EXPECT_EQ(izquierdaPanelBotones(200, 300), -50);
}

// Both ends of the 16-bit range count as inside. Employee codes travel as a double but must be
// whole numbers; the sixteen-digit code refused below lies above 2^53 (9007199254740992), beyond
// which a double no longer holds each integer exactly.
TEST(Codigos, SixteenBitRangeAndEmployeeCodes) {
    EXPECT_TRUE(cabeEnSmallInt(32767));
    EXPECT_FALSE(cabeEnSmallInt(32768));
    EXPECT_TRUE(cabeEnSmallInt(-32768));
    EXPECT_EQ(codigoEmpleado("79123456"), 79123456.0);
    EXPECT_THROW(codigoEmpleado("12.5"), rtl::EConvertError);
    EXPECT_THROW(codigoEmpleado("9999999999999999"), rtl::EConvertError);
}

}  // namespace
