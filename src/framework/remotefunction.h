#pragma once
// Remote functions on the application server: a function name and a variant
// array of inputs sent through the server's Generic method. Never raises.
#include "platform/rtl/variant.h"

#include <QString>

#include <functional>

namespace data {
class SDCOMConnection;
class AppServer;
}

namespace framework {

// The server's Generic call: (input array, output variant) -> status.
using GenericCall = std::function<int(const rtl::Variant& in, rtl::Variant& out)>;

// Steps of the call: the input array is [name, inputs...]; the output's
// element 0 is the error text and elements 1..u the outputs. Any error raised
// on the way becomes the error text (unless one is already set) and the
// result 1.
int ExecRemoteFunctionTS(const GenericCall& generic, const QString& functionName, const rtl::Variant& pDataIn,
                         rtl::Variant& pDataOut, QString& pStError);
int ExecRemoteFunctionTS(data::SDCOMConnection* DCOMConn, const QString& functionName, const rtl::Variant& pDataIn,
                         rtl::Variant& pDataOut, QString& pStError);
int ExecRemoteFunctionTS(data::AppServer* server, const QString& functionName, const rtl::Variant& pDataIn,
                         rtl::Variant& pDataOut, QString& pStError);

// Element ValIndex of an array when present and neither empty nor null; else
// DefaultValue when that is neither empty nor null; else unassigned.
rtl::Variant ValOfVarArray(const rtl::Variant& Value, int ValIndex, const rtl::Variant& DefaultValue = rtl::Variant());

// The part of S between the markers A ("[BOF]": the start) and B ("[EOF]":
// the end), with or without the markers. A marker that does not occur gives
// an empty text.
QString CopyFromTo(const QString& S, const QString& A, const QString& B, bool IncludeAB);

}  // namespace framework
