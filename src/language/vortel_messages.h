#pragma once
// Message types of the translation service and their SOAP 1.1
// document/literal envelopes. The same code writes and reads both directions,
// so the client and the service stand-in agree by construction; the element
// names and namespaces are fixed by the service.
#include "language/vortel_namespaces.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/variant.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QXmlStreamWriter;

namespace vortel {

// A malformed envelope or message.
class ESoapError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// A SOAP fault answered by the service: the message is its "faultstring".
class ESoapFault : public ESoapError {
public:
    ESoapFault(const QString& code, const QString& text) : ESoapError(text), code_(code) {}
    const QString& faultCode() const { return code_; }

private:
    QString code_;
};

// A member of a message: not set (not written), nil, or a value.
template <class T>
class Member {
public:
    Member() = default;
    Member(T v) : state_(State::Value), value_(std::move(v)) {}
    static Member nil() {
        Member m;
        m.state_ = State::Nil;
        return m;
    }

    bool isSet() const { return state_ != State::Unset; }
    bool isNil() const { return state_ == State::Nil; }
    bool hasValue() const { return state_ == State::Value; }
    const T& value() const { return value_; }
    // The value, or a default-constructed one when unset or nil.
    T valueOr(T fallback = T{}) const { return hasValue() ? value_ : std::move(fallback); }
    Member& operator=(T v) {
        state_ = State::Value;
        value_ = std::move(v);
        return *this;
    }
    void setNil() {
        state_ = State::Nil;
        value_ = T{};
    }
    void clear() {
        state_ = State::Unset;
        value_ = T{};
    }

private:
    enum class State { Unset,
                       Nil,
                       Value };
    State state_ = State::Unset;
    T value_{};
};

// "ArrayOfanyType": each item an "anyType" of a simple type (a nested array
// travels as an "ArrayOfanyType" item).
struct ArrayOfanyType {
    rtl::VariantArray items;
};

// "TServiceResponse" in the common data-contract namespace.
struct TServiceResponse2 {
    Member<QString> Especification;
    Member<int> ExitCode;
};
struct TServiceResponse : TServiceResponse2 {};

struct Translate {
    static constexpr const char* kElement = "Translate";
    Member<ArrayOfanyType> pDataIN;
};
struct TranslateResponse {
    static constexpr const char* kElement = "TranslateResponse";
    Member<int> TranslateResult;
    Member<ArrayOfanyType> pDataOUT;
    Member<QString> pStError;
};
struct Diccionario {
    static constexpr const char* kElement = "Diccionario";
    Member<ArrayOfanyType> pDataIN;
};
struct DiccionarioResponse {
    static constexpr const char* kElement = "DiccionarioResponse";
    Member<int> DiccionarioResult;
    Member<ArrayOfanyType> pDataOUT;
    Member<QString> pStError;
};
struct GetEspecificactionByLenguage {
    static constexpr const char* kElement = "GetEspecificactionByLenguage";
    Member<QString> LangId;
    Member<QString> ProgramId;
};
struct GetEspecificactionByLenguageResponse {
    static constexpr const char* kElement = "GetEspecificactionByLenguageResponse";
    Member<TServiceResponse> GetEspecificactionByLenguageResult;
};
struct TranslateByAPI {
    static constexpr const char* kElement = "TranslateByAPI";
    Member<QString> Text;
    Member<QString> Source;
    Member<QString> Target;
};
struct TranslateByAPIResponse {
    static constexpr const char* kElement = "TranslateByAPIResponse";
    Member<TServiceResponse> TranslateByAPIResult;
};

// The SOAP action of an operation: the target namespace followed by
// "IKWsVortel/<operation>".
QString soapAction(const QString& operation);

// ---- a parsed XML element (namespace-resolved)
struct XmlElement {
    QString ns, name;
    QString text;                                         // character data directly inside the element
    bool nil = false;                                     // xsi:nil="true"
    QString typeNs, type;                                 // xsi:type, resolved; empty when absent
    std::vector<std::pair<QString, QString>> attributes;  // unqualified attributes (local name, value)
    std::vector<XmlElement> children;

    const XmlElement* child(const char* ns, const QString& name) const;
    bool is(const char* ns, const QString& name) const;
    QString attribute(const QString& name) const;
};

// Parses a document. DTDs are refused; nesting is bounded. Raises ESoapError.
XmlElement parseXml(const QByteArray& xml);

// The single element inside the envelope's Body; a Fault raises ESoapFault.
// Raises ESoapError for anything that is not a SOAP 1.1 envelope.
const XmlElement& bodyElement(const XmlElement& envelope);

// Envelopes of every message.
QByteArray envelope(const Translate& m);
QByteArray envelope(const TranslateResponse& m);
QByteArray envelope(const Diccionario& m);
QByteArray envelope(const DiccionarioResponse& m);
QByteArray envelope(const GetEspecificactionByLenguage& m);
QByteArray envelope(const GetEspecificactionByLenguageResponse& m);
QByteArray envelope(const TranslateByAPI& m);
QByteArray envelope(const TranslateByAPIResponse& m);
// A SOAP 1.1 fault ("s:Client" or "s:Server").
QByteArray faultEnvelope(const QString& faultCode, const QString& faultString);

// Reading a body element into a message; raises ESoapError when the element
// is not the message's wrapper or a member is malformed.
void read(const XmlElement& e, Translate& m);
void read(const XmlElement& e, TranslateResponse& m);
void read(const XmlElement& e, Diccionario& m);
void read(const XmlElement& e, DiccionarioResponse& m);
void read(const XmlElement& e, GetEspecificactionByLenguage& m);
void read(const XmlElement& e, GetEspecificactionByLenguageResponse& m);
void read(const XmlElement& e, TranslateByAPI& m);
void read(const XmlElement& e, TranslateByAPIResponse& m);

// Parses a whole envelope into message T (faults raise ESoapFault).
template <class T>
T fromEnvelope(const QByteArray& xml) {
    const XmlElement doc = parseXml(xml);
    T m;
    read(bodyElement(doc), m);
    return m;
}

}  // namespace vortel
