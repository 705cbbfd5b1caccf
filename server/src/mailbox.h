#pragma once
// The users' mailbox passwords (GN_USUAR.PAS_MBOX): kept encrypted with a key
// the server holds in a file of its own (never in the database), and handed
// out only by the mail-sender statement, to a session of that same user.
#include <array>
#include <string>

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

// "zb1:" + base64(nonce | MAC | ciphertext): what PAS_MBOX stores.
std::string seal(const Key& key, const std::string& password);
// The password of a sealed value; false when the value is not sealed or does
// not open under this key (tampered, other key).
bool open(const Key& key, const std::string& sealed, std::string& password);
bool isSealed(const std::string& value);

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
