// The named methods a program session calls (docs/wire.md), and the
// functions of `Generic`, each a table of name -> handler: a new method or
// function is one handler and one entry.
#include "appserver.h"

#include "request_util.h"

#include "platform/remote/wire.h"

#include <QDateTime>

#include <map>
#include <string_view>

namespace zorsrv {

using namespace request;
using rtl::Variant;
using rtl::VariantArray;

// The context of one method call. Nested in AppServer, so its handlers reach
// the server's connection-independent parts (configuration, session cache).
struct AppServer::Methods {
    // Holds references only, so a Call is valid just while the method that built it runs; a
    // handler must not keep it, or anything pointing into it, after returning its Response.
    struct Call {
        AppServer& server;
        Connection& c;
        const VariantArray& args;
        const Session& s;
    };
    using Handler = Response (*)(Call&);
    // A function of Generic: `in` is the list whose first item named it.
    using Function = Response (*)(Call&, const VariantArray& in);

    // The match is exact and case-sensitive, and an unknown name gives nullptr, so the result must
    // be tested before it is called. The keys are views of string literals, which live as long as
    // the program; a key built at run time would dangle.
    static Handler find(const std::string& name) {
        static const std::map<std::string_view, Handler> table = {
            {"AsignaEmpresa", &asignaEmpresa},
            {"ActualizarSalidas", &actualizarSalidas},
            {"BuscarFechaServidor", &buscarFechaServidor},
            {"BuscarPathProgramaArreglo", &buscarPathProgramaArreglo},
            {"Generic", &generic},
        };
        const auto it = table.find(name);
        return it == table.end() ? nullptr : it->second;
    }

    // Works like find, but a nullptr here ends as a status 1 answer from generic instead of a 404.
    static Function findFunction(const std::string& name) {
        static const std::map<std::string_view, Function> table = {
            {"LeerArchivoIni", &leerArchivoIni},
            {"GuardarArchivoIni", &guardarArchivoIni},
        };
        const auto it = table.find(name);
        return it == table.end() ? nullptr : it->second;
    }

    // ---- the methods ----------------------------------------------------

    static Response answer(const Variant& result, const VariantArray& out) {
        return Response{200, {{"result", wire::encodeVariant(result)}, {"out", wire::encodeArray(out)}}};
    }

    static std::string noCompanyRight(const Session& s, int company) {
        return "El usuario " + trim(s.user) + " no tiene permisos para la empresa " + std::to_string(company);
    }

    // The right to the company is checked before anything is written, so a refused user keeps the
    // company the session had.
    static Response asignaEmpresa(Call& call) {
        if (call.args.empty()) fail(400, "Solicitud mal formada: AsignaEmpresa espera el código de la empresa");
        const int company = toCompany(call.args[0]);
        if (!call.server.userHasCompany(call.c, call.s.user, company)) fail(403, noCompanyRight(call.s, company));
        execute(call.c, "UPDATE SV_SESSI SET COD_EMPR = ?1 WHERE TOK_HASH = ?2", {Variant(std::int32_t(company)), text(call.s.hash)});
        // Comes after the UPDATE: if the cached session were dropped first, a request in between
        // could load the old company again and keep it.
        call.server.forgetSession(call.s.hash);
        return answer(Variant(), {});
    }

    static Response actualizarSalidas(Call& call) {
        // A missing or blank argument falls back to the session's own program, so both cases
        // record the same row.
        std::string program = call.args.empty() ? std::string() : trim(str(call.args[0]));
        if (program.empty()) program = call.s.program;
        execute(call.c, "INSERT INTO SV_SALID (COD_USUA, COD_EMPR, COD_PROG, FEC_SALI) VALUES (?1, ?2, ?3, ?4)",
                {text(call.s.user), Variant(std::int32_t(call.s.company)), text(program), text(nowIso())});
        return answer(Variant(), {});
    }

    static Response buscarFechaServidor(Call&) { return answer(Variant::dateTime(QDateTime::currentDateTime()), {}); }

    // Answers one path per code, in the order asked, joined with commas into a single text. The
    // list may come as an array or as one text; an array is first joined with commas, so both
    // forms go through the same splitting.
    static Response buscarPathProgramaArreglo(Call& call) {
        const VariantArray& args = call.args;
        if (args.empty()) fail(400, "Solicitud mal formada: BuscarPathProgramaArreglo espera la lista de programas");
        std::string list;
        if (args[0].isArray()) {
            for (const auto& v : args[0].toArray()) list += (list.empty() ? "" : ",") + str(v);
        } else {
            list = str(args[0]);
        }
        // "A","B",..."Z  : codes in double quotes separated by commas, the last
        // one possibly without its closing quote.
        std::vector<std::string> codes;
        std::string cur;
        // A comma splits only outside quotes. With "A","B the quotes are dropped, A is stored at
        // the comma, and B is still in cur when the text ends.
        bool inQuote = false;
        for (char ch : list) {
            if (ch == '"') {
                inQuote = !inQuote;
                continue;
            }
            if (ch == ',' && !inQuote) {
                codes.push_back(upper(trim(cur)));
                cur.clear();
                continue;
            }
            cur += ch;
        }
        // The last code has no comma after it and is stored here. An empty list therefore leaves
        // one empty code, which the next line removes so that no path is looked up.
        codes.push_back(upper(trim(cur)));
        if (codes.size() == 1 && codes[0].empty()) codes.clear();
        std::string paths;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            std::string path;
            if (!codes[i].empty())
                // The catalogue keeps codes as entered ("KNmNccon"): compared upper-cased.
                query(call.c, "SELECT PAT_PROG FROM SV_PROGR WHERE upper(COD_PROG) = ?1", {text(codes[i])},
                      [&](Statement& st) { path = st.cell(0).s; });
            // The comma is written even when the path is empty, because the caller can match paths
            // to codes only by position: three codes with the second unknown give "p1,,p3".
            if (i) paths += ',';
            paths += path;
        }
        return answer(Variant(std::int32_t(0)), {Variant(VariantArray{text(paths)})});
    }

