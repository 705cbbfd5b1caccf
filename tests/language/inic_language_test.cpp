// Loading the interface language: the statements on the data set, the
// service address, when the service is asked, and where the document goes.
#include "language/inic_language.h"
#include "processes.h"

#include "platform/db/clientdataset.h"
#include "platform/db/provider.h"

#include <gtest/gtest.h>

#include <map>

using namespace language;
using rtl::Variant;

namespace {

// An application server stand-in for the data set: answers each statement
// from a table and records what was asked.
class FakeProvider : public db::ProviderClient {
public:
    // Each entry is one providerOpen call in call order, so asked[0] is the first statement sent.
    // The call's last argument is not kept, so no test can check it.
    struct Asked {
        QString provider, sql;
        std::vector<db::ParamValue> params;
    };
    std::vector<Asked> asked;
    std::map<QString, db::DataPacket> answers;  // by first line of the statement
    bool fail = false;

    // Every call is recorded before either throw, so a refused statement still shows up in asked.
    // A statement with no prepared answer raises an error instead of returning an empty packet,
    // which keeps "no rows" distinct from "unexpected table".
    db::DataPacket providerOpen(const QString& provider, const QString& sql, const std::vector<db::ParamValue>& params,
                                const QString&) override {
        asked.push_back({provider, sql, params});
        if (fail) throw rtl::EDatabaseError(QStringLiteral("sin servidor"));
        // Sections count from 0 and the statements break lines with CRLF, so section 1 is the FROM
        // line: "SELECT COD_LANG\r\nFROM GN_EMPRE\r\nWHERE ..." gives the key "FROM GN_EMPRE". A
        // bare LF in the statement would give an empty key and no match.
        const QString table = sql.section(QStringLiteral("\r\n"), 1, 1);
        auto it = answers.find(table);
        if (it == answers.end()) throw rtl::EDatabaseError(QStringLiteral("sin respuesta para ") + table);
        return it->second;
    }
    // The tests here only open data sets, so a default outcome is enough to satisfy the interface.
    db::ApplyOutcome providerApply(const QString&, const QString&, const std::vector<db::ParamValue>&, const QString&,
                                   const std::vector<db::PacketField>&, int, const std::vector<db::DeltaChange>&) override {
        return {};
    }
};

// One row per value in a single SmallInt column. Values are passed as int16 variants to agree with
// the declared field type.
db::DataPacket langPacket(std::vector<Variant> langs) {
    db::DataPacket p;
    p.fields = {{QStringLiteral("COD_LANG"), db::FieldType::SmallInt}};
    for (auto& l : langs) p.rows.push_back({l});
    return p;
}

// Nulls and blanks go in as given, since skipping them is the job of the code under test. An empty
// vector gives a packet that has its column but no rows.
db::DataPacket urlPacket(std::vector<Variant> urls) {
    db::DataPacket p;
    p.fields = {{QStringLiteral("WES_URLU"), db::FieldType::String, 255}};
    for (auto& u : urls) p.rows.push_back({u});
    return p;
}

// A language component of a class derived from TKLngDefi: not "exactly" one.
class DerivedLngDefi : public TKLngDefi {
public:
    using TKLngDefi::TKLngDefi;
};

// Kept compact on one line because the tests compare it character for character with the text that
// comes back from the service.
const char* kDoc = R"({"texto":{"traducciones":[{"original":"Fecha","traducido":"Date"}]}})";

}  // namespace

class InicLanguageTest : public ::testing::Test {
protected:
    // Both components are children of form_, which deletes them. They differ only in class, so a
    // test that sees own_ change and derived_ stay empty is seeing the exact-class rule at work.
    // The read timeout limits how long a test can hang on a service that accepts but does not
    // answer.
    void SetUp() override {
        ds_.setRemoteServer(&server_);
        form_.setObjectName(QStringLiteral("FrmDulvar"));
        own_ = new TKLngDefi(&form_);
        own_->setObjectName(QStringLiteral("KLngDefi1"));
        derived_ = new DerivedLngDefi(&form_);
        derived_->setObjectName(QStringLiteral("KLngDefi2"));
        targets_.registryComponent = &shared_;
        targets_.form = &form_;
        targets_.transport.readTimeoutMs = 2000;
    }
    // Members are destroyed in reverse order, so ds_ goes before the server it points to. Keep
    // server_ declared first.
    FakeProvider server_;
    db::ClientDataSet ds_;
    QObject form_;
    TKLngDefi shared_;
    TKLngDefi* own_ = nullptr;
    DerivedLngDefi* derived_ = nullptr;
    LanguageTargets targets_;
};

