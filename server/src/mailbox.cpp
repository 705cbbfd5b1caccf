/*
 * Encrypts and decrypts mailbox passwords with libsodium's secretbox, looks after the key file
 * this depends on, and recognises the statement that reads them. Key::load() has to fill the key
 * first; seal() and open() then derive a key for one user from it and leave the text form to
 * sealWith() and openWith(). bindLegacyValues() opens older values directly under the server's key
 * and passes them through seal(), which ties them to their row's user. isSenderStatement() needs
 * no key: it compares the tokens of a text with those of the expected statement.
 */
#include "mailbox.h"
#include "backend.h"

#include "sqltext.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zorsrv::mailbox {

namespace {

// The prefix tells which key a value needs: "zb1:" the server's key itself, "zb2:" the key derived
// for the user. open() takes "zb2:" alone, so an older value yields nothing until
// bindLegacyValues() has converted it.
const std::string kLegacyPrefix = "zb1:";
const std::string kPrefix = "zb2:";

// The form of a user code that goes into the key: " ana\r\n" gives "ANA", a blank code gives "",
// which seal() and open() refuse. Changing this rule changes the derived keys, and values already
// stored would no longer open.
std::string userCode(const std::string& user) {
    const auto b = user.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = user.find_last_not_of(" \t\r\n");
    std::string u = user.substr(b, e - b + 1);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The box key of one user: BLAKE2b keyed with the server's key over a label
// and the user's code.
struct UserKey {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
    UserKey(const unsigned char* master, const std::string& user) {
        // The label has 16 characters; a length of 17 takes in its closing zero byte too, which
        // separates label and code. It is part of the hashed text, so it must stay for stored
        // values to open.
        const std::string msg = std::string("zor-mailbox-user", 17) + userCode(user);
        crypto_generichash(bytes.data(), bytes.size(), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), master,
                           crypto_secretbox_KEYBYTES);
    }
    // Runs also when sealing throws, so the derived key does not outlive the call that needed it.
    ~UserKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// Lays out nonce (24 bytes), MAC (16) and ciphertext (as long as the password), then encodes them.
// A password of 10 bytes makes a box of 50, 68 characters of base64 and 72 with the prefix.
std::string sealWith(const unsigned char* k, const std::string& prefix, const std::string& password) {
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    // A fresh nonce for each value: two boxes under one key must not share it. Sealing the same
    // password twice therefore gives different texts.
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                          password.size(), box.data(), k);
    std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counted a terminating zero, which must not end up in the stored text.
    b64.resize(std::strlen(b64.c_str()));
    return prefix + b64;
}

// Leaves `password` empty on each failure. It must not be the same string as `sealed`, since it is
// cleared before that is read.
bool openWith(const unsigned char* k, const std::string& prefix, const std::string& sealed, std::string& password) {
    password.clear();
    if (sealed.rfind(prefix, 0) != 0) return false;
    const std::string b64 = sealed.substr(prefix.size());
    // Decoded bytes are never more than the base64 characters, so this size is enough.
    std::vector<unsigned char> box(b64.size());
    std::size_t len = 0;
    // With no end pointer given, libsodium rejects text left over after the base64; with no ignore
    // list, blanks fail as well.
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Guards the unsigned subtraction below. Exactly 40 bytes is allowed and opens as an empty
    // password.
    if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The MAC is checked first, so a wrong key, another user's code or an altered byte ends here.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, box.data(), k) != 0) {
        sodium_memzero(plain.data(), plain.size());
        return false;
    }
    password = std::move(plain);
    return true;
}

std::string errnoText() { return std::strerror(errno); }

// write() may take only part of the bytes, so it goes on from where it stopped; a result of 0
// counts as failure, or the loop could spin for ever.
bool writeAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// The significant tokens of a text: no blanks, no comments; words and
// parameters by their upper-cased text, the rest by its characters.
std::vector<std::string> significant(const std::string& sql) {
    using K = sqltext::Token::Kind;
    std::vector<std::string> out;
    for (const auto& t : sqltext::tokenize(sql, sqltext::Dialect::Sqlite)) {
        switch (t.kind) {
            case K::Space:
            case K::Comment: break;
            // The leading letter keeps the kinds apart, so a word never equals a parameter or
            // other token with the same characters.
            case K::Word: out.push_back("w" + t.text); break;
            case K::Param: out.push_back("p" + t.text); break;
            default: out.push_back("o" + sql.substr(t.offset, t.length)); break;
        }
    }
    // Drops one closing semicolon only; a second one, or a further statement, still makes the
    // lists differ.
    if (!out.empty() && out.back() == "o;") out.pop_back();
    return out;
}

}  // namespace

Key::Key() = default;
Key::~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

