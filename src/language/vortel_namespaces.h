#pragma once
// The XML namespaces and SOAP actions of the translation service. They are
// the service framework's own and must stay equal to what the service uses.

namespace vortel {

// Target namespace of the service: the interface, every request and response
// element and their members.
inline constexpr char kTargetNamespace[] = "http://tempuri.org/";
// Serialised arrays ("ArrayOfanyType" and its "anyType" items).
inline constexpr char kArraysNamespace[] = "http://schemas.microsoft.com/2003/10/Serialization/Arrays";
// Data-contract base followed by the service-side namespace of the common types.
inline constexpr char kDataContractBase[] = "http://schemas.datacontract.org/2004/07/";
inline constexpr char kCommonTypesName[] = "Teluma.Vortel.Common";
inline constexpr char kCommonNamespace[] = "http://schemas.datacontract.org/2004/07/Teluma.Vortel.Common";

inline constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char kXsdNamespace[] = "http://www.w3.org/2001/XMLSchema";

inline constexpr char kInterfaceName[] = "IKWsVortel";
inline constexpr char kServiceName[] = "SKWsVortel";
inline constexpr char kPortName[] = "BasicHttpBinding_IKWsVortel";
// SOAP action pattern: the target namespace, then this with the operation's name.
inline constexpr char kSoapActionPattern[] = "IKWsVortel/%operationName%";

// Operations, in the interface's order.
inline constexpr char kOpTranslate[] = "Translate";
inline constexpr char kOpDiccionario[] = "Diccionario";
inline constexpr char kOpGetEspecificacion[] = "GetEspecificactionByLenguage";
inline constexpr char kOpTranslateByApi[] = "TranslateByAPI";

// Development default of the service: on the local machine.
inline constexpr int kDefaultPort = 54310;
inline constexpr char kDefaultSoapPath[] = "/SKWsVortel.svc/soap";
inline constexpr char kDefaultWsdlPath[] = "/SKWsVortel.svc?wsdl";

}  // namespace vortel
