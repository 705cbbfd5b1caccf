/*
 * Builds parameters, runs a generation against a live server and turns the resulting dataset into
 * plain rows that a test can compare. A test seeds the server through a callback, adjusts `run`
 * and `controles` on the fixture, calls `generar`, and passes the filled dataset to `filas`. The
 * module keeps pointers to the connection and to the controls, so the fixture owns both and
 * destroys the module before either. Amounts leave the dataset as doubles and become whole cents,
 * so comparisons and sums are exact.
 */
#pragma once
// A real application server for the processing tests: a logged-in connection
// "DCOMCnction", the module on it, the form's controls as plain values, and
// the result table read back as rows with amounts in cents.
#include "../dataint/suite_server.h"
#include "support/qt_app.h"
#include "host/session.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "report/dtmdulvar.h"
#include "report/report_kinds.h"
#include "report/report_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace reporttest {

// The defaults stand for a filled unit, no document number and a checked split box; a test changes
// a field before generating.
struct Controles : report::TDulvarControles {
    bool unitEmpty = false;
    QString documento;
    bool valSint = true;
    bool EdtCodUccoVacio() const override { return unitEmpty; }
    QString EdtNumDocuTexto() const override { return documento; }
    bool ChkValSintMarcado() const override { return valSint; }
};

struct Fila {
    int codTern;
    std::string nomTern, tipTerc;
    long long codTerc, codEmpl;
    std::string nomTerc, nomEmpl, codMpio, nomMpio;
    long long valTran, totTran;  // cents
    friend bool operator==(const Fila&, const Fila&) = default;
    // Orders by five fields, while == compares all of them. Two rows that differ only in totTran
    // are therefore unequal, yet neither sorts before the other.
    friend bool operator<(const Fila& a, const Fila& b) {
        return std::tie(a.codTern, a.codTerc, a.codEmpl, a.nomEmpl, a.valTran) <
               std::tie(b.codTern, b.codTerc, b.codEmpl, b.nomEmpl, b.valTran);
    }
    friend std::ostream& operator<<(std::ostream& o, const Fila& f) {
        return o << "{" << f.codTern << ", " << f.nomTern << ", " << f.tipTerc << ", " << f.codTerc << ", " << f.codEmpl << ", "
                 << f.nomTerc << ", " << f.nomEmpl << ", " << f.codMpio << ", " << f.nomMpio << ", " << f.valTran << ", "
                 << f.totTran << "}";
    }
};

// Rounds after scaling, because a product such as 0.29 * 100 can land just below 29 and a plain
// cast would drop a cent.
inline long long cents(double v) { return rtl::roundHalfEven(v * 100.0); }

// The rows of CdsDulvar in its index order.
inline std::vector<Fila> filas(db::ClientDataSet& t) {
    std::vector<Fila> out;
    // Rewinds first, so the result does not depend on where the cursor stood; the dataset is left
    // at its end.
    t.first();
    while (!t.eof()) {
        auto s = [&](const char* n) { return t.fieldByName(QString::fromLatin1(n)).asString().toStdString(); };
        auto d = [&](const char* n) { return t.fieldByName(QString::fromLatin1(n)).asFloat(); };
        // The values fill Fila by position, so this order must match its declaration. The two
        // codes are read as doubles, which hold whole numbers exactly up to 2^53.
        out.push_back({t.fieldByName(QStringLiteral("COD_TERN")).asInteger(), s("NOM_TERN"), s("TIP_TERC"),
                       (long long)d("COD_TERC"), (long long)d("COD_EMPL"), s("NOM_TERC"), s("NOM_EMPL"), s("COD_MPIO"),
                       s("NOM_MPIO"), cents(d("VAL_TRAN")), cents(d("TOT_TRAN"))});
        t.next();
    }
    return out;
}

