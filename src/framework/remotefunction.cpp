/*
 * Packs a function name and its inputs into one variant array, sends it through a Generic call and
 * splits the reply into error text and outputs. The server and connection overloads only build the
 * callable; the GenericCall overload does the work and turns exceptions into text. Two independent
 * helpers pick an element from a variant array and cut a text between markers.
 */
#include "framework/remotefunction.h"

#include "data/sdcomconnection.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strutils.h"

namespace framework {

using rtl::Variant;
using rtl::VariantArray;

int ExecRemoteFunctionTS(const GenericCall& generic, const QString& functionName, const Variant& pDataIn,
                         Variant& pDataOut, QString& pStError) {
    pStError.clear();
    pDataOut = Variant();
    int result = 1;
    try {
        // An input that is not an array counts as no inputs, so only the function name is sent.
        const std::size_t n = pDataIn.isArray() ? pDataIn.arrayLength() : 0;
        VariantArray in;
        in.reserve(n + 1);
        in.push_back(Variant(functionName));
        for (std::size_t i = 0; i < n; ++i) in.push_back(pDataIn.toArray().at(i));
        // Thrown inside the try so that a missing callable reaches the caller as error text and
        // result 1, like a failed call.
        if (!generic) throw rtl::Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones"));
        Variant out;
        result = generic(Variant(std::move(in)), out);
        // Once the call has returned, the output is an array even when the reply holds no outputs;
        // if the call throws, it stays unassigned.
        pDataOut = Variant(VariantArray{});
        if (out.isArray()) {
            const auto& a = out.toArray();
            if (!a.empty()) pStError = a.at(0).toString();
            // A reply of ["", 5, 7] gives an empty error text and the outputs [5, 7]; the status
            // from the call is left as it is.
            if (a.size() > 1) pDataOut = Variant(VariantArray(a.begin() + 1, a.end()));
        }
    } catch (const std::exception& e) {
        if (rtl::trim(pStError).isEmpty()) {
            const auto* re = dynamic_cast<const rtl::Exception*>(&e);
            pStError = QStringLiteral("Error al llamar la función remota '") + functionName +
                       QStringLiteral("'\r\nError: ") + (re ? re->message() : QString::fromUtf8(e.what()));
        }
        result = 1;
    } catch (...) {
        if (rtl::trim(pStError).isEmpty())
            pStError = QStringLiteral("Error al llamar la función remota '") + functionName +
                       QStringLiteral("'\r\nError: Error desconocido");
        result = 1;
    }
    return result;
}

int ExecRemoteFunctionTS(data::AppServer* server, const QString& functionName, const Variant& pDataIn,
                         Variant& pDataOut, QString& pStError) {
    GenericCall call;
    // A null server leaves the callable empty, which the overload below reports as a missing
    // connection. The captured pointer is used only until this function returns.
    if (server) call = [server](const Variant& in, Variant& out) { return server->Generic(in, out); };
    return ExecRemoteFunctionTS(call, functionName, pDataIn, pDataOut, pStError);
}

int ExecRemoteFunctionTS(data::SDCOMConnection* DCOMConn, const QString& functionName, const Variant& pDataIn,
                         Variant& pDataOut, QString& pStError) {
    GenericCall call;
    // appServer() connects first when needed; a failure there is one of the
    // errors the call turns into its error text.
    if (DCOMConn) call = [DCOMConn](const Variant& in, Variant& out) { return DCOMConn->appServer().Generic(in, out); };
    return ExecRemoteFunctionTS(call, functionName, pDataIn, pDataOut, pStError);
}

Variant ValOfVarArray(const Variant& Value, int ValIndex, const Variant& DefaultValue) {
    Variant result = DefaultValue.isEmptyOrNull() ? Variant() : DefaultValue;
    // ValIndex counts from 0; a negative index or one equal to the length keeps the default.
    if (Value.isArray() && ValIndex >= 0 && std::size_t(ValIndex) < Value.arrayLength()) {
        const Variant& v = Value.toArray().at(std::size_t(ValIndex));
        if (!v.isEmptyOrNull()) result = v;
    }
    return result;
}

QString CopyFromTo(const QString& S, const QString& A, const QString& B, bool IncludeAB) {
    int start = 0;
    QString a;
    if (A != QLatin1String("[BOF]")) {
        start = S.indexOf(A);
        if (start < 0) return QString();
        a = A;
    }
    int end = S.size();  // index just past the part
    QString b;
    if (B != QLatin1String("[EOF]")) {
        // The search starts after A, so equal markers work: "|v|" with "|" twice finds start 0 and
        // end 2, and gives "v" without the markers.
        end = S.indexOf(B, start + a.size());
        if (end < 0) return QString();
        b = B;
    }
    if (IncludeAB) return S.mid(start, end + b.size() - start);
    return S.mid(start + a.size(), end - start - a.size());
}

}  // namespace framework
