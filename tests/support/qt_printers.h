#pragma once
// Qt values, and the runtime's Variant, as text in test failures and in the
// parameters of parameterised cases. Without these GoogleTest prints a QString
// or a QByteArray as a list of its characters and a QVariant, a QDate or a
// Variant as a dump of its bytes.
//
// Every test source gets this header first (zor_add_test compiles it in with
// -include, cmake/ZorTest.cmake); a test program without Qt gets nothing from
// it. The printers are templates for exactly their type, so a test source may
// still define a printer of its own for one of these types (a plain function,
// which GoogleTest then prefers).
#if __has_include(<QString>)
#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <concepts>
#include <ostream>
#include <string>

namespace zortest::printers {

// The text in double quotes, with quotes, backslashes and control
// characters escaped so that a difference in them shows.
inline void quoted(const QString& s, std::ostream* os) {
    *os << '"';
    for (const QChar c : s) {
        switch (c.unicode()) {
            case '"': *os << "\\\""; break;
            case '\\': *os << "\\\\"; break;
            case '\n': *os << "\\n"; break;
            case '\r': *os << "\\r"; break;
            case '\t': *os << "\\t"; break;
            default:
                if (c.unicode() < 0x20) {
                    static const char digits[] = "0123456789abcdef";
                    *os << "\\x" << digits[c.unicode() >> 4] << digits[c.unicode() & 0xf];
                } else {
                    *os << QString(c).toStdString();
                }
        }
    }
    *os << '"';
}

inline void variant(const QVariant& v, std::ostream* os) {
    if (!v.isValid()) {
        *os << "QVariant()";
        return;
    }
    *os << "QVariant(" << v.typeName() << ", ";
    if (v.isNull()) {
        *os << "null";
    } else if (v.canConvert<QStringList>() && v.typeId() != QMetaType::QString) {
        *os << '{';
        const QStringList items = v.toStringList();
        for (qsizetype i = 0; i < items.size(); ++i) {
            *os << (i ? ", " : " ");
            quoted(items[i], os);
        }
        *os << (items.isEmpty() ? "}" : " }");
    } else {
        quoted(v.toString(), os);
    }
    *os << ')';
}

}  // namespace zortest::printers

// Found by argument-dependent lookup: the Qt types live in the global namespace.
template <std::same_as<QString> T>
void PrintTo(const T& s, std::ostream* os) {
    zortest::printers::quoted(s, os);
}
template <std::same_as<QChar> T>
void PrintTo(const T& c, std::ostream* os) {
    *os << "QChar(";
    zortest::printers::quoted(QString(c), os);
    *os << ')';
}
template <std::same_as<QByteArray> T>
void PrintTo(const T& b, std::ostream* os) {
    zortest::printers::quoted(QString::fromUtf8(b), os);
}
template <std::same_as<QStringList> T>
void PrintTo(const T& l, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) {
        *os << (i ? ", " : " ");
        zortest::printers::quoted(l[i], os);
    }
    *os << (l.isEmpty() ? "}" : " }");
}
template <std::same_as<QVariant> T>
void PrintTo(const T& v, std::ostream* os) {
    zortest::printers::variant(v, os);
}
template <std::same_as<QDate> T>
void PrintTo(const T& d, std::ostream* os) {
    *os << (d.isValid() ? d.toString(Qt::ISODate).toStdString() : std::string("QDate()"));
}
template <std::same_as<QTime> T>
void PrintTo(const T& t, std::ostream* os) {
    *os << (t.isValid() ? t.toString(Qt::ISODateWithMs).toStdString() : std::string("QTime()"));
}
template <std::same_as<QDateTime> T>
void PrintTo(const T& t, std::ostream* os) {
    *os << (t.isValid() ? t.toString(Qt::ISODateWithMs).toStdString() : std::string("QDateTime()"));
}

// The runtime's variant (src/platform/rtl), where a test program has it: its
// type and its value as text, an array element by element.
#if __has_include("platform/rtl/variant.h")
#include "platform/rtl/variant.h"

namespace rtl {
template <std::same_as<Variant> T>
void PrintTo(const T& v, std::ostream* os) {
    *os << "Variant(" << varTypeName(v.type());
    if (v.isArray()) {
        *os << ", {";
        for (std::size_t i = 0; i < v.arrayLength(); ++i) {
            *os << (i ? ", " : " ");
            PrintTo(v[i], os);
        }
        *os << (v.arrayLength() ? " })" : "})");
        return;
    }
    if (!v.isEmptyOrNull()) {
        *os << ", ";
        if (v.type() == VarType::Bytes)
            zortest::printers::quoted(QString::fromUtf8(v.toBytes()), os);
        else
            zortest::printers::quoted(v.toString(), os);
    }
    *os << ')';
}
}  // namespace rtl
#endif
#endif
