/*
 * Turns the service's messages into SOAP 1.1 envelopes and back. On the way out, an envelope()
 * overload hands build() a callback that writes its members, while Writer supplies the surrounding
 * Envelope and Body. On the way in, parseXml() builds a namespace-resolved tree, bodyElement()
 * picks the payload or throws the fault it finds, and read() copies the children into a message.
 * The tree must outlive that last step, because bodyElement() returns a reference into it. Content
 * that breaks the expected form ends in an ESoapError, raised through malformed().
 */
#include "language/vortel_messages.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <functional>
#include <limits>

namespace vortel {
namespace {

// Limits how many elements may be open at once, the envelope included: 64 nested levels pass and
// the 65th is refused. It also bounds the recursion of readItem() and readItems(), which walk the
// finished tree.
constexpr int kMaxDepth = 64;

// Prefixes bound once, on the envelope.
constexpr char kPfxSoap[] = "s";
constexpr char kPfxTarget[] = "t";
constexpr char kPfxArrays[] = "a";
constexpr char kPfxCommon[] = "c";
constexpr char kPfxXsi[] = "i";
constexpr char kPfxXsd[] = "b";

// Being noreturn, it lets callers go on without a return or break after it, as the DTD case in
// parseXml() and the bad lambda in readItem() do.
[[noreturn]] void malformed(const QString& what) {
    throw ESoapError(QStringLiteral("Respuesta no válida del servicio de traducción: %1").arg(what));
}

// ------------------------------------------------------------- writing

class Writer {
public:
    // The namespaces are written before the first element so that their declarations land on
    // Envelope. The buffer behind out must live as long as the writer.
    explicit Writer(QByteArray* out) : w_(out) {
        w_.writeStartDocument();
        w_.writeNamespace(kSoapEnvelopeNamespace, kPfxSoap);
        w_.writeNamespace(kTargetNamespace, kPfxTarget);
        w_.writeNamespace(kArraysNamespace, kPfxArrays);
        w_.writeNamespace(kCommonNamespace, kPfxCommon);
        w_.writeNamespace(kXsiNamespace, kPfxXsi);
        w_.writeNamespace(kXsdNamespace, kPfxXsd);
        w_.writeStartElement(kSoapEnvelopeNamespace, "Envelope");
        w_.writeStartElement(kSoapEnvelopeNamespace, "Body");
    }
    // Closes Body, then Envelope. writeEndElement() closes whatever was opened last, so callers
    // must have closed their own elements first.
    void finish() {
        w_.writeEndElement();
        w_.writeEndElement();
        w_.writeEndDocument();
    }
    QXmlStreamWriter& raw() { return w_; }

