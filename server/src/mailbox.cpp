#include "mailbox.h"

#include "sqltext.h"

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zorsrv::mailbox {

namespace {

const std::string kPrefix = "zb1:";

std::string errnoText() { return std::strerror(errno); }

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
            case K::Space: case K::Comment: break;
            case K::Word: out.push_back("w" + t.text); break;
            case K::Param: out.push_back("p" + t.text); break;
            default: out.push_back("o" + sql.substr(t.offset, t.length)); break;
        }
    }
    if (!out.empty() && out.back() == "o;") out.pop_back();
    return out;
}

}  // namespace

Key::Key() = default;
Key::~Key() { sodium_memzero(bytes_.data(), bytes_.size()); }

void Key::load(const std::string& path, Key& out) {
    static_assert(sizeof(out.bytes_) == crypto_secretbox_KEYBYTES);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // A new key, readable by the server's user only.
        const mode_t old = ::umask(077);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        ::umask(old);
        if (fd < 0 && errno != EEXIST)
            throw std::runtime_error("No se pudo crear el archivo de la llave de los buzones '" + path + "': " + errnoText());
        if (fd >= 0) {
            std::array<unsigned char, crypto_secretbox_KEYBYTES> k;
            crypto_secretbox_keygen(k.data());
            const bool ok = writeAll(fd, k.data(), k.size()) && ::fsync(fd) == 0;
            sodium_memzero(k.data(), k.size());
            ::close(fd);
            if (!ok) {
                ::unlink(path.c_str());
                throw std::runtime_error("No se pudo escribir el archivo de la llave de los buzones '" + path + "'");
            }
        }
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) throw std::runtime_error("No se pudo leer el archivo de la llave de los buzones '" + path + "': " + errnoText());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("La llave de los buzones '" + path + "' no es un archivo regular");
    }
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
    if (got != out.bytes_.size()) {
        sodium_memzero(out.bytes_.data(), out.bytes_.size());
        throw std::runtime_error("No se pudo leer la llave de los buzones '" + path + "'");
    }
}

std::string seal(const Key& key, const std::string& password) {
    if (password.size() > kMaxPasswordBytes)
        throw std::runtime_error("La clave del buzón es demasiado larga (máximo " + std::to_string(kMaxPasswordBytes) + " bytes)");
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + password.size());
    randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(password.data()),
                          password.size(), box.data(), key.data());
    std::string b64(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    return kPrefix + b64;
}

bool isSealed(const std::string& value) { return value.rfind(kPrefix, 0) == 0; }

bool open(const Key& key, const std::string& sealed, std::string& password) {
    password.clear();
    if (!isSealed(sealed)) return false;
    const std::string b64 = sealed.substr(kPrefix.size());
    std::vector<unsigned char> box(b64.size());
    std::size_t len = 0;
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;
    std::string plain(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box.data() + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, box.data(), key.data()) != 0)
        return false;
    password = std::move(plain);
    return true;
}

bool isSenderStatement(const std::string& sql) {
    static const std::vector<std::string> expected = significant(
        "SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE (UPPER (COD_USUA) = UPPER (:P_COD_USUA))");
    return significant(sql) == expected;
}

const std::string& senderStatement() {
    static const std::string s = "SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE (UPPER(COD_USUA) = UPPER(?1))";
    return s;
}

}  // namespace zorsrv::mailbox
