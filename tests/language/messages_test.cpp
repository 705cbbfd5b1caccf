// The envelopes as another SOAP stack reads them: element names, namespaces
// and the typed "anyType" items, checked with an independent reader.
#include "language/vortel_messages.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <iterator>

using namespace vortel;
using rtl::Variant;

namespace {

// One element as the reader saw it. The nil member holds the raw xsi:nil text and is empty when
// the attribute is absent.
struct Seen {
    QString ns, name, nil;
};

// Every element below the Body, with its xsi:type as written (prefix resolved).
std::vector<Seen> elementsOf(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    std::vector<Seen> out;
    bool inBody = false;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        // Body is matched by its local name, whatever prefix the envelope uses. It is not added to
        // the list itself, so index 0 is the message element.
        if (r.name() == QLatin1String("Body")) {
            inBody = true;
            continue;
        }
        if (!inBody) continue;
        Seen s{r.namespaceUri().toString(), r.name().toString(), {}};
        s.nil = r.attributes().value(QString::fromLatin1(kXsiNamespace), QStringLiteral("nil")).toString();
        out.push_back(s);
    }
    // The reader also reports the end after a parse error, so without this check broken XML would
    // look like a short but valid message.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

}  // namespace

TEST(Messages, TranslateWritesEachValueAsATypedAnyTypeInOrder) {
    Translate m;
    // One value for each supported type under test, with the null last so that the typed items
    // line up with the types array.
    m.pDataIN = ArrayOfanyType{{Variant("a"), Variant(std::int16_t(1)), Variant(std::int32_t(2)), Variant(3.5),
                                Variant(true), Variant::null()}};
    const QByteArray xml = envelope(m);
    // The prefixes are bound once on the envelope; check the type names through the text.
    const QString text = QString::fromUtf8(xml);
    // A type name such as "b:string" is plain attribute text to the reader, which resolves no
    // prefix inside it. The binding of b is therefore checked separately.
    EXPECT_TRUE(text.contains(QStringLiteral("xmlns:b=\"http://www.w3.org/2001/XMLSchema\"")));
    const auto e = elementsOf(xml);
    // Eight elements: Translate, pDataIN and six items. The items start at index 2, hence the i +
    // 2 below, and the null is at 7.
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[0].ns, QStringLiteral("http://tempuri.org/"));
    EXPECT_EQ(e[0].name, QStringLiteral("Translate"));
    EXPECT_EQ(e[1].ns, QStringLiteral("http://tempuri.org/"));
    EXPECT_EQ(e[1].name, QStringLiteral("pDataIN"));
    const char* types[] = {"b:string", "b:short", "b:int", "b:double", "b:boolean"};
    for (std::size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(e[i + 2].ns, QStringLiteral("http://schemas.microsoft.com/2003/10/Serialization/Arrays"));
        EXPECT_EQ(e[i + 2].name, QStringLiteral("anyType"));
    }
    // A second pass is needed because Seen does not keep the type attribute. The null is counted
    // among the six but its type is not compared.
    QXmlStreamReader r(xml);
    std::vector<QString> written;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("anyType"))
            written.push_back(r.attributes().value(QString::fromLatin1(kXsiNamespace), QStringLiteral("type")).toString());
    ASSERT_EQ(written.size(), 6u);
    for (std::size_t i = 0; i < std::size(types); ++i) EXPECT_EQ(written[i], QLatin1String(types[i]));
    EXPECT_EQ(e[7].nil, QStringLiteral("true"));
}

// A member can be unset, nil or filled. Here the wrapper, the filled LangId and the nil ProgramId
// make three elements; in the second message the wrapper and Text make two.
TEST(Messages, UnsetMembersAreNotWrittenAndNilOnesAreMarked) {
    GetEspecificactionByLenguage m;
    m.LangId = QStringLiteral("1");
    m.ProgramId.setNil();
    const auto e = elementsOf(envelope(m));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].name, QStringLiteral("LangId"));
    EXPECT_EQ(e[2].name, QStringLiteral("ProgramId"));
    EXPECT_EQ(e[2].nil, QStringLiteral("true"));
    TranslateByAPI t;
    t.Text = QStringLiteral("x");
    EXPECT_EQ(elementsOf(envelope(t)).size(), 2u);
}

