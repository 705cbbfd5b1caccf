/*
 * Answers one SOAP request per call: handle parses the envelope, checks action and namespace, and
 * passes the body element to one of four operation functions by its name. These read a typed
 * request, look up documents in the Store and return a response envelope. Lookup tables are
 * rebuilt from the stored JSON for each request that needs one, so nothing is cached here. A
 * missing document or text is reported inside a normal 200 answer, while exceptions become faults
 * with status 500 in handle. The service description is written separately and needs no store.
 */
#include "service.h"

#include "language/vortel_messages.h"

#include <QHash>
#include <QXmlStreamWriter>

#include <nlohmann/json.hpp>

namespace zorvortel {
namespace {

using namespace vortel;

// A request the service refuses: answered as a client fault.
struct ClientFault {
    QString text;
};

// Table entries and looked-up texts both pass through this, so " hola " and "HOLA" meet at one
// entry. Changing it for one side only would make lookups miss.
QString key(const QString& s) { return s.trimmed().toUpper(); }

// "texto" of the documents, first document first (a program's own before "*").
QHash<QString, QString> textsOf(const std::vector<std::string>& docs) {
    QHash<QString, QString> out;
    // insert() replaces an existing value, so walking from last to first lets the earliest
    // document win: a program's entry overwrites the "*" entry for the same text. Within one
    // document the later duplicate wins.
    for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
        // With exceptions off, malformed JSON yields a discarded value that is no object, so that
        // document is skipped and the others still count.
        const auto doc = nlohmann::json::parse(*it, nullptr, false);
        if (!doc.is_object()) continue;
        const auto t = doc.find("texto");
        if (t == doc.end() || !t->is_object()) continue;
        const auto list = t->find("traducciones");
        if (list == t->end() || !list->is_array()) continue;
        for (const auto& e : *list) {
            if (!e.is_object() || !e.contains("original") || !e["original"].is_string()) continue;
            const auto tr = e.find("traducido");
            out.insert(key(QString::fromStdString(e["original"].get<std::string>())),
                       tr != e.end() && tr->is_string() ? QString::fromStdString(tr->get<std::string>()).trimmed()
                                                        : QString());
        }
    }
    return out;
}

std::string text(const Member<QString>& m) { return m.valueOr().toStdString(); }

QByteArray getEspecificacion(const Store& store, const XmlElement& body) {
    GetEspecificactionByLenguage req;
    read(body, req);
    const QString lang = req.LangId.valueOr().trimmed(), prog = req.ProgramId.valueOr().trimmed();
    if (lang.isEmpty() || prog.isEmpty()) throw ClientFault{QStringLiteral("LangId y ProgramId son obligatorios")};
    GetEspecificactionByLenguageResponse resp;
    TServiceResponse r;
    // find falls back to "*", so a miss means the language has neither document. The JSON goes out
    // as stored, without being parsed.
    if (const auto doc = store.find(lang.toStdString(), prog.toStdString())) {
        r.Especification = QString::fromStdString(*doc);
        r.ExitCode = kExitOk;
    } else {
        r.Especification.setNil();
        r.ExitCode = kExitNotFound;
    }
    resp.GetEspecificactionByLenguageResult = r;
    return envelope(resp);
}

// pDataIN = [language, value...]: each text value is answered by its
// translation (or itself when there is none), every other value unchanged.
QByteArray translate(const Store& store, const XmlElement& body) {
    Translate req;
    read(body, req);
    TranslateResponse resp;
    const rtl::VariantArray in = req.pDataIN.valueOr().items;
    // Index 0 holds the language, so it must exist before in[0] is read below. The refusal travels
    // as result 1 with an error text, not as a fault.
    if (in.empty()) {
        resp.TranslateResult = 1;
        resp.pStError = QStringLiteral("pDataIN debe traer el idioma");
        return envelope(resp);
    }
    const std::string lang = in[0].toString().toStdString();
    // The request names no program, so the documents of all programs take part. If programs A and
    // B both translate a text, A's version is used, because documentsOf sorts by program code and
    // textsOf favours the earlier document.
    const auto docs = store.documentsOf(lang);
    if (docs.empty()) {
        resp.TranslateResult = 1;
        resp.pStError = QStringLiteral("No hay traducciones para el idioma %1").arg(in[0].toString());
        return envelope(resp);
    }
    const auto texts = textsOf(docs);
    ArrayOfanyType out;
    // Starts past the language and pushes exactly one item per value, so output i - 1 answers
    // input i: ["EN", "Hola", 7] gives the translation of "Hola", then 7.
    for (std::size_t i = 1; i < in.size(); ++i) {
        const rtl::Variant& v = in[i];
        if (v.type() == rtl::VarType::String) {
            const auto it = texts.constFind(key(v.toString()));
            // On a miss the value itself is pushed, not its key, so its case and spacing survive.
            out.items.push_back(it != texts.constEnd() ? rtl::Variant(*it) : v);
        } else {
            out.items.push_back(v);
        }
    }
    resp.TranslateResult = 0;
    resp.pDataOUT = out;
    resp.pStError = QString();
    return envelope(resp);
}

// pDataIN = [language, program]: the program's plain texts as pairs
// original, translation, ... in key order.
QByteArray diccionario(const Store& store, const XmlElement& body) {
    Diccionario req;
    read(body, req);
    DiccionarioResponse resp;
    const rtl::VariantArray in = req.pDataIN.valueOr().items;
    const QString lang = in.size() > 0 ? in[0].toString() : QString();
    // Without a second value only the language's "*" document can match.
    const QString prog = in.size() > 1 ? in[1].toString() : QStringLiteral("*");
    const auto doc = store.find(lang.toStdString(), prog.toStdString());
    if (!doc) {
        resp.DiccionarioResult = 1;
        resp.pStError = QStringLiteral("No hay diccionario para el idioma %1 y el programa %2").arg(lang, prog);
        return envelope(resp);
    }
    // Just the one document found is listed; "*" entries are not merged beneath a program's own.
    const auto texts = textsOf({*doc});
    QStringList keys = texts.keys();
    // QHash has no dependable order, so sorting keeps the answer the same from call to call. The
    // originals go out in their trimmed, upper-cased key form.
    keys.sort();
    ArrayOfanyType out;
    for (const QString& k : keys) {
        out.items.emplace_back(k);
        out.items.emplace_back(texts.value(k));
    }
    resp.DiccionarioResult = 0;
    resp.pDataOUT = out;
    resp.pStError = QString();
    return envelope(resp);
}

QByteArray translateByApi(const Store& store, const XmlElement& body) {
    TranslateByAPI req;
    read(body, req);
    TranslateByAPIResponse resp;
    TServiceResponse r;
    // An unknown language gives an empty table, and so ends in the same not-found answer as an
    // unknown text.
    const auto texts = textsOf(store.documentsOf(text(req.Target)));
    const auto it = texts.constFind(key(req.Text.valueOr()));
    if (it != texts.constEnd()) {
        r.Especification = *it;
        r.ExitCode = kExitOk;
    } else {
        r.Especification.setNil();
        r.ExitCode = kExitNotFound;
    }
    resp.TranslateByAPIResult = r;
    return envelope(resp);
}

}  // namespace

