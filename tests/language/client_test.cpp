// The translation service client against the real stand-in on a free port,
// and against raw servers that answer garbage or nothing.
#include "language/vortel_client.h"
#include "processes.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <chrono>

using langtest::RawServer;
using langtest::VortelProcess;
using rtl::Variant;
using rtl::VariantArray;
using vortel::TVORTELClientObject;

namespace {

const char* kDoc = R"({"texto":{"traducciones":[{"original":"Generar","traducido":"Generate"},
                                                {"original":"Fecha","traducido":"Date"}]}})";

// One service process serves a whole suite, because starting it for each test would be costly and
// the tests only read from it. Especificacion derives from this class but is a suite of its own,
// so set-up and tear-down run again for it on the same static pointer.
class ClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new VortelProcess();
        // Language 1 is loaded for KDulvar alone, while language 2 is loaded without naming a
        // program. That difference decides the later cases: an unknown program finds nothing under
        // language 1 but gets the general document under language 2.
        ASSERT_EQ(service_->loadText("1", kDoc, "KDulvar"), 0);
        ASSERT_EQ(service_->loadText("2", R"({"texto":{"traducciones":[{"original":"Fecha","traducido":"Data"}]}})"), 0);
    }
    static void TearDownTestSuite() {
        delete service_;
        // Another suite may use the same pointer afterwards, so it must not keep the address of
        // the deleted process.
        service_ = nullptr;
    }
    static VortelProcess* service_;
};
VortelProcess* ClientTest::service_ = nullptr;

struct Call {
    // -1 matches neither of the results the tests expect, 0 and 1.
    int result = -1;
    Variant out;
    QString error;
};

// Makes one Especificacion call with a fresh client and gathers the result and both output
// parameters. Options left out fall back to the default transport settings; only the timeout test
// passes its own.
Call documentCall(const std::string& url, VariantArray in, vortel::TransportOptions o = {}) {
    TVORTELClientObject c;
    c.setUrl(QString::fromStdString(url));
    c.setTransportOptions(o);
    Call r;
    // Both outputs start with stale text, so a client that returns without writing them fails the
    // checks. A successful call, for instance, has to turn "previous" into an empty error.
    r.out = Variant(QStringLiteral("previous"));
    r.error = QStringLiteral("previous");
    r.result = c.Especificacion(Variant(std::move(in)), r.out, r.error);
    return r;
}

}  // namespace

// ---------------------------------------------------------------- Especificacion

struct SpecCase {
    const char* name;
    VariantArray in;
    // When false, the call must still give result 0 and an array of one element, but that element
    // is empty.
    bool document;  // element 0 holds the loaded document
};
// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of a dump of the struct.
void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.name; }

class Especificacion : public ClientTest, public ::testing::WithParamInterface<SpecCase> {};

// Result 0 says that the call went through, not that a document was found. A caller can tell the
// two apart only by looking at element 0.
TEST_P(Especificacion, AnswersZeroAndTheDocumentOnlyForExitCodeZero) {
    const SpecCase& c = GetParam();
    const Call r = documentCall(service_->url(), c.in);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error, QString());
    // These two checks are fatal because the lines below index element 0, which must exist first.
    ASSERT_TRUE(r.out.isArray());
    ASSERT_EQ(r.out.arrayLength(), 1u);
    if (c.document) EXPECT_EQ(r.out[0].toString(), QString::fromUtf8(kDoc));
    else
        EXPECT_TRUE(r.out[0].isEmpty());
}

// The first two cases show that the program code matches regardless of case and surrounding
// spaces. Language 7 has nothing loaded, and KOtro has no general document under language 1 to
// fall back on, so both give an empty element. The lambda turns each name into the test's suffix,
// so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Service, Especificacion,
    ::testing::Values(SpecCase{"LanguageAndProgram", {Variant(std::int16_t(1)), Variant("KDulvar")}, true},
                      SpecCase{"ProgramCodeInAnyCase", {Variant(std::int16_t(1)), Variant(" kdulvar ")}, true},
                      SpecCase{"UnknownLanguageIsExitCodeFive", {Variant(std::int16_t(7)), Variant("KDulvar")}, false},
                      SpecCase{"UnknownProgramIsExitCodeFive", {Variant(std::int16_t(1)), Variant("KOtro")}, false}),
    [](const auto& i) { return std::string(i.param.name); });

