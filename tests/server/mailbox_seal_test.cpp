// Sealed mailbox passwords are bound to their user: the box of one user opens
// for that user only, and values of the earlier, unbound form are sealed
// again for the user of their row.
#include "backend.h"
#include "mailbox.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zorsrv;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "zorseal-XXXXXX").string();
        if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
        path = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A value as the earlier versions stored it: "zb1:" + base64(nonce | box)
// under the file's key itself.
std::string legacySeal(const mailbox::Key& key, const std::string& password) {
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                          password.size(), box.data(), key.data());
    std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    return "zb1:" + b64;
}

std::string text(Connection& c, const std::string& sql) {
    auto st = c.prepare(sql, false);
    return st->step() ? st->cell(0).s : std::string();
}

TEST(MailboxSeal, ABoxOpensForItsOwnUserOnly) {
    ASSERT_GE(sodium_init(), 0);
    TempDir dir;
    mailbox::Key key;
    mailbox::Key::load((dir.path / "k").string(), key);
    const std::string sealed = mailbox::seal(key, "secreto-1", "ANA");
    EXPECT_EQ(sealed.rfind("zb2:", 0), 0u);
    EXPECT_TRUE(mailbox::isSealed(sealed));
    std::string out;
    for (const char* same : {"ANA", "ana", "  Ana "}) {
        ASSERT_TRUE(mailbox::open(key, sealed, same, out)) << same;
        EXPECT_EQ(out, "secreto-1");
    }
    for (const char* other : {"PEDRO", "ANA2", "", "AN"}) {
        EXPECT_FALSE(mailbox::open(key, sealed, other, out)) << other;
        EXPECT_TRUE(out.empty());
    }
    // The unbound form of earlier versions opens for nobody as it stands.
    EXPECT_FALSE(mailbox::open(key, legacySeal(key, "secreto-1"), "ANA", out));
    EXPECT_THROW(mailbox::seal(key, "x", " "), std::runtime_error);
}

TEST(MailboxSeal, ValuesOfTheEarlierFormAreBoundToTheUserOfTheirRow) {
    ASSERT_GE(sodium_init(), 0);
    TempDir dir;
    mailbox::Key key;
    mailbox::Key::load((dir.path / "k").string(), key);
    auto backend = openSqlite((dir.path / "db").string());
    auto c = backend->connect();
    c->exec("CREATE TABLE GN_USUAR (COD_USUA CHAR(8) NOT NULL PRIMARY KEY, PAS_MBOX VARCHAR(255))");
    c->exec("INSERT INTO GN_USUAR VALUES ('ANA', '" + legacySeal(key, "de-ana") + "'), ('PEDRO', 'zb1:no-abre'), ('LUIS', NULL)");
    EXPECT_EQ(mailbox::bindLegacyValues(*c, key), 1);
    const std::string ana = text(*c, "SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'");
    std::string out;
    ASSERT_TRUE(mailbox::open(key, ana, "ANA", out)) << ana;
    EXPECT_EQ(out, "de-ana");
    EXPECT_FALSE(mailbox::open(key, ana, "PEDRO", out));
    EXPECT_EQ(text(*c, "SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'PEDRO'"), "zb1:no-abre");  // left as it was
    EXPECT_EQ(mailbox::bindLegacyValues(*c, key), 0);                                              // once
}

}  // namespace