// Adds valTran only; totTran would count the same money again. No rows give 0.
inline long long totalCents(const std::vector<Fila>& f) {
    long long s = 0;
    for (const auto& r : f) s += r.valTran;
    return s;
}

// Report parameters of a generation.
inline report::ReportParameters parametros(int year1, int m1, int d1, int year2, int m2, int d2, int ucco = 9) {
    // Each prototype gets a different number, so a category that reads the wrong field selects
    // other concepts.
    report::ReportParameters p;
    p.gDtFecInic = rtl::encodeDate(year1, m1, d1);
    p.gDtFecFina = rtl::encodeDate(year2, m2, d2);
    p.gStNatTran = QStringLiteral("C");
    p.gInCodCont = 1;
    p.gInCodIpro = 1;
    p.gInCodUcco = ucco;
    p.gInProLibr = 146;
    p.gInProRein = 147;
    p.gInProEmba = 148;
    p.gInProRete = 149;
    p.gInProAvol = 151;
    p.gInProFCon = 150;
    p.gInProDLib = 153;
    p.gInProDApo = 154;
    p.gInProDAVo = 155;
    p.gInProApvo = 304;
    return p;
}

// A kind's name for a failure message.
inline std::string kindName(report::ReportKind k) { return QString::fromUtf16(report::kindInfo(k).label).toStdString(); }

// A server (fresh database), the registry pointing at it, and a module on a
// logged-in connection. `prepare` runs on the server before the log-in; a
// server of other options (an existing database) is started as they say.
class ModuloEnServidor {
public:
    ModuloEnServidor(const std::function<void(zortest::ServerProcess&)>& prepare, const std::string& user,
                     const std::string& password, int company = 1)
        : ModuloEnServidor(conSemilla(prepare), user, password, company) {}
    ModuloEnServidor(const zortest::ServerOptions& options, const std::string& user, const std::string& password,
                     int company = 1) {
        zortest::QtApp::get();
        srv = std::make_unique<zortest::ServerProcess>(options);
        // Needs the port of the running server, so it comes after the server is started.
        registry = std::make_unique<dataint::RegistryFile>(srv->port(), 1);
        conn.setObjectName(QStringLiteral("DCOMCnction"));
        conn.setServerName(dataint::kDirectProgId);
        rtl::Variant result;
        QString error;
        // A nonzero result stops construction with the server's error text, so a test never gets a
        // fixture without a login.
        const int r = conn.appServer().ProgramLogin(
            dataint::loginItems(QString::fromStdString(dataint::menuKey(srv->port(), user, password)),
                                QString::fromStdString(user), QString::fromStdString(password), company),
            result, error);
        if (r != 0) throw std::runtime_error("ProgramLogin: " + error.toStdString());
        session::current().gStCodEmpr = QString::number(company);
        dtm = std::make_unique<report::TDtmDulvar>();
        dtm->setConnection(&conn);
        // Passes the address of a member: later changes to `controles` reach the module without
        // another call.
        dtm->setControles(&controles);
    }
    // The module goes first because it points at the connection, and the connection closes while
    // its server still exists.
    ~ModuloEnServidor() {
        dtm.reset();
        conn.close();
        srv.reset();
        registry.reset();
    }

    std::unique_ptr<zortest::ServerProcess> srv;
    std::unique_ptr<dataint::RegistryFile> registry;
    data::SDCOMConnection conn;
    Controles controles;
    std::unique_ptr<report::TDtmDulvar> dtm;
    // The parameters of the next generation.
    report::ReportParameters run = parametros(2024, 1, 1, 2024, 12, 31);
    bool generar(report::ReportKind kind) { return dtm->ProceData(kind, run); }

private:
    // Sets only the seed callback and leaves the other options at their defaults.
    static zortest::ServerOptions conSemilla(const std::function<void(zortest::ServerProcess&)>& prepare) {
        zortest::ServerOptions o;
        o.seed = prepare;
        return o;
    }
};

}  // namespace reporttest