// KCualquiera was never loaded, yet language 2 answers with the document loaded for no particular
// program.
TEST_F(ClientTest, EspecificacionFallsBackToTheLanguageDocumentForEveryProgram) {
    const Call r = documentCall(service_->url(), {Variant(std::int16_t(2)), Variant("KCualquiera")});
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.out[0].toString().contains(QStringLiteral("\"Data\"")));
}

// The same document must come back through the second path. The language is passed as a string
// here and as a 16-bit integer in the parameterised cases, so both forms are covered.
TEST_F(ClientTest, EspecificacionReachesTheDevelopmentPathToo) {
    const Call r = documentCall(service_->url("/SKWsVortel.svc/soap"), {Variant("1"), Variant("KDulvar")});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out[0].toString(), QString::fromUtf8(kDoc));
}

TEST_F(ClientTest, SoapFaultGivesResultOneAndTheFaultText) {
    // The service refuses an empty program with a fault.
    const Call r = documentCall(service_->url(), {Variant("1"), Variant("")});
    EXPECT_EQ(r.result, 1);
    // The fault text must arrive unchanged, with no prefix or suffix, hence the equality check
    // rather than a substring search.
    EXPECT_EQ(r.error, QStringLiteral("LangId y ProgramId son obligatorios"));
}

TEST_F(ClientTest, UnknownPathIsAnHttpError) {
    const Call r = documentCall(service_->url("/otra"), {Variant("1"), Variant("KDulvar")});
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.error.contains(QStringLiteral("HTTP 404"))) << r.error.toStdString();
}

// ---------------------------------------------------------------- Traducir / Diccionario