void Key::load(const std::string& path, Key& out) {
    // Ties the plain 32 of the header to libsodium's constant.
    static_assert(sizeof(out.bytes_) == crypto_secretbox_KEYBYTES);
    // A symbolic link at the path fails with an error other than ENOENT, so it is neither followed
    // nor taken for a missing key.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // A new key, readable by the server's user only.
        const mode_t old = ::umask(077);
        // O_EXCL lets one process create the file; another that gets EEXIST goes on to read what
        // the first one made.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        ::umask(old);
        if (fd < 0 && errno != EEXIST)
            throw std::runtime_error("No se pudo crear el archivo de la llave de los buzones '" + path + "': " + errnoText());
        if (fd >= 0) {
            std::array<unsigned char, crypto_secretbox_KEYBYTES> k;
            crypto_secretbox_keygen(k.data());
            // The key must be on disk before anything is sealed with it: values sealed under a
            // lost key could not be opened again.
            const bool ok = writeAll(fd, k.data(), k.size()) && ::fsync(fd) == 0;
            sodium_memzero(k.data(), k.size());
            ::close(fd);
            // A partly written file is removed, since the next start would find it and refuse its
            // size.
            if (!ok) {
                ::unlink(path.c_str());
                throw std::runtime_error("No se pudo escribir el archivo de la llave de los buzones '" + path + "'");
            }
        }
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) throw std::runtime_error("No se pudo leer el archivo de la llave de los buzones '" + path + "': " + errnoText());
    // Looks at the open descriptor and not the path, so the checks hold for the very file that is
    // read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("La llave de los buzones '" + path + "' no es un archivo regular");
    }
    // Any group or other bit refuses the file: 0640 & 077 leaves 040, while 0600 and 0400 leave 0.
    if (st.st_mode & 077) {
        ::close(fd);
        throw std::runtime_error("La llave de los buzones '" + path + "' es legible por otros usuarios (use chmod 600)");
    }
    if (st.st_size != off_t(out.bytes_.size())) {
        ::close(fd);
        throw std::runtime_error("La llave de los buzones '" + path + "' no tiene " + std::to_string(out.bytes_.size()) + " bytes");
    }
    std::size_t got = 0;
    while (got < out.bytes_.size()) {
        const ssize_t r = ::read(fd, out.bytes_.data() + got, out.bytes_.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += std::size_t(r);
    }
    ::close(fd);
    // The file ended early or a read failed: part of a key must not stay in `out`.
    if (got != out.bytes_.size()) {
        sodium_memzero(out.bytes_.data(), out.bytes_.size());
        throw std::runtime_error("No se pudo leer la llave de los buzones '" + path + "'");
    }
}

std::string seal(const Key& key, const std::string& password, const std::string& user) {
    // Counts bytes, not letters: an accented letter in UTF-8 takes two.
    if (password.size() > kMaxPasswordBytes)
        throw std::runtime_error("La clave del buzón es demasiado larga (máximo " + std::to_string(kMaxPasswordBytes) + " bytes)");
    if (userCode(user).empty()) throw std::runtime_error("Falta el usuario del buzón");
    const UserKey k(key.data(), user);
    return sealWith(k.bytes.data(), kPrefix, password);
}

bool isSealed(const std::string& value) { return value.rfind(kPrefix, 0) == 0 || value.rfind(kLegacyPrefix, 0) == 0; }

bool open(const Key& key, const std::string& sealed, const std::string& user, std::string& password) {
    password.clear();
    if (userCode(user).empty()) return false;
    const UserKey k(key.data(), user);
    return openWith(k.bytes.data(), kPrefix, sealed, password);
}

int bindLegacyValues(Connection& c, const Key& key) {
    std::vector<std::pair<std::string, std::string>> legacy;  // (user as stored, sealed value)
    {
        // The rows are collected and the statement closed before the first update, so the table is
        // not changed while it is being read.
        auto st = c.prepare("SELECT COD_USUA, PAS_MBOX FROM GN_USUAR WHERE PAS_MBOX LIKE 'zb1:%'", false);
        while (st->step()) legacy.push_back({st->cell(0).s, st->cell(1).s});
    }
    int done = 0;
    for (auto& [user, sealed] : legacy) {
        std::string plain;
        if (!openWith(key.data(), kLegacyPrefix, sealed, plain)) continue;
        std::string bound;
        // seal() throws for a blank user code or a password over the limit; such a row is skipped
        // and the others go on.
        try {
            bound = seal(key, plain, user);
        } catch (...) {
            sodium_memzero(plain.data(), plain.size());
            continue;
        }
        sodium_memzero(plain.data(), plain.size());
        // Also matching the old value means a password changed since the SELECT is not
        // overwritten; that row then adds 0 to the count.
        auto st = c.prepare("UPDATE GN_USUAR SET PAS_MBOX = ?1 WHERE COD_USUA = ?2 AND PAS_MBOX = ?3", false);
        st->bind(1, rtl::Variant(QString::fromStdString(bound)));
        st->bind(2, rtl::Variant(QString::fromStdString(user)));
        st->bind(3, rtl::Variant(QString::fromStdString(sealed)));
        while (st->step()) {}
        done += int(st->changes());
    }
    return done;
}

bool isSenderStatement(const std::string& sql) {
    static const std::vector<std::string> expected = significant(
        "SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE (UPPER (COD_USUA) = UPPER (:P_COD_USUA))");
    // Every other statement of a session passes here: one that does not
    // even spell the password's column is not read token by token. (A
    // statement missed here only goes the clients' way, under the guard.)
    static const std::string column = "PAS_MBOX";
    // Only the text's side is upper-cased, so `column` has to be written in capitals.
    const auto spelled = std::search(sql.begin(), sql.end(), column.begin(), column.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == b;
    });
    if (spelled == sql.end()) return false;
    // Order and number of tokens count: a further column or condition makes it another statement.
    return significant(sql) == expected;
}

const std::string& senderStatement() {
    static const std::string s = "SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE (UPPER(COD_USUA) = UPPER(?1))";
    return s;
}

}  // namespace zorsrv::mailbox