TEST(Messages, ServiceResponseMembersLiveInTheCommonNamespace) {
    GetEspecificactionByLenguageResponse m;
    TServiceResponse r;
    r.Especification = QStringLiteral("{}");
    r.ExitCode = 0;
    m.GetEspecificactionByLenguageResult = r;
    // Four elements: the response, its result and the two members that were set. The result
    // element belongs to the service's namespace, while the members inside it switch to the one of
    // their data type.
    const auto e = elementsOf(envelope(m));
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[1].name, QStringLiteral("GetEspecificactionByLenguageResult"));
    EXPECT_EQ(e[1].ns, QStringLiteral("http://tempuri.org/"));
    EXPECT_EQ(e[2].name, QStringLiteral("Especification"));
    EXPECT_EQ(e[2].ns, QStringLiteral("http://schemas.datacontract.org/2004/07/Teluma.Vortel.Common"));
    EXPECT_EQ(e[3].name, QStringLiteral("ExitCode"));
}

TEST(Messages, ReadsWhatAnotherStackWritesWithDefaultNamespacesAndLocalPrefixes) {
    // The message uses a default namespace, and prefix c is declared on the very items whose type
    // uses it. Type names must be resolved with the bindings in force at that element.
    const QByteArray xml =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<TranslateResponse xmlns=\"http://tempuri.org/\"><TranslateResult>0</TranslateResult>"
        "<pDataOUT xmlns:a=\"http://schemas.microsoft.com/2003/10/Serialization/Arrays\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<a:anyType i:type=\"c:string\" xmlns:c=\"http://www.w3.org/2001/XMLSchema\">Fecha &amp; hora</a:anyType>"
        "<a:anyType i:type=\"c:decimal\" xmlns:c=\"http://www.w3.org/2001/XMLSchema\">-12.5</a:anyType>"
        "<a:anyType i:nil=\"true\"/>"
        "<a:anyType>sin tipo</a:anyType>"
        "</pDataOUT><pStError/></TranslateResponse></s:Body></s:Envelope>";
    const auto m = fromEnvelope<TranslateResponse>(xml);
    // A missing result would give -1, so 0 shows that the element was really read.
    EXPECT_EQ(m.TranslateResult.valueOr(-1), 0);
    ASSERT_TRUE(m.pDataOUT.hasValue());
    const auto& items = m.pDataOUT.value().items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].toString(), QStringLiteral("Fecha & hora"));
    EXPECT_EQ(items[1].type(), rtl::VarType::Currency);
    // Currency is held as an integer scaled by 10000, so -12.5 becomes -125000.
    EXPECT_EQ(items[1].toCurrency().scaled, -125000);
    EXPECT_TRUE(items[2].isNull());
    // An item without a type attribute is read as text.
    EXPECT_EQ(items[3].toString(), QStringLiteral("sin tipo"));
    // An empty element is a value, the empty string, and differs from an absent one.
    EXPECT_TRUE(m.pStError.hasValue());
    EXPECT_EQ(m.pStError.value(), QString());
}

TEST(Messages, FaultRaisesWithItsText) {
    try {
        // The fault must surface as an exception while reading, before any response is returned.
        // FAIL covers a normal return, and an exception of another type would escape the handler
        // and fail the test as well.
        fromEnvelope<TranslateResponse>(faultEnvelope(QStringLiteral("s:Server"), QStringLiteral("falló")));
        FAIL() << "no fault";
    } catch (const ESoapFault& f) {
        EXPECT_EQ(f.faultCode(), QStringLiteral("s:Server"));
        EXPECT_EQ(f.message(), QStringLiteral("falló"));
    }
}

TEST(Messages, NestingBeyondTheBoundIsRefused) {
    QByteArray deep;
    // The opening tags put each of the 200 elements inside the one before. parseXml has to raise
    // ESoapError for this input rather than return a tree.
    for (int i = 0; i < 200; ++i) deep += "<a>";
    EXPECT_THROW(parseXml(deep), ESoapError);
}