SoapAnswer Service::handle(const QString& soapActionHeader, const QByteArray& env) const {
    try {
        const XmlElement doc = parseXml(env);
        const XmlElement& body = bodyElement(doc);
        QString action = soapActionHeader.trimmed();
        // The size test matters because a lone quote both starts and ends with one.
        if (action.size() >= 2 && action.startsWith(QLatin1Char('"')) && action.endsWith(QLatin1Char('"')))
            action = action.mid(1, action.size() - 2);
        // The header is only compared; dispatch goes by the body element's name. An empty header
        // skips the comparison.
        if (!action.isEmpty() && action != soapAction(body.name))
            throw ClientFault{QStringLiteral("La acción SOAP '%1' no corresponde al mensaje %2").arg(action, body.name)};
        if (body.ns != QLatin1String(kTargetNamespace))
            throw ClientFault{QStringLiteral("Espacio de nombres desconocido: %1").arg(body.ns)};
        if (body.name == QLatin1String(kOpGetEspecificacion)) return {200, getEspecificacion(store_, body)};
        if (body.name == QLatin1String(kOpTranslate)) return {200, translate(store_, body)};
        if (body.name == QLatin1String(kOpDiccionario)) return {200, diccionario(store_, body)};
        if (body.name == QLatin1String(kOpTranslateByApi)) return {200, translateByApi(store_, body)};
        throw ClientFault{QStringLiteral("Operación desconocida: %1").arg(body.name)};
    } catch (const ClientFault& f) {
        // ClientFault has no std::exception base, so without its own handler it would escape from
        // handle.
        return {500, faultEnvelope(QStringLiteral("s:Client"), f.text)};
    } catch (const ESoapError& e) {
        return {500, faultEnvelope(QStringLiteral("s:Client"), e.message())};
    } catch (const std::exception& e) {
        // Failures such as the runtime_error of a failing SQLite call end here and are reported as
        // the server's.
        return {500, faultEnvelope(QStringLiteral("s:Server"), QString::fromUtf8(e.what()))};
    }
}

