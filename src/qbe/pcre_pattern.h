#pragma once
// A PCRE2 pattern (8-bit, UTF, caseless) compiled once and matched against
// QString text. Matching is read-only, so one compiled pattern is shared.
#include <QString>

namespace qbe {

class Pattern {
public:
    explicit Pattern(const QString& pattern);  // throws rtl::Exception on a bad pattern
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool matches(const QString& subject) const;
    // The subject with every match removed.
    QString removeAll(const QString& subject) const;

private:
    void* code_ = nullptr;  // pcre2_code_8
};

}  // namespace qbe
