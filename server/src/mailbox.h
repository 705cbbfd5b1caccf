#pragma once
// The users' mailbox passwords (GN_USUAR.PAS_MBOX): kept encrypted with a key
// the server holds in a file of its own (never in the database), and handed
// out only by the mail-sender statement, to a session of that same user.
#include <array>
#include <string>

namespace zorsrv {
class Connection;
}

namespace zorsrv::mailbox {

// The secret key of crypto_secretbox. Wiped when it goes.
class Key {
public:
    Key();
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Reads the key file; creates it (mode 0600, fresh random key) when it is
    // missing. Refuses a file that others may read or of the wrong size.
    // Raises std::runtime_error with a text that never holds key bytes.
    static void load(const std::string& path, Key& out);
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, 32> bytes_{};
};

// Longest password that still fits the column once encrypted.
constexpr std::size_t kMaxPasswordBytes = 150;

// "zb2:" + base64(nonce | MAC | ciphertext): what PAS_MBOX stores. The box
// is sealed under a key derived from the server's key and the user's code
// (upper-cased, trimmed), so a value moved to another user's row opens for
// nobody.
std::string seal(const Key& key, const std::string& password, const std::string& user);
// The password of a value sealed for `user`; false when the value is not
// sealed, was sealed for another user, or does not open under this key.
bool open(const Key& key, const std::string& sealed, const std::string& user, std::string& password);
// Sealed by either form ("zb1:" of earlier versions: not bound to a user).
bool isSealed(const std::string& value);
// Re-seals every value of the earlier form for the user of its row (done
// once when the server starts with its key); a value that does not open
// under the key is left as it is (and opens for nobody). Returns how many.
int bindLegacyValues(Connection& c, const Key& key);

// True when the text is the mail-sender statement: the same words,
// punctuation and parameter as
//   SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR
//   WHERE (UPPER (COD_USUA) = UPPER (:P_COD_USUA))
// apart from blanks, comments and the case of the words.
bool isSenderStatement(const std::string& sql);
// The server's own text of that statement (?1 = the user code).
const std::string& senderStatement();
// The parameter of the sender statement.
inline const char* kSenderParam = "P_COD_USUA";

}  // namespace zorsrv::mailbox