TEST_F(InicLanguageTest, CompanyStatementsParametersAndProvider) {
    // This server exists to be counted: its real port goes into the address row, so any attempt to
    // contact the service would show up in connections().
    langtest::RawServer never("", false);
    server_.answers[QStringLiteral("FROM GN_EMPRE")] = langPacket({Variant(std::int16_t(0))});
    server_.answers[QStringLiteral("FROM GN_WEBSE")] =
        urlPacket({Variant::null(), Variant("   "), Variant(QStringLiteral("  http://127.0.0.1:%1/w  ").arg(never.port())),
                   Variant("http://otra/")});
    // The int16 overload looks the language up by company; the QString overload, used further
    // down, looks it up by user.
    InicLanguage(&ds_, std::int16_t(2), QStringLiteral("KDulvar"), targets_);
    ASSERT_EQ(server_.asked.size(), 2u);
    EXPECT_EQ(server_.asked[0].provider, QStringLiteral("DtsPTemporal"));
    EXPECT_EQ(server_.asked[0].sql, QStringLiteral("SELECT COD_LANG\r\nFROM GN_EMPRE\r\nWHERE UPPER(COD_EMPR) = :PSM_COD_EMPR"));
    ASSERT_EQ(server_.asked[0].params.size(), 1u);
    EXPECT_EQ(server_.asked[0].params[0].name, QStringLiteral("PSM_COD_EMPR"));
    // The code travels as a SmallInt, not as text, although the statement wraps the column in
    // UPPER.
    EXPECT_EQ(server_.asked[0].params[0].value.type(), rtl::VarType::SmallInt);
    EXPECT_EQ(server_.asked[0].params[0].value.toInt(), 2);
    EXPECT_EQ(server_.asked[1].sql, QStringLiteral("SELECT WES_URLU\r\nFROM GN_WEBSE\r\nWHERE UPPER(TIP_SERV) = :PST_TIP_SERV"));
    EXPECT_EQ(server_.asked[1].params[0].value.toString(), QStringLiteral("EML"));
    // Language 0: the address was read, no service was contacted.
    EXPECT_EQ(never.connections(), 0);
    EXPECT_EQ(shared_.jsonText(), QString());
}

TEST_F(InicLanguageTest, FirstNonBlankAddressTrimmed) {
    server_.answers[QStringLiteral("FROM GN_WEBSE")] =
        urlPacket({Variant::null(), Variant("   "), Variant("  http://uno/w  "), Variant("http://dos/")});
    EXPECT_EQ(translationServiceAddress(ds_), QStringLiteral("http://uno/w"));
    server_.answers[QStringLiteral("FROM GN_WEBSE")] = urlPacket({});
    EXPECT_EQ(translationServiceAddress(ds_), QString());
}

TEST_F(InicLanguageTest, UserLanguageFetchesTheDocumentForTheRegistryAndTheFormsOwnComponents) {
    langtest::VortelProcess service;
    // The language "1" and the program "KDulvar" must agree with the COD_LANG row and the program
    // argument below, or the service would have no document to return.
    ASSERT_EQ(service.loadText("1", kDoc, "KDulvar"), 0);
    server_.answers[QStringLiteral("FROM GN_USUAR")] = langPacket({Variant(std::int16_t(1))});
    server_.answers[QStringLiteral("FROM GN_WEBSE")] = urlPacket({Variant(QString::fromStdString(service.url()))});
    // Set before the call: with no provider name, as in the company test, the statements go to
    // DtsPTemporal.
    ds_.setProviderName(QStringLiteral("DtsPropio"));
    InicLanguage(&ds_, QStringLiteral("ANALISTA"), QStringLiteral("KDulvar"), targets_);
    EXPECT_EQ(server_.asked[0].provider, QStringLiteral("DtsPropio"));  // a provider given is kept
    EXPECT_EQ(server_.asked[0].sql, QStringLiteral("SELECT COD_LANG\r\nFROM GN_USUAR\r\nWHERE UPPER(COD_USUA) = :PST_COD_USUA"));
    EXPECT_EQ(server_.asked[0].params[0].value.toString(), QStringLiteral("ANALISTA"));
    EXPECT_EQ(shared_.jsonText(), QString::fromUtf8(kDoc));
    EXPECT_EQ(own_->jsonText(), QString::fromUtf8(kDoc));
    EXPECT_EQ(derived_->jsonText(), QString());  // not exactly of the class
}