TEST_F(ClientTest, TraducirPassesMixedSimpleValuesInOrderAndTheyComeBackTyped) {
    TVORTELClientObject c;
    c.setUrl(QString::fromStdString(service_->url()));
    // The 250 milliseconds make the test fail if the time loses its fraction of a second on the
    // way.
    const QDateTime when(QDate(2024, 4, 30), QTime(13, 45, 10, 250));
    // Element 0 is the language and the rest are the values to translate. 100000 does not fit in
    // 16 bits and 2^40 does not fit in 32, so a narrower type would lose them. The byte array gets
    // an explicit length of 3.
    const VariantArray in{Variant("1"), Variant(" generar "), Variant(std::int16_t(-7)),
                          Variant(std::int32_t(100000)), Variant(std::int64_t(1) << 40), Variant(2.5),
                          Variant(true), Variant::null(), Variant(rtl::Currency{123456789}),
                          Variant::dateTime(when), Variant(QByteArray("\x01\x02z", 3)), Variant("Sin traducción")};
    Variant out;
    QString error = QStringLiteral("x");
    ASSERT_EQ(c.Traducir(Variant(in), out, error), 0) << error.toStdString();
    EXPECT_EQ(error, QString());
    ASSERT_TRUE(out.isArray());
    // The language is not echoed, so 12 inputs give 11 outputs and in[i] is found at out[i - 1]. "
    // generar " matches Generar despite its case and spaces; the text without a translation and
    // the values that are not strings come back unchanged.
    const VariantArray expected{Variant("Generate"), in[2], in[3], in[4], in[5], in[6], in[7], in[8], in[9], in[10], in[11]};
    ASSERT_EQ(out.arrayLength(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The type is checked apart from the value, so a 16-bit -7 that returned as a 32-bit -7 is
        // caught.
        EXPECT_EQ(out[i].type(), expected[i].type()) << "item " << i;
        EXPECT_TRUE(out[i] == expected[i]) << "item " << i << ": " << out[i].toString().toStdString();
    }
}

TEST_F(ClientTest, TraducirReportsTheServiceResultAndError) {
    TVORTELClientObject c;
    c.setUrl(QString::fromStdString(service_->url()));
    Variant out;
    QString error;
    // No document exists for language 9. Traducir reports that as result 1 with the service's
    // message, whereas Especificacion gives result 0 and an empty element for an unloaded
    // language.
    EXPECT_EQ(c.Traducir(Variant(VariantArray{Variant("9"), Variant("Fecha")}), out, error), 1);
    EXPECT_EQ(error, QStringLiteral("No hay traducciones para el idioma 9"));
    EXPECT_TRUE(out.isArray());
    EXPECT_EQ(out.arrayLength(), 0u);
}

TEST_F(ClientTest, DiccionarioAnswersThePairsOfTheProgram) {
    TVORTELClientObject c;
    c.setUrl(QString::fromStdString(service_->url()));
    Variant out;
    QString error;
    ASSERT_EQ(c.Diccionario(Variant(VariantArray{Variant("1"), Variant("KDulvar")}), out, error), 0) << error.toStdString();
    // The answer is a flat array of original and translation in turn, so two pairs make four
    // elements. Originals come back in upper case, and FECHA precedes GENERAR although the
    // document lists them the other way round.
    ASSERT_EQ(out.arrayLength(), 4u);
    EXPECT_EQ(out[0].toString(), QStringLiteral("FECHA"));
    EXPECT_EQ(out[1].toString(), QStringLiteral("Date"));
    EXPECT_EQ(out[2].toString(), QStringLiteral("GENERAR"));
    EXPECT_EQ(out[3].toString(), QStringLiteral("Generate"));
}

TEST_F(ClientTest, TranslateByApiThroughTheProxy) {
    // This test goes straight to the proxy, without the client object, so it sees the service's
    // own exit code and optional fields.
    auto proxy = vortel::ObtenerServicio(false, QString::fromStdString(service_->url()));
    vortel::TranslateByAPI req;
    req.Text = QStringLiteral("fecha");
    req.Source = QStringLiteral("0");
    req.Target = QStringLiteral("2");
    const auto resp = proxy->TranslateByAPI(req);
    ASSERT_TRUE(resp.TranslateByAPIResult.hasValue());
    // A missing exit code becomes -1 and fails the check, instead of passing for the 0 of success.
    EXPECT_EQ(resp.TranslateByAPIResult.value().ExitCode.valueOr(-1), 0);
    EXPECT_EQ(resp.TranslateByAPIResult.value().Especification.valueOr(), QStringLiteral("Data"));
}

TEST_F(ClientTest, DescriptionModeFindsTheEndpointInTheServiceDescription) {
    // With true, the address given is that of the service description, not of the endpoint. The
    // call can succeed only if the proxy gets from that description to a working endpoint.
    auto proxy = vortel::ObtenerServicio(true, QString::fromStdString(service_->url("/wsvortel?wsdl")));
    vortel::GetEspecificactionByLenguage req;
    req.LangId = QStringLiteral("1");
    req.ProgramId = QStringLiteral("KDulvar");
    const auto resp = proxy->GetEspecificactionByLenguage(req);
    ASSERT_TRUE(resp.GetEspecificactionByLenguageResult.hasValue());
    EXPECT_EQ(resp.GetEspecificactionByLenguageResult.value().ExitCode.valueOr(-1), 0);
}

// ---------------------------------------------------------------- failures of the transport

TEST(ClientFailure, ClosedPortGivesResultOneAndTheTransportText) {
    const int port = langtest::closedPort();
    const Call r = documentCall("http://127.0.0.1:" + std::to_string(port) + "/wsvortel", {Variant("1"), Variant("K")});
    EXPECT_EQ(r.result, 1);
    // The message carries the host, the port and the kind of failure in brackets. The timeout test
    // looks for [Read] in the same way, so the bracketed words tell the two failures apart.
    EXPECT_EQ(r.error, QStringLiteral("No se pudo conectar con el servicio de traducción en 127.0.0.1:%1 [Connection]").arg(port));
}

struct GarbageCase {
    const char* name;
    const char* status;  // nullptr: `body` is sent raw, without HTTP
    const char* body;
    // Only a part of the message is given, in UTF-8, which is why the test converts it with
    // fromUtf8 before searching.
    const char* errorPart;
};
void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.name; }

