// Wraps PCRE2 for QString text by converting pattern and subject to UTF-8 and results back. The
// constructor compiles once, and matches and removeAll reuse that code with their own buffers on
// each call. The code unit width must be defined before pcre2.h is included, because it maps the
// generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "qbe/pcre_pattern.h"

#include "platform/rtl/exceptions.h"

#include <pcre2.h>

#include <memory>
#include <vector>

namespace qbe {

namespace {

pcre2_code* asCode(void* p) { return static_cast<pcre2_code*>(p); }

struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

}  // namespace

Pattern::Pattern(const QString& pattern) {
    const QByteArray utf8 = pattern.toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                          PCRE2_UTF | PCRE2_CASELESS, &error, &offset, nullptr);
    // The destructor does not run when a constructor throws, but nothing has to be freed here
    // because no code was created.
    if (!code_) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        throw rtl::Exception(QStringLiteral("Expresión regular inválida: %1")
                                 .arg(QString::fromUtf8(reinterpret_cast<const char*>(buffer))));
    }
}

Pattern::~Pattern() { pcre2_code_free(asCode(code_)); }

bool Pattern::matches(const QString& subject) const {
    const QByteArray utf8 = subject.toUtf8();
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create_from_pattern(asCode(code_), nullptr));
    if (!md)
        throw rtl::EOutOfResources(QStringLiteral("Memoria insuficiente"));
    const int rc = pcre2_match(asCode(code_), reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                               0, 0, md.get(), nullptr);
    // No match and a matching error are both negative, so both answer false.
    return rc >= 0;
}

QString Pattern::removeAll(const QString& subject) const {
    const QByteArray utf8 = subject.toUtf8();
    // Removing matches only shrinks the text; the overflow length covers the rest.
    std::vector<PCRE2_UCHAR> out(std::size_t(utf8.size()) + 1);
    // Goes in as the capacity and comes out as the length written, without the final zero. If the
    // buffer is too small, it comes out as the size needed, which the second run uses.
    PCRE2_SIZE length = out.size();
    const PCRE2_SPTR empty = reinterpret_cast<PCRE2_SPTR>("");
    auto run = [&] {
        return pcre2_substitute(asCode(code_), reinterpret_cast<PCRE2_SPTR>(utf8.constData()), PCRE2_SIZE(utf8.size()),
                                0, PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr, empty,
                                0, out.data(), &length);
    };
    int rc = run();
    if (rc == PCRE2_ERROR_NOMEMORY) {
        out.resize(length);
        rc = run();
    }
    // On an error the subject comes back unchanged. Zero matches is not an error and yields a copy
    // of it.
    if (rc < 0)
        return subject;
    return QString::fromUtf8(reinterpret_cast<const char*>(out.data()), qsizetype(length));
}

}  // namespace qbe