    static Response generic(Call& call) {
        // All three tests are needed before in[0] is read below; they run left to right, so
        // args[0] is touched only when it exists.
        if (call.args.empty() || !call.args[0].isArray() || call.args[0].arrayLength() == 0)
            fail(400, "Solicitud mal formada: Generic espera una lista con el nombre de la función");
        const auto& in = call.args[0].toArray();
        const std::string fn = trim(str(in[0]));
        // The whole list is passed on, name included, so a function's own arguments start at
        // in[1].
        if (const Function f = findFunction(fn)) return f(call, in);
        return genericAnswer(1, {text("Función remota desconocida: " + fn)});
    }

    // ---- the functions of Generic ----------------------------------------

    // A function's status (0 done, 1 refused with its text) and its out list.
    static Response genericAnswer(int status, VariantArray out) {
        // Unlike answer, the list is wrapped as the single item of "out": a list of two texts
        // travels as one array inside another. A refusal is still HTTP 200, told apart only by
        // "result".
        return Response{200,
                        {{"result", wire::encodeVariant(Variant(std::int32_t(status)))},
                         {"out", json::array({wire::encodeVariant(Variant(std::move(out)))})}}};
    }

    // The company a function names (its second item), held by the user with
    // the program granted; else the text of the refusal in `error`.
    static bool companyArg(Call& call, const VariantArray& in, int& company, std::string& error) {
        if (in.size() < 2) {
            error = "Falta el código de la empresa";
            return false;
        }
        // A malformed company code raises an HttpError; it is turned into text here so that the
        // caller gets status 1, as for the other refusals. Other exceptions pass through.
        try {
            company = toCompany(in[1]);
        } catch (const HttpError& e) {
            error = e.message;
            return false;
        }
        // By now company is already set, so callers may use it only when true is returned.
        if (!call.server.userHasCompany(call.c, call.s.user, company)) {
            error = noCompanyRight(call.s, company);
            return false;
        }
        return true;
    }

    // Reading and saving both build their key here; if one of them skipped the trim or the
    // upper-casing, saved texts would no longer be found.
    static std::string programOf(const Session& s) { return upper(trim(s.program)); }

    static Response leerArchivoIni(Call& call, const VariantArray& in) {
        int company = 0;
        std::string error;
        if (!companyArg(call, in, company, error)) return genericAnswer(1, {text(error)});
        std::string content;
        // When no row matches, content stays empty and the status is still 0, so a text never
        // saved reads the same as an empty one.
        query(call.c, "SELECT TXT_ARCH FROM SV_ARINI WHERE COD_EMPR = ?1 AND COD_PROG = ?2",
              {Variant(std::int32_t(company)), text(programOf(call.s))}, [&](Statement& st) { content = st.cell(0).s; });
        return genericAnswer(0, {text(""), text(content)});
    }

    static Response guardarArchivoIni(Call& call, const VariantArray& in) {
        int company = 0;
        std::string error;
        if (!companyArg(call, in, company, error)) return genericAnswer(1, {text(error)});
        if (in.size() < 3) return genericAnswer(1, {text("Falta el texto del archivo de parámetros")});
        // One statement both creates and replaces, keeping one row per company and program. ON
        // CONFLICT needs a unique key on exactly those two columns.
        execute(call.c,
                "INSERT INTO SV_ARINI (COD_EMPR, COD_PROG, TXT_ARCH, FEC_ACTU) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT (COD_EMPR, COD_PROG) DO UPDATE SET TXT_ARCH = excluded.TXT_ARCH, FEC_ACTU = excluded.FEC_ACTU",
                {Variant(std::int32_t(company)), text(programOf(call.s)), text(str(in[2])), text(nowIso())});
        return genericAnswer(0, {text("")});
    }
};

// Uses the same table as method, so a name accepted here is never answered there with a 404.
bool AppServer::isMethod(const std::string& name) { return Methods::find(name) != nullptr; }

Response AppServer::method(Connection& c, const std::string& name, const VariantArray& args, const Session& s) {
    const Methods::Handler handler = Methods::find(name);
    if (!handler) fail(404, "Método desconocido: " + name);
    Methods::Call call{*this, c, args, s};
    return handler(call);
}

}  // namespace zorsrv