    // Writes the element with xsi:nil, which the reader keeps apart from an element that is absent
    // or empty.
    void nilElement(const char* ns, const QString& name) {
        w_.writeStartElement(ns, name);
        w_.writeAttribute(kXsiNamespace, "nil", "true");
        w_.writeEndElement();
    }
    // The three states of a member stay distinct on the wire: unset writes nothing, nil writes a
    // nil element, and a value writes its text even when that is an empty string.
    void text(const char* ns, const QString& name, const Member<QString>& m) {
        if (!m.isSet()) return;
        if (m.isNil()) return nilElement(ns, name);
        w_.writeTextElement(ns, name, m.value());
    }
    void integer(const char* ns, const QString& name, const Member<int>& m) {
        if (!m.isSet()) return;
        if (m.isNil()) return nilElement(ns, name);
        w_.writeTextElement(ns, name, QString::number(m.value()));
    }
    // An array without items still writes its element, so it reads back as a set, empty array and
    // not as unset.
    void array(const char* ns, const QString& name, const Member<ArrayOfanyType>& m) {
        if (!m.isSet()) return;
        if (m.isNil()) return nilElement(ns, name);
        w_.writeStartElement(ns, name);
        items(m.value().items);
        w_.writeEndElement();
    }
    // The outer element takes the caller's namespace, but its two members belong to the common
    // one; readResponse() looks them up there.
    void response(const char* ns, const QString& name, const Member<TServiceResponse>& m) {
        if (!m.isSet()) return;
        if (m.isNil()) return nilElement(ns, name);
        w_.writeStartElement(ns, name);
        text(kCommonNamespace, "Especification", m.value().Especification);
        integer(kCommonNamespace, "ExitCode", m.value().ExitCode);
        w_.writeEndElement();
    }

private:
    void items(const rtl::VariantArray& values) {
        for (const rtl::Variant& v : values) item(v);
    }
    // The type name sits inside an attribute value, where the XML writer sees plain text and adds
    // no prefix. It is therefore composed here, for example "b:int", and relies on the constructor
    // having bound that prefix.
    void typed(const char* xsdType, const QString& value) {
        w_.writeStartElement(kArraysNamespace, "anyType");
        w_.writeAttribute(kXsiNamespace, "type", QStringLiteral("%1:%2").arg(kPfxXsd, xsdType));
        w_.writeCharacters(value);
        w_.writeEndElement();
    }
    // Seventeen significant digits are enough to restore any double exactly, at the price of
    // longer text: 0.1 goes out as 0.10000000000000001. The special values use the XML Schema
    // spellings that readItem() tests for.
    static QString doubleText(double d) {
        if (std::isnan(d)) return QStringLiteral("NaN");
        if (std::isinf(d)) return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
        return QString::number(d, 'g', 17);
    }
    // The scaled value counts ten-thousandths. 125000 gives 12 and a remainder of 5000, written
    // "12.5"; -50 gives 0 and 50, written "-0.005".
    static QString currencyText(rtl::Currency c) {
        const bool neg = c.scaled < 0;
        // Magnitude as unsigned so that the smallest value survives.
        const unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(c.scaled)
                                           : static_cast<unsigned long long>(c.scaled);
        QString s = QString::number(mag / 10000ULL);
        // The remainder is padded to four digits before its trailing zeros are cut, otherwise 50
        // would read as .5 and not .005. It is non-zero here, so the trimming loop stops at a
        // digit.
        if (const unsigned long long frac = mag % 10000ULL) {
            QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
            while (f.endsWith(QLatin1Char('0'))) f.chop(1);
            s += QLatin1Char('.') + f;
        }
        return neg ? QLatin1Char('-') + s : s;
    }
    // Each variant type maps to its own schema type, so that readItem() can rebuild the same
    // width: a SmallInt travels as "short" and does not come back as an Integer.
    void item(const rtl::Variant& v) {
        using rtl::VarType;
        switch (v.type()) {
            // Empty and Null share the nil form, so an Empty item comes back as Null.
            case VarType::Empty:
            case VarType::Null: return nilElement(kArraysNamespace, "anyType");
            case VarType::Boolean: return typed("boolean", v.toBool() ? "true" : "false");
            case VarType::SmallInt: return typed("short", QString::number(v.toInt()));
            case VarType::Integer: return typed("int", QString::number(v.toInt()));
            case VarType::Int64: return typed("long", QString::number(v.toInt64()));
            case VarType::Double: return typed("double", doubleText(v.toDouble()));
            case VarType::Currency: return typed("decimal", currencyText(v.toCurrency()));
            case VarType::String: return typed("string", v.toString());
            // Written with milliseconds and without a zone suffix; readItem() takes such text as
            // local time.
            case VarType::DateTime:
                return typed("dateTime", v.toQDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            case VarType::Bytes: return typed("base64Binary", QString::fromLatin1(v.toBytes().toBase64()));
            // A nested array is again an anyType element, marked with a type from the arrays
            // namespace and not the schema one. Its items recurse through items().
            case VarType::Array:
                w_.writeStartElement(kArraysNamespace, "anyType");
                w_.writeAttribute(kXsiNamespace, "type", QStringLiteral("%1:ArrayOfanyType").arg(kPfxArrays));
                items(v.toArray());
                w_.writeEndElement();
                return;
        }
    }

    QXmlStreamWriter w_;
};

// The callback runs while the message's wrapper element is open, so whatever it writes becomes a
// child of the wrapper. It must leave no element of its own open.
template <class F>
QByteArray build(const char* element, F members) {
    QByteArray out;
    Writer w(&out);
    w.raw().writeStartElement(kTargetNamespace, element);
    members(w);
    w.raw().writeEndElement();
    w.finish();
    return out;
}

// ------------------------------------------------------------- reading

void expectWrapper(const XmlElement& e, const char* element) {
    // Both namespace and name must match. Without this check a message of another kind would read
    // as one whose members are all unset.
    if (!e.is(kTargetNamespace, QString::fromLatin1(element)))
        malformed(QStringLiteral("se esperaba el elemento %1 y llegó %2").arg(QLatin1String(element), e.name));
}

// Clearing first keeps a reused message from holding an old value when the element is absent. The
// text is taken untrimmed, since spaces may be part of it.
void readText(const XmlElement& parent, const char* ns, const char* name, Member<QString>& out) {
    out.clear();
    if (const XmlElement* c = parent.child(ns, QString::fromLatin1(name))) {
        if (c->nil) out.setNil();
        else
            out = c->text;
    }
}

// Follows the same unset and nil rules as readText(). Surrounding blanks are accepted, but an
// element that is present, empty and not nil is refused, because empty text is no number.
void readInt(const XmlElement& parent, const char* ns, const char* name, Member<int>& out) {
    out.clear();
    const XmlElement* c = parent.child(ns, QString::fromLatin1(name));
    if (!c) return;
    if (c->nil) return out.setNil();
    bool ok = false;
    const int v = c->text.trimmed().toInt(&ok);
    if (!ok) malformed(QStringLiteral("%1 no es un entero: '%2'").arg(QLatin1String(name), c->text));
    out = v;
}

// Declared ahead because readItem() and readItems() call each other for nested arrays.
rtl::Variant readItem(const XmlElement& e);

// One foreign child fails the whole array. Skipping it would shift the positions of the items
// after it, and callers address items by index.
rtl::VariantArray readItems(const XmlElement& e) {
    rtl::VariantArray out;
    out.reserve(e.children.size());
    for (const XmlElement& c : e.children) {
        if (!c.is(kArraysNamespace, QStringLiteral("anyType")))
            malformed(QStringLiteral("elemento inesperado %1 en un arreglo").arg(c.name));
        out.push_back(readItem(c));
    }
    return out;
}

// The order of the tests matters: nil wins over any declared type, then nested arrays, then items
// with no schema type, which are kept as text. Only after that is the text parsed by type.
rtl::Variant readItem(const XmlElement& e) {
    if (e.nil) return rtl::Variant::null();
    if (e.typeNs == QLatin1String(kArraysNamespace) && e.type == QLatin1String("ArrayOfanyType"))
        return rtl::Variant(readItems(e));
    if (e.type.isEmpty() || e.typeNs != QLatin1String(kXsdNamespace)) return rtl::Variant(e.text);
    const QString t = e.type;
    // The trimmed copy serves for parsing values; the string types return e.text so that their
    // blanks survive.
    const QString s = e.text.trimmed();
    // It throws and never returns a value. The declared return type only lets it stand as a branch
    // of the conditional expressions below.
    auto bad = [&]() -> rtl::Variant { malformed(QStringLiteral("valor '%1' no válido para el tipo %2").arg(e.text, t)); };
    bool ok = false;
    if (t == QLatin1String("string") || t == QLatin1String("anyURI") || t == QLatin1String("QName"))
        return rtl::Variant(e.text);
    if (t == QLatin1String("boolean")) {
        if (s == QLatin1String("true") || s == QLatin1String("1")) return rtl::Variant(true);
        if (s == QLatin1String("false") || s == QLatin1String("0")) return rtl::Variant(false);
        return bad();
    }
    if (t == QLatin1String("short") || t == QLatin1String("byte") || t == QLatin1String("unsignedByte")) {
        const int v = s.toInt(&ok);
        // Parsed as a wider int first, so that 40000 is refused and not wrapped by the cast to 16
        // bits.
        if (!ok || v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
            return bad();
        return rtl::Variant(static_cast<std::int16_t>(v));
    }
    // unsignedShort reaches 65535, which does not fit a signed 16-bit value, so it shares the
    // 32-bit branch.
    if (t == QLatin1String("int") || t == QLatin1String("unsignedShort")) {
        const int v = s.toInt(&ok);
        return ok ? rtl::Variant(static_cast<std::int32_t>(v)) : bad();
    }
    // unsignedInt reaches 4294967295 and needs 64 bits. An "integer" has no limit in the schema;
    // one beyond 64 bits is refused here.
    if (t == QLatin1String("long") || t == QLatin1String("unsignedInt") || t == QLatin1String("integer")) {
        const qlonglong v = s.toLongLong(&ok);
        return ok ? rtl::Variant(static_cast<std::int64_t>(v)) : bad();
    }
    if (t == QLatin1String("double") || t == QLatin1String("float")) {
        if (s == QLatin1String("INF")) return rtl::Variant(std::numeric_limits<double>::infinity());
        if (s == QLatin1String("-INF")) return rtl::Variant(-std::numeric_limits<double>::infinity());
        if (s == QLatin1String("NaN")) return rtl::Variant(std::numeric_limits<double>::quiet_NaN());
        const double v = s.toDouble(&ok);
        return ok ? rtl::Variant(v) : bad();
    }
    if (t == QLatin1String("decimal")) {
        // Exact to four decimals when it fits a currency, else a double.
        static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d+)(?:\\.(\\d*))?$"));
        const auto m = re.match(s);
        // The pattern needs a digit before the point: "12." passes, while ".5" and exponent forms
        // are refused.
        if (!m.hasMatch()) return bad();
        QString frac = m.captured(3);
        // Digits after the fourth do no harm when they are all zeros: "1.250000" stays exact,
        // while "1.23456" goes on to the double branch.
        bool exact = frac.size() <= 4 || frac.mid(4).count(QLatin1Char('0')) == frac.size() - 4;
        // Pads the fraction to exactly four digits so it can be added as ten-thousandths: "12.5"
        // gives "5000", then 12 * 10000 + 5000 = 125000.
        frac = frac.left(4).leftJustified(4, QLatin1Char('0'));
        const qlonglong whole = m.captured(2).toLongLong(&ok);
        // At this limit the largest result is 9223372036854769999, still inside 64 bits. One unit
        // more could overflow with a large fraction, so such values become doubles, as do whole
        // parts too long to parse.
        if (ok && exact && whole <= 922337203685476LL) {
            std::int64_t scaled = std::int64_t(whole) * 10000 + frac.toLongLong();
            if (m.captured(1) == QLatin1String("-")) scaled = -scaled;
            return rtl::Variant(rtl::Currency{scaled});
        }
        const double v = s.toDouble(&ok);
        return ok ? rtl::Variant(v) : bad();
    }
    if (t == QLatin1String("dateTime")) {
        QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid()) return bad();
        // Text with "Z" or an offset is converted, so the variant holds local wall-clock time in
        // either case. Text without a zone already parses as local time.
        if (dt.timeSpec() != Qt::LocalTime) dt = dt.toLocalTime();
        return rtl::Variant::dateTime(dt);
    }
    if (t == QLatin1String("base64Binary")) {
        // The abort option makes decoding fail at an invalid character; by default Qt would skip
        // it and return altered bytes.
        auto r = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return r ? rtl::Variant(*r) : bad();
    }
    // Schema types without a branch above, such as "date", keep their text unchanged.
    return rtl::Variant(e.text);
}

void readArray(const XmlElement& parent, const char* name, Member<ArrayOfanyType>& out) {
    out.clear();
    const XmlElement* c = parent.child(kTargetNamespace, QString::fromLatin1(name));
    if (!c) return;
    if (c->nil) return out.setNil();
    out = ArrayOfanyType{readItems(*c)};
}

// Fills a local copy and assigns it last, so a malformed ExitCode leaves out unset and not half
// filled.
void readResponse(const XmlElement& parent, const char* name, Member<TServiceResponse>& out) {
    out.clear();
    const XmlElement* c = parent.child(kTargetNamespace, QString::fromLatin1(name));
    if (!c) return;
    if (c->nil) return out.setNil();
    TServiceResponse r;
    readText(*c, kCommonNamespace, "Especification", r.Especification);
    readInt(*c, kCommonNamespace, "ExitCode", r.ExitCode);
    out = r;
}

}  // namespace

// The replacement applies to the pattern alone, before it is joined to the namespace.
QString soapAction(const QString& operation) {
    return QString::fromLatin1(kTargetNamespace) +
           QString::fromLatin1(kSoapActionPattern).replace(QLatin1String("%operationName%"), operation);
}

// Looks at direct children only and returns the first match, so later duplicates are ignored. The
// pointer refers into this element's children and is valid only while that vector is unchanged.
const XmlElement* XmlElement::child(const char* n, const QString& local) const {
    for (const XmlElement& c : children)
        if (c.is(n, local)) return &c;
    return nullptr;
}

// An absent attribute and one with an empty value give the same result.
QString XmlElement::attribute(const QString& n) const {
    for (const auto& [k, v] : attributes)
        if (k == n) return v;
    return {};
}

// Compares the namespace URI, never the prefix, so a sender is free to choose its own prefixes.
bool XmlElement::is(const char* n, const QString& local) const {
    return name == local && ns == QLatin1String(n);
}

XmlElement parseXml(const QByteArray& xml) {
    if (xml.trimmed().isEmpty()) malformed(QStringLiteral("documento vacío"));
    QXmlStreamReader r(xml);
    XmlElement root;
    bool haveRoot = false;
    // Holds the open elements, innermost last, as pointers into the tree. A children vector grows
    // only while its owner is on top, so a reallocation moves closed siblings and never an element
    // that is still on the stack.
    std::vector<XmlElement*> stack;
    // In-scope prefix bindings, for the QName value of xsi:type.
    std::vector<QHash<QString, QString>> scopes;
    // Searches from the innermost element outwards, so a redeclared prefix hides the outer one. An
    // undeclared prefix gives an empty string.
    auto resolvePrefix = [&](const QString& prefix) -> QString {
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
            if (auto f = it->constFind(prefix); f != it->constEnd()) return *f;
        return {};
    };
    while (!r.atEnd()) {
        switch (r.readNext()) {
            case QXmlStreamReader::DTD: malformed(QStringLiteral("el documento trae una DTD"));
            case QXmlStreamReader::EntityReference: malformed(QStringLiteral("entidad no declarada"));
            case QXmlStreamReader::StartElement: {
                if (stack.size() >= std::size_t(kMaxDepth)) malformed(QStringLiteral("anidamiento excesivo"));
                QHash<QString, QString> scope;
                // This element's own declarations must be in scope before its attributes are read,
                // since its xsi:type may use a prefix declared on the same tag.
                for (const auto& d : r.namespaceDeclarations()) scope.insert(d.prefix().toString(), d.namespaceUri().toString());
                scopes.push_back(std::move(scope));
                XmlElement* e;
                if (stack.empty()) {
                    if (haveRoot) malformed(QStringLiteral("más de un elemento raíz"));
                    haveRoot = true;
                    e = &root;
                } else {
                    stack.back()->children.emplace_back();
                    e = &stack.back()->children.back();
                }
                e->ns = r.namespaceUri().toString();
                e->name = r.name().toString();
                const auto attrs = r.attributes();
                for (const auto& a : attrs) {
                    if (a.namespaceUri().isEmpty()) e->attributes.emplace_back(a.name().toString(), a.value().toString());
                    // Of the qualified attributes only those of the XML Schema instance namespace
                    // go on; others are dropped.
                    if (a.namespaceUri() != QLatin1String(kXsiNamespace)) continue;
                    if (a.name() == QLatin1String("nil")) {
                        e->nil = a.value() == QLatin1String("true") || a.value() == QLatin1String("1");
                    } else if (a.name() == QLatin1String("type")) {
                        const QString qn = a.value().toString().trimmed();
                        const qsizetype colon = qn.indexOf(QLatin1Char(':'));
                        // A type without a colon is looked up under the empty prefix, which is the
                        // default namespace. If none is declared, typeNs stays empty and
                        // readItem() treats the item as text; a written prefix that is undeclared
                        // is an error.
                        const QString prefix = colon < 0 ? QString() : qn.left(colon);
                        e->type = colon < 0 ? qn : qn.mid(colon + 1);
                        e->typeNs = resolvePrefix(prefix);
                        if (colon >= 0 && e->typeNs.isEmpty()) malformed(QStringLiteral("prefijo '%1' sin declarar").arg(prefix));
                    }
                }
                stack.push_back(e);
                break;
            }
            // Both stacks grow and shrink together, one entry per open element.
            case QXmlStreamReader::EndElement:
                stack.pop_back();
                scopes.pop_back();
                break;
            case QXmlStreamReader::Characters:
                // Appended, not assigned, because one element's text can arrive in several pieces.
                // Containers also gather the white space between their children.
                if (!stack.empty()) stack.back()->text += r.text();
                break;
            default: break;
        }
    }
    // The loop also ends when the reader meets an error, such as a truncated document, so this
    // test must come before the tree is used.
    if (r.hasError()) malformed(r.errorString());
    if (!haveRoot) malformed(QStringLiteral("documento vacío"));
    return root;
}

// The result lives inside env, which is why fromEnvelope() keeps the parsed document in a variable
// while it reads.
const XmlElement& bodyElement(const XmlElement& env) {
    if (!env.is(kSoapEnvelopeNamespace, QStringLiteral("Envelope"))) malformed(QStringLiteral("no es un sobre SOAP"));
    const XmlElement* body = env.child(kSoapEnvelopeNamespace, QStringLiteral("Body"));
    if (!body) malformed(QStringLiteral("el sobre no tiene cuerpo"));
    if (body->children.empty()) malformed(QStringLiteral("el cuerpo está vacío"));
    // Only the first child of Body counts; further ones are ignored.
    const XmlElement& first = body->children.front();
    if (first.is(kSoapEnvelopeNamespace, QStringLiteral("Fault"))) {
        // SOAP 1.1: faultcode and faultstring are unqualified.
        QString code, text;
        for (const XmlElement& c : first.children) {
            if (c.name == QLatin1String("faultcode")) code = c.text.trimmed();
            else if (c.name == QLatin1String("faultstring"))
                text = c.text;
        }
        // The exception's message falls back to the code and then to a fixed text, so a fault
        // without a description still reports something.
        if (text.isEmpty()) text = code.isEmpty() ? QStringLiteral("Error SOAP sin descripción") : code;
        throw ESoapFault(code, text);
    }
    return first;
}

// Members go out in the order of the calls in the callback. read() finds them by name, so reading
// here does not depend on that order, but the names must match on both sides.
QByteArray envelope(const Translate& m) {
    return build(m.kElement, [&](Writer& w) { w.array(kTargetNamespace, "pDataIN", m.pDataIN); });
}
QByteArray envelope(const TranslateResponse& m) {
    return build(m.kElement, [&](Writer& w) {
        w.integer(kTargetNamespace, "TranslateResult", m.TranslateResult);
        w.array(kTargetNamespace, "pDataOUT", m.pDataOUT);
        w.text(kTargetNamespace, "pStError", m.pStError);
    });
}
QByteArray envelope(const Diccionario& m) {
    return build(m.kElement, [&](Writer& w) { w.array(kTargetNamespace, "pDataIN", m.pDataIN); });
}
QByteArray envelope(const DiccionarioResponse& m) {
    return build(m.kElement, [&](Writer& w) {
        w.integer(kTargetNamespace, "DiccionarioResult", m.DiccionarioResult);
        w.array(kTargetNamespace, "pDataOUT", m.pDataOUT);
        w.text(kTargetNamespace, "pStError", m.pStError);
    });
}
QByteArray envelope(const GetEspecificactionByLenguage& m) {
    return build(m.kElement, [&](Writer& w) {
        w.text(kTargetNamespace, "LangId", m.LangId);
        w.text(kTargetNamespace, "ProgramId", m.ProgramId);
    });
}
// The result is a nested structure, so it goes through response(), which switches its members to
// the common namespace.
QByteArray envelope(const GetEspecificactionByLenguageResponse& m) {
    return build(m.kElement, [&](Writer& w) {
        w.response(kTargetNamespace, "GetEspecificactionByLenguageResult", m.GetEspecificactionByLenguageResult);
    });
}
QByteArray envelope(const TranslateByAPI& m) {
    return build(m.kElement, [&](Writer& w) {
        w.text(kTargetNamespace, "Text", m.Text);
        w.text(kTargetNamespace, "Source", m.Source);
        w.text(kTargetNamespace, "Target", m.Target);
    });
}
QByteArray envelope(const TranslateByAPIResponse& m) {
    return build(m.kElement, [&](Writer& w) { w.response(kTargetNamespace, "TranslateByAPIResult", m.TranslateByAPIResult); });
}

// Does not use build(), because Fault belongs to the SOAP namespace and not the target one. Its
// two members are written without a namespace. A prefix inside faultCode is plain text and must be
// the one bound to the envelope, as in "s:Client".
QByteArray faultEnvelope(const QString& faultCode, const QString& faultString) {
    QByteArray out;
    Writer w(&out);
    auto& x = w.raw();
    x.writeStartElement(kSoapEnvelopeNamespace, "Fault");
    x.writeTextElement(QStringLiteral("faultcode"), faultCode);
    x.writeTextElement(QStringLiteral("faultstring"), faultString);
    x.writeEndElement();
    w.finish();
    return out;
}

// The wrapper is checked before anything is changed, so an element of the wrong kind leaves the
// message as it was.
void read(const XmlElement& e, Translate& m) {
    expectWrapper(e, m.kElement);
    readArray(e, "pDataIN", m.pDataIN);
}
// Members are read one after another straight into m. If pDataOUT is malformed, TranslateResult
// has already been replaced when the exception leaves, so m should not be used after a failure.
void read(const XmlElement& e, TranslateResponse& m) {
    expectWrapper(e, m.kElement);
    readInt(e, kTargetNamespace, "TranslateResult", m.TranslateResult);
    readArray(e, "pDataOUT", m.pDataOUT);
    readText(e, kTargetNamespace, "pStError", m.pStError);
}
void read(const XmlElement& e, Diccionario& m) {
    expectWrapper(e, m.kElement);
    readArray(e, "pDataIN", m.pDataIN);
}
void read(const XmlElement& e, DiccionarioResponse& m) {
    expectWrapper(e, m.kElement);
    readInt(e, kTargetNamespace, "DiccionarioResult", m.DiccionarioResult);
    readArray(e, "pDataOUT", m.pDataOUT);
    readText(e, kTargetNamespace, "pStError", m.pStError);
}
// Either member may be missing without an error; it is then unset, and the caller has to check for
// that.
void read(const XmlElement& e, GetEspecificactionByLenguage& m) {
    expectWrapper(e, m.kElement);
    readText(e, kTargetNamespace, "LangId", m.LangId);
    readText(e, kTargetNamespace, "ProgramId", m.ProgramId);
}
void read(const XmlElement& e, GetEspecificactionByLenguageResponse& m) {
    expectWrapper(e, m.kElement);
    readResponse(e, "GetEspecificactionByLenguageResult", m.GetEspecificactionByLenguageResult);
}
void read(const XmlElement& e, TranslateByAPI& m) {
    expectWrapper(e, m.kElement);
    readText(e, kTargetNamespace, "Text", m.Text);
    readText(e, kTargetNamespace, "Source", m.Source);
    readText(e, kTargetNamespace, "Target", m.Target);
}
// A missing result element leaves the member unset, which differs from a result that is present
// with its own members unset.
void read(const XmlElement& e, TranslateByAPIResponse& m) {
    expectWrapper(e, m.kElement);
    readResponse(e, "TranslateByAPIResult", m.TranslateByAPIResult);
}

}  // namespace vortel