QByteArray Service::description(const QString& endpoint) {
    constexpr char kWsdl[] = "http://schemas.xmlsoap.org/wsdl/";
    constexpr char kWsdlSoap[] = "http://schemas.xmlsoap.org/wsdl/soap/";
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // Declared before the first element, the three prefixes land on the root and serve the whole
    // document.
    w.writeNamespace(kWsdl, "wsdl");
    w.writeNamespace(kWsdlSoap, "soap");
    w.writeNamespace(kTargetNamespace, "tns");
    w.writeStartElement(kWsdl, "definitions");
    w.writeAttribute("name", kServiceName);
    w.writeAttribute("targetNamespace", kTargetNamespace);
    w.writeStartElement(kWsdl, "portType");
    w.writeAttribute("name", kInterfaceName);
    // This list, the one in the binding and the dispatch in handle must name the same operations.
    for (const char* op : {kOpTranslate, kOpDiccionario, kOpGetEspecificacion, kOpTranslateByApi}) {
        // Attributes written next still belong to the empty element, which takes no
        // writeEndElement; only writeStartElement calls need closing.
        w.writeEmptyElement(kWsdl, "operation");
        w.writeAttribute("name", op);
    }
    w.writeEndElement();
    w.writeStartElement(kWsdl, "binding");
    w.writeAttribute("name", kPortName);
    w.writeAttribute("type", QStringLiteral("tns:%1").arg(QLatin1String(kInterfaceName)));
    w.writeEmptyElement(kWsdlSoap, "binding");
    w.writeAttribute("transport", "http://schemas.xmlsoap.org/soap/http");
    for (const char* op : {kOpTranslate, kOpDiccionario, kOpGetEspecificacion, kOpTranslateByApi}) {
        w.writeStartElement(kWsdl, "operation");
        w.writeAttribute("name", op);
        w.writeEmptyElement(kWsdlSoap, "operation");
        // The same function produces the value handle compares with, so the advertised action is
        // the accepted one.
        w.writeAttribute("soapAction", soapAction(QString::fromLatin1(op)));
        w.writeAttribute("style", "document");
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(kWsdl, "service");
    w.writeAttribute("name", kServiceName);
    w.writeStartElement(kWsdl, "port");
    w.writeAttribute("name", kPortName);
    // Refers to the binding above, which also carries kPortName as its name; the two must change
    // together.
    w.writeAttribute("binding", QStringLiteral("tns:%1").arg(QLatin1String(kPortName)));
    w.writeEmptyElement(kWsdlSoap, "address");
    w.writeAttribute("location", endpoint);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

}  // namespace zorvortel