// Content-Length is computed from the body, so a case fails because of what it contains and not
// because of a wrong length. Since the body is a C string, a case cannot hold a zero byte.
std::string replyOf(const GarbageCase& c) {
    if (!c.status) return c.body;
    const std::string body = c.body;
    return std::string("HTTP/1.1 ") + c.status + "\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ClientGarbage : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(ClientGarbage, GivesResultOneAndAMessage) {
    RawServer raw(replyOf(GetParam()), false);
    const Call r = documentCall("http://127.0.0.1:" + std::to_string(raw.port()) + "/x", {Variant("1"), Variant("K")});
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(GetParam().errorPart))) << r.error.toStdString();
    // Exactly one connection means that the client does not retry after a bad answer.
    EXPECT_EQ(raw.connections(), 1);
}

// The cases go wrong at successive layers: XML syntax, the envelope, the response element, the
// result element and the value inside it. An empty body reads as an empty document under status
// 200, but under 503 the status itself must be reported.
INSTANTIATE_TEST_SUITE_P(
    Answers, ClientGarbage,
    ::testing::Values(
        GarbageCase{"NotXml", "200 OK", "not xml!!", "Respuesta no válida"},
        GarbageCase{"Empty", "200 OK", "", "documento vacío"},
        GarbageCase{"NotAnEnvelope", "200 OK", "<a></a>", "no es un sobre SOAP"},
        GarbageCase{"WrongResponseElement", "200 OK",
                    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                    "<TranslateResponse xmlns=\"http://tempuri.org/\"/></s:Body></s:Envelope>",
                    "se esperaba el elemento GetEspecificactionByLenguageResponse"},
        GarbageCase{"ResultMissing", "200 OK",
                    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                    "<GetEspecificactionByLenguageResponse xmlns=\"http://tempuri.org/\"/></s:Body></s:Envelope>",
                    "falta GetEspecificactionByLenguageResult"},
        GarbageCase{"ExitCodeNotANumber", "200 OK",
                    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                    "<GetEspecificactionByLenguageResponse xmlns=\"http://tempuri.org/\">"
                    "<GetEspecificactionByLenguageResult xmlns:a=\"http://schemas.datacontract.org/2004/07/Teluma.Vortel.Common\">"
                    "<a:ExitCode>cero</a:ExitCode></GetEspecificactionByLenguageResult>"
                    "</GetEspecificactionByLenguageResponse></s:Body></s:Envelope>",
                    "ExitCode no es un entero"},
        GarbageCase{"WithADtd", "200 OK", "<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;&a;&a;</x>", "DTD"},
        GarbageCase{"NotHttp", nullptr, "\x16\x03\x01 garbage that is not HTTP\r\n\r\n", "servicio de traducción"},
        GarbageCase{"ServerErrorWithoutFault", "503 Service Unavailable", "", "HTTP 503"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(ClientFailure, ServiceThatHangsFailsAfterTheReadTimeout) {
    RawServer raw("", true);
    vortel::TransportOptions o;
    o.readTimeoutMs = 300;
    // The steady clock is not affected by changes to the system time during the test.
    const auto t0 = std::chrono::steady_clock::now();
    const Call r = documentCall("http://127.0.0.1:" + std::to_string(raw.port()) + "/x", {Variant("1"), Variant("K")}, o);
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.error.contains(QStringLiteral("[Read]"))) << r.error.toStdString();
    // The limit is far above the 300 ms timeout to allow for slow machines, yet still shows that
    // the configured timeout ended the wait.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// A scheme the client does not accept comes back as result 1 with the address quoted in the
// message. An exception leaving the call would fail the test.
TEST(ClientFailure, InvalidAddressIsReportedNotRaised) {
    const Call r = documentCall("ftp://127.0.0.1/x", {Variant("1"), Variant("K")});
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.error, QStringLiteral("Dirección no válida del servicio de traducción: 'ftp://127.0.0.1/x'"));
}

TEST(ClientFailure, ErrorClearsThePreviousOutputOfTraducir) {
    TVORTELClientObject c;
    c.setUrl(QStringLiteral("http://127.0.0.1:%1/").arg(langtest::closedPort()));
    // The stale value must be gone after a failed call, so that a caller who overlooks the result
    // does not take old output for a new answer.
    Variant out(QStringLiteral("previous"));
    QString error;
    EXPECT_EQ(c.Traducir(Variant(VariantArray{Variant("1")}), out, error), 1);
    EXPECT_TRUE(out.isEmpty());
}

// ---------------------------------------------------------------- registration and defaults

TEST(ClientSetUp, RegistrationHappensOnceAndNamesTheActions) {
    // Two objects and an explicit call give three chances to register, and the count must still be
    // 1. The count covers the whole process, including clients made by earlier tests.
    TVORTELClientObject a, b;
    TVORTELClientObject::RegisterInterfaceService();
    EXPECT_EQ(vortel::registrationCount(), 1);
    EXPECT_EQ(vortel::registeredSoapAction(QStringLiteral("GetEspecificactionByLenguage")),
              QStringLiteral("http://tempuri.org/IKWsVortel/GetEspecificactionByLenguage"));
    EXPECT_EQ(vortel::registeredSoapAction(QStringLiteral("TranslateByAPI")),
              QStringLiteral("http://tempuri.org/IKWsVortel/TranslateByAPI"));
}

TEST(ClientSetUp, DevelopmentDefaultAddresses) {
    EXPECT_EQ(vortel::defaultAddress(false), QStringLiteral("http://localhost:54310/SKWsVortel.svc/soap"));
    EXPECT_EQ(vortel::defaultAddress(true), QStringLiteral("http://localhost:54310/SKWsVortel.svc?wsdl"));
}

// ---------------------------------------------------------------- the stand-in's own commands

TEST(StandIn, LoadRefusesADocumentThatIsNotAJsonObjectAndStopsCleanlyOnSigterm) {
    // The test stops the service at the end, so it needs a process of its own rather than the
    // shared one.
    VortelProcess service;
    // Four refusals, each with code 1: broken JSON, valid JSON that is an array, a blank language
    // and a file that does not exist. The service must still stop with code 0 afterwards.
    EXPECT_EQ(service.loadText("1", "{roto"), 1);
    EXPECT_EQ(service.loadText("1", "[]"), 1);
    EXPECT_EQ(service.loadText(" ", "{}"), 1);
    EXPECT_EQ(service.load("1", service.dir() + "/no-existe.json"), 1);
    EXPECT_EQ(service.stop(), 0);
}

TEST(StandIn, DemoDocumentCoversTheParameterFormCaptions) {
    VortelProcess service;
    ASSERT_EQ(service.load("1", langtest::sourceDir() + "/tools/vortel/demo/en.json"), 0);
    TVORTELClientObject c;
    c.setUrl(QString::fromStdString(service.url()));
    // After the language come six captions, matching the six expected texts. The ampersand of
    // "&Generar" has to survive translation, while the spaces around "Tipos de Nómina" do not come
    // back.
    const VariantArray in{Variant("1"), Variant("&Generar"), Variant("Generar Reporte"), Variant("Fecha Inicio"),
                          Variant(" Tipos de Nómina "), Variant("Prototipo Retención en la Fuente"), Variant("Firmas")};
    Variant out;
    QString error;
    ASSERT_EQ(c.Traducir(Variant(in), out, error), 0) << error.toStdString();
    const QStringList want{QStringLiteral("&Generate"), QStringLiteral("Generate Report"), QStringLiteral("Start Date"),
                           QStringLiteral("Payroll Types"), QStringLiteral("Withholding Tax Prototype"),
                           QStringLiteral("Signatures")};
    ASSERT_EQ(out.arrayLength(), std::size_t(want.size()));
    for (qsizetype i = 0; i < want.size(); ++i) EXPECT_EQ(out[std::size_t(i)].toString(), want[i]);
}