// One way for loading to go wrong. The name serves both as the test's suffix and as its printed
// form.
struct SwallowCase {
    const char* name;
    bool providerFails;
    int lang;
    bool serviceUp;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping the bytes of the struct.
void PrintTo(const SwallowCase& c, std::ostream* os) { *os << c.name; }

// TEST_P needs a parameter interface on top of the fixture. InicLanguageTest already derives from
// testing::Test, so only WithParamInterface is added.
class InicLanguageSwallows : public InicLanguageTest, public ::testing::WithParamInterface<SwallowCase> {};

TEST_P(InicLanguageSwallows, EveryFailureLeavesTheProgramUntranslated) {
    const SwallowCase& c = GetParam();
    // The address row points at a port where nobody listens, so a case that gets as far as calling
    // the service fails there too.
    const int port = langtest::closedPort();
    server_.fail = c.providerFails;
    server_.answers[QStringLiteral("FROM GN_EMPRE")] = langPacket({Variant(std::int16_t(c.lang))});
    server_.answers[QStringLiteral("FROM GN_WEBSE")] =
        urlPacket({Variant(QStringLiteral("http://127.0.0.1:%1/wsvortel").arg(port))});
    // Startup must go on without a translation, so errors from the data set or the service may not
    // escape, and both components must still be empty afterwards.
    EXPECT_NO_THROW(InicLanguage(&ds_, std::int16_t(1), QStringLiteral("KDulvar"), targets_));
    EXPECT_EQ(shared_.jsonText(), QString());
    EXPECT_EQ(own_->jsonText(), QString());
}

// The lambda turns each case name into the test name suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Failures, InicLanguageSwallows,
                         ::testing::Values(SwallowCase{"ServerDown", true, 1, false},
                                           SwallowCase{"ServiceDown", false, 1, false},
                                           SwallowCase{"NegativeLanguage", false, -3, false},
                                           SwallowCase{"LanguageBeyondSixteenBits", false, 65536, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// Without a data set there is nowhere to send a statement, so the call has to return before using
// the pointer.
TEST_F(InicLanguageTest, MissingDataSetDoesNothing) {
    EXPECT_NO_THROW(InicLanguage(nullptr, QStringLiteral("X"), QStringLiteral("KDulvar"), targets_));
    EXPECT_TRUE(server_.asked.empty());
}

// All three components hold the same document, so dictionariesBuilt() tells which ones were
// actually run: setting the text alone does not build them, as derived_ shows. The objects to
// translate hang from root, while form_ only supplies the components.
TEST_F(InicLanguageTest, TraducirRunsTheRegistryComponentThenTheFormsExactOnes) {
    QObject root;
    auto* lbl = new QObject(&root);
    lbl->setObjectName(QStringLiteral("LblA"));
    lbl->setProperty("Caption", QStringLiteral("x"));  // dynamic: no published caption
    shared_.setJsonText(QString::fromUtf8(kDoc));
    own_->setJsonText(QString::fromUtf8(kDoc));
    derived_->setJsonText(QString::fromUtf8(kDoc));
    Traducir(&shared_, &form_, &root);
    EXPECT_TRUE(shared_.dictionariesBuilt());
    EXPECT_TRUE(own_->dictionariesBuilt());
    EXPECT_FALSE(derived_->dictionariesBuilt());
}
