/*
 * Builds the report's queries and result table and runs a report into rows. ProceData resets the
 * shared state and composes the SQL, then calls ProcesarCategoria for each category in turn. That
 * method opens the third parties' query, opens a detail query per third party where the kind has
 * one, and appends rows to CdsDulvar. During a run an Adelanto may stand between those queries and
 * the connection, fetching the next statement early. The steps read run_, reporte_ and adelanto_,
 * so the binding and category methods work only from within ProceData.
 */
#include "report/dtmdulvar.h"

#include "host/session.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strutils.h"

#include <QCoreApplication>

#include <cstring>
#include <future>
#include <optional>
#include <system_error>

namespace report {

using db::FieldType;
using dulvar::Cents;

namespace {

// Shared by the ten prototype queries of the constructor, which differ in object and provider name
// but have the same parameters and columns.
const QString kSqlProto = QStringLiteral("SELECT COD_PROT, NOM_PROT FROM NM_TPROT WHERE COD_EMPR = :P_COD_EMPR AND COD_PROT = :P_COD_PROT");

// Serves the queries with fixed SQL, once, at construction. The four whose text ArmarConsultas
// composes are not declared here; their 16-bit codes get the type when they are bound, in
// smallint.
void tipo(data::SClientDataSet* q, const char* param, FieldType t) { q->params().createParam(QString::fromLatin1(param), t); }

// The size is given for text columns; numbers and dates leave it at 0.
void campo(data::SClientDataSet* q, const char* name, FieldType t, int size = 0) { q->addField(QString::fromLatin1(name), t, size); }

// A 16-bit parameter from a 32-bit report value; a value out of range fails
// when the query opens instead of wrapping round to another code.
void smallint(db::Params& ps, const char* name, std::int32_t v) {
    db::Param& p = ps.paramByName(QString::fromLatin1(name));
    p.setDataType(FieldType::SmallInt);
    // The value goes in at its full 32 bits: 70000 stays 70000 and is refused at the open, where a
    // cast to 16 bits would have turned it into 4464 and quietly asked for another code.
    p.setValue(v);
}
void smallint(data::SClientDataSet* q, const char* name, std::int32_t v) { smallint(q->params(), name, v); }

// Answers the field itself and not its value, so a loop can keep the reference and read the
// current row through it after each move.
db::Field& campoDe(db::DataSet* ds, const char* name) { return ds->fieldByName(QString::fromLatin1(name)); }

// Two values alike bit for bit: of the same type, and a number with the same
// bits (0 and -0 differ: they write differently, and a parameter of another
// type is another request).
bool mismoValor(const rtl::Variant& a, const rtl::Variant& b) {
    // An integer 5 and a floating 5.0 part here, before their values are looked at.
    if (a.type() != b.type()) return false;
    if (a.type() != rtl::VarType::Double) return a == b;
    const double x = a.toDouble(), y = b.toDouble();
    // Comparing bits also lets a NaN match itself, which == would deny, so a repeated cell of that
    // kind still counts as repeated.
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// A text made of one or two cells of a detail row, kept with the cells it was
// made of: the next row with equal cells (of the same types) takes it as it is.
class Repetido {
public:
    // Calls hacer when the cells change and otherwise answers the kept text: for rows with cells
    // A, A, B it runs twice. The reference is to the member, and the next change overwrites it, so
    // the caller must be done with it, or have copied it, before calling again.
    template <class Hacer>
    const QString& texto(const rtl::Variant& a, const rtl::Variant& b, Hacer hacer) {
        // valido_ covers the first call. a_ and b_ start out as empty variants, so a first row
        // with two empty cells would otherwise match them and get a text hacer never made.
        if (!valido_ || !mismoValor(a, a_) || !mismoValor(b, b_)) {
            // The text is made before the cells are stored: if hacer throws, the former text is
            // still paired with the cells it came from.
            texto_ = hacer();
            a_ = a;
            b_ = b;
            valido_ = true;
        }
        return texto_;
    }

private:
    bool valido_ = false;
    rtl::Variant a_, b_;
    QString texto_;
};

QString texto(db::DataSet* ds, const char* name) { return campoDe(ds, name).asString(); }

}  // namespace

// Defines the columns of the report's rows and opens the table empty. InsertarFila fills a row by
// position, so a column added, removed or moved here needs the same change there.
void defineResultTable(db::ClientDataSet& table, const QString& index) {
    auto& d = table.fieldDefs();
    d.add(QStringLiteral("COD_TERN"), FieldType::SmallInt);
    d.add(QStringLiteral("NOM_TERN"), FieldType::String, 50);
    d.add(QStringLiteral("TIP_TERC"), FieldType::String, 20);
    d.add(QStringLiteral("COD_TERC"), FieldType::Float);
    // A fund's prefix (up to 18 characters) before a composed name of a
    // surname and a name field (40 each, a blank between): 99 at most.
    d.add(QStringLiteral("NOM_TERC"), FieldType::String, 100);
    // A row that is not about an employee repeats the third party's code here. NOM_EMPL then
    // repeats its name, or holds the concept's text in the refund kinds.
    d.add(QStringLiteral("COD_EMPL"), FieldType::Float);
    d.add(QStringLiteral("NOM_EMPL"), FieldType::String, 100);
    // COD_DPTO followed by COD_MPIO of the detail row, filled for the kinds with employee lines
    // and left empty for the others.
    d.add(QStringLiteral("COD_MPIO"), FieldType::String, 5);
    d.add(QStringLiteral("NOM_MPIO"), FieldType::String, 30);
    d.add(QStringLiteral("VAL_TRAN"), FieldType::Float);
    // Inserted as 0; TotalesSegSocial writes it afterwards, on the rows that carry a fund's total.
    d.add(QStringLiteral("TOT_TRAN"), FieldType::Float);
    table.setIndexFieldNames(index);
    table.createDataSet();
    // The result is built locally and never sent anywhere.
    table.setLogChanges(false);
}

// One query asked for ahead: while the rows of an answer are loaded and
// copied into the result table, the next statement of the run (the next
// third party's detail, the next category's third parties) runs on the
// application server, sent on a second connection of the same session. The server still runs one statement of the run at a
// time: the request ahead leaves only once the answer before it has come. An
// open takes the answer ahead only when it asks for the same provider,
// statement, parameter values and table; any other open waits for the
// request in flight, drops it and goes through the connection as always. A
// statement's error is raised by the open that takes it, as if it had been
// sent then; any other failure of the request ahead sends it again in turn
// through the connection. A request never taken is dropped with its answer.
class TDtmDulvar::Adelanto final : public db::ProviderClient {
public:
    using Pedido = PedidoDetalle;

    // Keeps a reference, so the connection must outlive this object. The second connection is not
    // opened here but by the first request sent ahead.
    explicit Adelanto(data::SDCOMConnection& c) : c_(c) {}
    // The thread in flight uses segundo_ through a plain pointer, so it has to finish before that
    // client is destroyed.
    ~Adelanto() override { soltar(); }
    Adelanto(const Adelanto&) = delete;
    Adelanto& operator=(const Adelanto&) = delete;

    // The request to send as soon as the next open has its answer (none with nullopt).
    void despues(std::optional<Pedido> p) { siguiente_ = std::move(p); }
    // Waits for the request in flight, if any, and drops it and its answer.
    void soltar() {
        siguiente_.reset();
        // wait() and not get(): a failure of a dropped request must not be raised here. The
        // valid() test is needed because waiting on a future with no state is undefined.
        if (enVuelo_.valid()) enVuelo_.wait();
        enVuelo_ = {};
        pedido_.reset();
    }
    // Answers that came from ahead and were used in this run; ProceData copies the count to
    // detallesAdelantados_ when the run ends.
    int tomadas() const { return tomadas_; }

    // During a run the detail queries open through here. With third parties 10, 20 and 30, opening
    // 10 goes through the connection and then sends 20 ahead; opening 20 takes that answer and
    // sends 30; opening 30 takes the last detail and sends the next category's third parties, if
    // there is one.
    db::DataPacket providerOpen(const QString& provider, const QString& sql, const std::vector<db::ParamValue>& params,
                                const QString& table) override {
        // Taken out before anything else, because soltar below clears siguiente_ and would lose
        // the request that this very open is meant to launch.
        std::optional<Pedido> siguiente = std::move(siguiente_);
        siguiente_.reset();
        db::DataPacket out;
        if (pedido_ && igual(*pedido_, provider, sql, params, table)) {
            // Cleared before get(), which may throw. A pedido_ left behind without its future
            // would make the next equal request call get() on an empty one.
            pedido_.reset();
            std::future<db::DataPacket> f = std::move(enVuelo_);
            try {
                // Blocks until the answer is here, and rethrows in this thread whatever the
                // sending thread threw. The count goes up only after a successful answer.
                out = f.get();
                ++tomadas_;
            } catch (const rtl::EDatabaseError&) {
                throw;  // the statement's own error: sent in turn it would fail the same
            } catch (const rtl::Exception&) {
                // The second connection failed (transport, session, a
                // bridge): the request goes in turn through the connection.
                out = c_.providerOpen(provider, sql, params, table);
            }
        } else {
            soltar();
            out = c_.providerOpen(provider, sql, params, table);
        }
        // Reached with the answer in hand, which keeps the server to one statement of the run at a
        // time. When an open throws, this is skipped and the request named for it is dropped along
        // with the local.
        if (siguiente) lanzar(std::move(*siguiente));
        return out;
    }

    db::ApplyOutcome providerApply(const QString& provider, const QString& sql, const std::vector<db::ParamValue>& params,
                                   const QString& table, const std::vector<db::PacketField>& fields, int maxErrors,
                                   const std::vector<db::DeltaChange>& delta) override {
        // A write also waits for the request in flight and discards it before it goes through the
        // connection.
        soltar();
        return c_.providerApply(provider, sql, params, table, fields, maxErrors, delta);
    }

private:
    static bool igual(const Pedido& p, const QString& provider, const QString& sql, const std::vector<db::ParamValue>& params,
                      const QString& table) {
        // The sizes are compared before the loop, which indexes both lists with one counter.
        // Parameters are matched in order: the same names and values in another order count as a
        // different request, which costs a resend and nothing else.
        if (p.provider != provider || p.sql != sql || p.table != table || p.params.size() != params.size()) return false;
        for (std::size_t i = 0; i < params.size(); ++i)
            if (p.params[i].name != params[i].name || !mismoValor(p.params[i].value, params[i].value)) return false;
        return true;
    }

    // Called with nothing in flight: providerOpen has either moved enVuelo_ away or emptied it
    // through soltar. A failure to send is silent, since pedido_ then stays empty and the next
    // open goes through the connection.
    void lanzar(Pedido p) {
        // The second connection is opened with the first one's server and
        // session; without them nothing is asked for ahead.
        try {
            remote::RemoteClient& primero = c_.client();
            // The second client is kept from one request to the next and replaced when the first
            // one now has another endpoint or client id.
            if (!segundo_ || !(segundo_->endpoint() == primero.endpoint()) || segundo_->clientId() != primero.clientId())
                segundo_ = primero.sibling();
            // Copied for each request and not just when the client is made, so a token that
            // changed in between is the one sent. No thread is using the client at this point.
            segundo_->setSessionToken(primero.sessionToken());
        } catch (const std::exception&) {
            return;
        }
        // p is copied and not moved from, because it is stored further down as the request that
        // the next open is compared with.
        remote::OpenRequest req{p.sql, {}, p.table};
        for (const auto& v : p.params) req.params.push_back({v.name, v.value});
        const QString provider = p.provider;
        try {
            // std::launch::async makes the request leave now; the default policy could defer it
            // until get(), and nothing would be gained. The thread owns its copies of the provider
            // name and the request, and borrows the client, which is not touched again until the
            // thread is done.
            enVuelo_ = std::async(std::launch::async, [cliente = segundo_.get(), provider, req = std::move(req)] {
                remote::OpenResult r = cliente->providerOpen(provider, req);
                db::DataPacket out;
                out.fields.reserve(r.fields.size());
                // Wire types are translated on the sending thread, so the open receives a packet
                // of the same form as the connection's own.
                for (const auto& f : r.fields) out.fields.push_back({f.name, db::fromWire(f.type), f.size, f.required, f.key});
                out.rows = std::move(r.rows);
                return out;
            });
        } catch (const std::system_error&) {
            return;  // no thread to send it on: the open sends it in turn
        }
        // Set last, once the future exists: pedido_ holds a value only while enVuelo_ holds its
        // answer, and providerOpen relies on that before it calls get().
        pedido_ = std::move(p);
    }

    data::SDCOMConnection& c_;
    // Declared before enVuelo_ and so destroyed after it: the client outlasts the future of the
    // thread that uses it.
    std::unique_ptr<remote::RemoteClient> segundo_;
    // siguiente_ is named but not yet sent; pedido_ is sent but not yet taken.
    std::optional<Pedido> siguiente_, pedido_;
    std::future<db::DataPacket> enVuelo_;
    int tomadas_ = 0;
};

// Creates the queries as children of the module, with no connection yet; setConnection gives them
// one later. The columns and parameter types of the fixed queries are declared here, so nothing is
// read from the database during construction.
TDtmDulvar::TDtmDulvar(QObject* parent) : vcl::DataModule(parent) {
    setObjectName(QStringLiteral("DtmDulvar"));

    QryDulvar = consulta(QStringLiteral("QryDulvar"), QStringLiteral("DtsDulvar"), QStringLiteral("SELECT * FROM GN_EMPRE"));
    campo(QryDulvar, "ACT_USUA", FieldType::String, 8);
    campo(QryDulvar, "ACT_HORA", FieldType::DateTime);
    campo(QryDulvar, "ACT_ESTA", FieldType::String, 1);
    campo(QryDulvar, "COD_EMPR", FieldType::SmallInt);
    QryDulvar->setFilter(QStringLiteral("COD_EMPR > 0"));
    QryDulvar->setFiltered(true);

    QryNmNccon = consulta(QStringLiteral("QryNmNccon"), QStringLiteral("DtsNmNccon"),
                          QStringLiteral("SELECT COD_CONT, NOM_CONT, NOM_NORM, NOM_EXTR, NOM_ADIC, NOM_DEFI, NOM_CESA, NOM_PREX, "
                                         "NOM_PRIM, NOM_VACA FROM NM_NCCON WHERE COD_EMPR = :P_COD_EMPR AND COD_CONT = :P_COD_CONT"));
    tipo(QryNmNccon, "P_COD_EMPR", FieldType::SmallInt);
    tipo(QryNmNccon, "P_COD_CONT", FieldType::SmallInt);
    campo(QryNmNccon, "COD_CONT", FieldType::SmallInt);
    campo(QryNmNccon, "NOM_CONT", FieldType::FixedChar, 40);
    for (const char* f : {"NOM_NORM", "NOM_EXTR", "NOM_ADIC", "NOM_DEFI", "NOM_CESA", "NOM_PREX", "NOM_PRIM", "NOM_VACA"})
        campo(QryNmNccon, f, FieldType::FixedChar, 1);

    QryNmNcipr = consulta(QStringLiteral("QryNmNcipr"), QStringLiteral("DtsNmNcipr"),
                          QStringLiteral("SELECT COD_IPRO, NOM_IPRO FROM NM_NCIPR WHERE COD_EMPR = :P_COD_EMPR AND COD_IPRO = :P_COD_IPRO"));
    tipo(QryNmNcipr, "P_COD_EMPR", FieldType::SmallInt);
    tipo(QryNmNcipr, "P_COD_IPRO", FieldType::SmallInt);
    campo(QryNmNcipr, "COD_IPRO", FieldType::SmallInt);
    campo(QryNmNcipr, "NOM_IPRO", FieldType::FixedChar, 40);

    QryNmUccos = consulta(QStringLiteral("QryNmUccos"), QStringLiteral("DtsNmUccos"),
                          QStringLiteral("SELECT COD_UCCO, NOM_UCCO FROM NM_UCCOS WHERE COD_EMPR = :P_COD_EMPR AND COD_UCCO = :P_COD_UCCO"));
    tipo(QryNmUccos, "P_COD_EMPR", FieldType::SmallInt);
    tipo(QryNmUccos, "P_COD_UCCO", FieldType::SmallInt);
    campo(QryNmUccos, "COD_UCCO", FieldType::SmallInt);
    campo(QryNmUccos, "NOM_UCCO", FieldType::FixedChar, 40);

    const struct {
        data::SClientDataSet** q;
        const char16_t* name;
        const char16_t* provider;
    } protos[] = {
        {&QryProLibr, u"QryProLibr", u"DtsProDLib"},
        {&QryProRein, u"QryProRein", u"DtsProRein"},
        {&QryProEmba, u"QryProEmba", u"DtsNmProEmba"},
        {&QryProRete, u"QryProRete", u"DtsProRete"},
        {&QryProAvol, u"QryProAvol", u"DtsProavol"},
        {&QryProFCon, u"QryProFCon", u"DtsProFCon"},
        {&QryProDLib, u"QryProDLib", u"DtsProDLib"},
        {&QryProDApo, u"QryProDApo", u"DtsProDApo"},
        {&QryProDAVo, u"QryProDAVo", u"DtsProDAVo"},
        {&QryProApvo, u"QryProApvo", u"DtsProApvo"},
    };
    // One pass creates each prototype query and stores it in its member through the address in the
    // table. A query added to the table also belongs in prototipos(), and needs its own fuente
    // call if controls are to show it.
    for (const auto& p : protos) {
        *p.q = consulta(QString::fromUtf16(p.name), QString::fromUtf16(p.provider), kSqlProto);
        tipo(*p.q, "P_COD_EMPR", FieldType::SmallInt);
        tipo(*p.q, "P_COD_PROT", FieldType::SmallInt);
        campo(*p.q, "COD_PROT", FieldType::SmallInt);
        campo(*p.q, "NOM_PROT", FieldType::String, 40);
    }

    const QString sqlFirma = QStringLiteral(
        "SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, A.NRO_CONT, A.COD_CARE FROM NM_CONTR A, BI_EMPLE B WHERE A.COD_EMPR = "
        "B.COD_EMPR   AND A.COD_EMPL = B.COD_EMPL   AND A.COD_EMPR = :P_COD_EMPR   AND A.COD_EMPL = :P_COD_EMPL   AND "
        "A.IND_ACTI = 'A'");
    // Two queries with one statement, so that two employees can be held open at the same time.
    // NRO_CONT of the row found is the column that P_NRO_CONT is compared with in the two queries
    // that follow.
    QryFirm1 = consulta(QStringLiteral("QryFirm1"), QStringLiteral("DtsFirm1"), sqlFirma);
    QryFirm2 = consulta(QStringLiteral("QryFirm2"), QStringLiteral("DtsFirm2"), sqlFirma);
    for (auto* q : {QryFirm1, QryFirm2}) {
        tipo(q, "P_COD_EMPR", FieldType::SmallInt);
        tipo(q, "P_COD_EMPL", FieldType::Float);
        campo(q, "COD_EMPL", FieldType::Float);
        campo(q, "NOM_EMPL", FieldType::FixedChar, 25);
        campo(q, "APE_EMPL", FieldType::FixedChar, 40);
        campo(q, "NRO_CONT", FieldType::FixedChar, 12);
        campo(q, "COD_CARE", FieldType::FixedChar, 6);
    }

    QryNmJedes = consulta(
        QStringLiteral("QryNmJedes"), QStringLiteral("DtsNmJedes"),
        QStringLiteral("SELECT D.COD_JEDE, E.NOM_JEDE FROM NM_CONTR A, BI_CARGO C, NM_EASIG D, NM_JEDES E WHERE A.COD_EMPR = "
                       "D.COD_EMPR   AND A.COD_EMPL = D.COD_EMPL   AND A.NRO_CONT = D.NRO_CONT   AND C.COD_EMPR = D.COD_EMPR   "
                       "AND C.COD_CARG = D.COD_CDES   AND C.IND_ROLL = 'N'   AND E.COD_EMPR = D.COD_EMPR   AND E.COD_JEDE = "
                       "D.COD_JEDE   AND E.TIP_JEDE = 'D'   AND A.IND_ACTI = 'A'   AND D.EST_REGI = 'A'   AND :P_FEC_ACTU "
                       "BETWEEN D.FEC_DESD AND D.FEC_HAST   AND A.COD_EMPR = :P_COD_EMPR   AND A.COD_EMPL = :P_COD_EMPL   "
                       "AND A.NRO_CONT = :P_NRO_CONT"));
    // Picks the assignment in force on this date; BETWEEN counts both FEC_DESD and FEC_HAST as
    // inside.
    tipo(QryNmJedes, "P_FEC_ACTU", FieldType::DateTime);
    tipo(QryNmJedes, "P_COD_EMPR", FieldType::SmallInt);
    tipo(QryNmJedes, "P_COD_EMPL", FieldType::Float);
    tipo(QryNmJedes, "P_NRO_CONT", FieldType::String);
    campo(QryNmJedes, "COD_JEDE", FieldType::SmallInt);
    campo(QryNmJedes, "NOM_JEDE", FieldType::FixedChar, 250);

    QryNmCarel = consulta(QStringLiteral("QryNmCarel"), QStringLiteral("DtsNmCarel"),
                          QStringLiteral("SELECT A.COD_CARE, C.NOM_CARE FROM NM_CONTR A, NM_CAREL C WHERE A.COD_EMPR = C.COD_EMPR   "
                                         "AND A.COD_CARE = C.COD_CARE   AND A.IND_ACTI = 'A'   AND A.COD_EMPR = :P_COD_EMPR   AND "
                                         "A.COD_EMPL = :P_COD_EMPL   AND A.NRO_CONT = :P_NRO_CONT"));
    tipo(QryNmCarel, "P_COD_EMPR", FieldType::SmallInt);
    tipo(QryNmCarel, "P_COD_EMPL", FieldType::Float);
    tipo(QryNmCarel, "P_NRO_CONT", FieldType::String);
    campo(QryNmCarel, "COD_CARE", FieldType::FixedChar, 6);
    campo(QryNmCarel, "NOM_CARE", FieldType::FixedChar, 128);

    // The most specific flag row first: the company group's over the
    // country's, the country's over the general one.
    QryGnBrelf = consulta(
        QStringLiteral("QryGnBrelf"), QStringLiteral("DtsGnBrelf"),
        QStringLiteral("SELECT VAL_VARI, TIP_DATO FROM GN_BRELF WHERE COD_VARI = :PCODVARI   AND (PAI_VARI = :PCODPAIS OR "
                       "PAI_VARI = 0)   AND (EMP_VARI = 0 OR EMP_VARI = (SELECT COD_BRFL FROM GN_EMPRE WHERE COD_EMPR = "
                       ":PCODEMPR)) ORDER BY EMP_VARI DESC, PAI_VARI DESC"));
    // Zero marks the general row in both columns, so with positive codes the descending sort puts
    // it last. For group 3 and country 5, rows (3, 0), (0, 5) and (0, 0) of EMP_VARI and PAI_VARI
    // come in that order, and VerBrelFlags reads the first.
    tipo(QryGnBrelf, "PCODVARI", FieldType::String);
    tipo(QryGnBrelf, "PCODPAIS", FieldType::SmallInt);
    tipo(QryGnBrelf, "PCODEMPR", FieldType::SmallInt);
    campo(QryGnBrelf, "VAL_VARI", FieldType::String, 20);
    campo(QryGnBrelf, "TIP_DATO", FieldType::FixedChar, 1);

    // VerBrelFlags takes the country from this query's current row, so it has to be open on the
    // company before a flag is read.
    QryGnEmpre = consulta(QStringLiteral("QryGnEmpre"), QStringLiteral("DtsGnEmpr"),
                          QStringLiteral("SELECT PAI_EMPR, COD_BRFL FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR"));
    tipo(QryGnEmpre, "P_COD_EMPR", FieldType::SmallInt);
    campo(QryGnEmpre, "PAI_EMPR", FieldType::SmallInt);
    campo(QryGnEmpre, "COD_BRFL", FieldType::SmallInt);

    QryNomTerc = consulta(QStringLiteral("QryNomTerc"), QStringLiteral("DtsNomTerc"),
                          QStringLiteral("SELECT NOM_TERC FROM GN_TERCE WHERE COD_EMPR = :P_COD_EMPR AND COD_TERC = :P_COD_TERC"));
    tipo(QryNomTerc, "P_COD_EMPR", FieldType::SmallInt);
    tipo(QryNomTerc, "P_COD_TERC", FieldType::Float);
    campo(QryNomTerc, "NOM_TERC", FieldType::String, 40);

    // These four get no statement here: ArmarConsultas writes it at the start of each run, because
    // it depends on the kind of report and on the form's values.
    QryTerce = consulta(QStringLiteral("QryTerce"), QStringLiteral("DtsNmTerce"));
    QryNmAcum1 = consulta(QStringLiteral("QryNmAcum1"), QStringLiteral("dtsNmAcumu1"));
    QryNmAcum2 = consulta(QStringLiteral("QryNmAcum2"), QStringLiteral("DtsNmAcum2"));
    QryReint = consulta(QStringLiteral("QryReint"), QStringLiteral("DtsNmReint"));

    CdsDulvar = new db::ClientDataSet(this);
    CdsDulvar->setObjectName(QStringLiteral("CdsDulvar"));
    // The table is open and empty from here on, so ProceData can empty it at the start of a run
    // without a check.
    defineResultTable(*CdsDulvar);

    // These are the names dataSource() looks up. They are separate from the provider names given
    // above, even where both look alike: DtsProDAvo here goes with the provider DtsProDAVo, and
    // the lookup distinguishes case.
    fuente(QStringLiteral("DtsNmNccon"), QryNmNccon);
    fuente(QStringLiteral("DtsNmNcipr"), QryNmNcipr);
    fuente(QStringLiteral("DtsNmUccos"), QryNmUccos);
    fuente(QStringLiteral("DtsProLibr"), QryProLibr);
    fuente(QStringLiteral("DtsProRein"), QryProRein);
    fuente(QStringLiteral("DtsProEmba"), QryProEmba);
    fuente(QStringLiteral("DtsProRete"), QryProRete);
    fuente(QStringLiteral("DtsProAvol"), QryProAvol);
    fuente(QStringLiteral("DtsProFCon"), QryProFCon);
    fuente(QStringLiteral("DtsProDLib"), QryProDLib);
    fuente(QStringLiteral("DtsProDApo"), QryProDApo);
    fuente(QStringLiteral("DtsProDAvo"), QryProDAVo);
    fuente(QStringLiteral("DtsProApvo"), QryProApvo);
    fuente(QStringLiteral("DtsFirm1"), QryFirm1);
    fuente(QStringLiteral("DtsFirm2"), QryFirm2);

    frmInfo_ = std::make_unique<support::TFrmInfoP50_1>();
    insertComponent(frmInfo_.get());
}

// Defined here, where Adelanto is a complete type, because destroying the unique_ptr that holds it
// needs the full class.
TDtmDulvar::~TDtmDulvar() = default;

// Makes the query a direct child of the module, which is how setConnection finds it. An empty sql
// leaves the command text unset, for the queries composed per run.
data::SClientDataSet* TDtmDulvar::consulta(const QString& name, const QString& provider, const QString& sql) {
    auto* q = new data::SClientDataSet(this);
    q->setObjectName(name);
    q->setProviderName(provider);
    if (!sql.isEmpty()) q->setCommandText(sql);
    return q;
}

void TDtmDulvar::fuente(const QString& name, db::DataSet* ds) {
    auto* d = new vcl::DataSource(this, name);
    d->setObjectName(name);
    d->setDataSet(ds);
}

// Answers null when the module has no data source of that name directly under it.
vcl::DataSource* TDtmDulvar::dataSource(const QString& name) const {
    return findChild<vcl::DataSource*>(name, Qt::FindDirectChildrenOnly);
}

// Meant for the time between runs. During one it would take the detail queries away from Adelanto,
// which would still hold a reference to the former connection.
void TDtmDulvar::setConnection(data::SDCOMConnection* connection) {
    connection_ = connection;
    for (auto* q : findChildren<data::SClientDataSet*>(Qt::FindDirectChildrenOnly)) q->setRemoteServer(connection);
}

// In the same order as the constructor's table.
std::vector<data::SClientDataSet*> TDtmDulvar::prototipos() const {
    return {QryProLibr, QryProRein, QryProEmba, QryProRete, QryProAvol, QryProFCon, QryProDLib, QryProDApo, QryProDAVo, QryProApvo};
}

std::int16_t TDtmDulvar::empresa() const {
    // The session keeps the company as text. The range is checked before the cast, which would
    // otherwise turn 40000 into -25536 and run the report for another code.
    const std::int32_t e = rtl::strToInt(session::current().gStCodEmpr);
    if (e < INT16_MIN || e > INT16_MAX) throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(session::current().gStCodEmpr));
    return std::int16_t(e);
}

// With no controls attached, the three answers below are the neutral ones: the unit does not count
// as empty, there is no document number to filter by, and the third-party check is off.
bool TDtmDulvar::unitEmpty() const { return controles_ && controles_->EdtCodUccoVacio(); }
QString TDtmDulvar::numeroDocumento() const { return controles_ ? controles_->EdtNumDocuTexto() : QString(); }
bool TDtmDulvar::checksThirdParty() const { return controles_ && controles_->ChkValSintMarcado(); }

// ---------------------------------------------------------------- flags

QString TDtmDulvar::VerBrelFlags(const QString& pStCodVari) {
    try {
        // Closed before the parameters change, so that the open below asks again and does not keep
        // the former flag's rows.
        QryGnBrelf->close();
        QryGnBrelf->params().paramByName(QStringLiteral("PCODVARI")).setAsString(pStCodVari);
        // The country comes from QryGnEmpre as it stands; it is not fetched here.
        QryGnBrelf->params().paramByName(QStringLiteral("PCODPAIS")).setValue(QryGnEmpre->fieldByName(QStringLiteral("PAI_EMPR")).value());
        QryGnBrelf->params().paramByName(QStringLiteral("PCODEMPR")).setValue(empresa());
        QryGnBrelf->open();
        // A flag with no row at all reads as "N". When there are several, the statement's order
        // puts the most specific first, and that one decides.
        QString valor = QStringLiteral("N");
        if (!QryGnBrelf->isEmpty()) {
            QryGnBrelf->first();
            valor = rtl::trim(QryGnBrelf->fieldByName(QStringLiteral("VAL_VARI")).asString());
        }
        QryGnBrelf->close();
        return valor;
    } catch (const rtl::Exception& e) {
        // Both handlers add the flag's name to the message and raise the same class, so a caller
        // has one type to catch whether the failure came from the library or from the standard
        // one.
        throw rtl::Exception(QStringLiteral("Error leyendo BRELFLAG ") + rtl::quotedStr(pStCodVari) + QStringLiteral(": ") + e.message());
    } catch (const std::exception& e) {
        throw rtl::Exception(QStringLiteral("Error leyendo BRELFLAG ") + rtl::quotedStr(pStCodVari) + QStringLiteral(": ") +
                             QString::fromLocal8Bit(e.what()));
    }
}

// ---------------------------------------------------------------- processing

void TDtmDulvar::ArmarConsultas(ReportKind reporte) {
    // These inputs are read again when LigarTerceros and LigarDetalle bind. The form's unit and
    // document number must therefore stay the same through a run, or the binding would look for
    // parameters that the composed text does not have.
    dulvar::QueryOptions o;
    o.kind = reporte;
    o.unitEmpty = unitEmpty();
    o.withDocument = !numeroDocumento().isEmpty();
    o.retroactiveOnly = gBoRetro;
    const auto poner = [](data::SClientDataSet* q, const QStringList& lines) {
        // The queries are reused from run to run, so the former statement is removed before the
        // new lines go in.
        q->SQL().clear();
        for (const QString& l : lines) q->SQL().add(l);
    };
    poner(QryTerce, dulvar::sqlTerce(o));
    poner(QryNmAcum1, dulvar::sqlNmAcum1(o));
    poner(QryNmAcum2, dulvar::sqlNmAcum2(o));
    poner(QryReint, dulvar::sqlReint(o));
}

// Runs one report and answers whether it gave any row. run is kept by address and not copied, so
// it must live until the return. An exception leaves the rows added so far in CdsDulvar until the
// next run empties it.
bool TDtmDulvar::ProceData(ReportKind pInReporte, const ReportParameters& run) {
    CdsDulvar->emptyDataSet();
    tiposTercero_.clear();
    textos_.clear();
    reporte_ = pInReporte;
    run_ = &run;
    detallesAdelantados_ = 0;
    // The detail queries ask through the request ahead for this run only;
    // however the run ends, the request in flight is waited for and dropped
    // and the queries are given their connection back.
    data::SClientDataSet* const detalles[] = {QryTerce, QryNmAcum1, QryNmAcum2, QryReint};
    // The four queries must still point at connection_. If one was given another server, the run
    // does without requests ahead: Adelanto would send that query to the wrong place, and Fin
    // would then leave it on connection_.
    if (pedirAdelantado && connection_ &&
        std::all_of(std::begin(detalles), std::end(detalles), [&](auto* q) { return q->remoteServer() == connection_; })) {
        adelanto_ = std::make_unique<Adelanto>(*connection_);
        for (auto* q : detalles) q->setRemoteServer(adelanto_.get());
    }
    struct Fin {
        TDtmDulvar* m;
        // Runs on a return and on an exception alike. The order matters: the thread is waited for,
        // the count is read, the queries get their connection back, and only then is Adelanto
        // destroyed, since they hold plain pointers to it.
        ~Fin() {
            m->run_ = nullptr;
            m->textos_.clear();
            if (!m->adelanto_) return;
            m->adelanto_->soltar();
            m->detallesAdelantados_ = m->adelanto_->tomadas();
            for (auto* q : {m->QryTerce, m->QryNmAcum1, m->QryNmAcum2, m->QryReint}) q->setRemoteServer(m->connection_);
            m->adelanto_.reset();
        }
    } fin{this};
    // Comes after fin is in place, so a failure from here on still restores the queries.
    ArmarConsultas(pInReporte);
    const auto& categorias = kindInfo(pInReporte).categories;
    // The second argument is true for the first category and stays true while no row has been
    // written: if category 0 gives nothing, category 1 still starts the progress afresh. The last
    // category gets a null successor, which ends the chain of requests ahead.
    for (std::size_t i = 0; i < categorias.size(); ++i)
        ProcesarCategoria(categorias[i], i == 0 || CdsDulvar->isEmpty(), i + 1 < categorias.size() ? &categorias[i + 1] : nullptr);
    textos_.clear();
    // Waits until the categories are done, because the totals are worked out over the whole table.
    if (kindInfo(pInReporte).processing == Processing::FundTotals) TotalesSegSocial();
    return !CdsDulvar->isEmpty();
}

void TDtmDulvar::enlazarComunes(db::Params& ps) {
    // The company comes from the session at each binding and the period from run_, which is null
    // outside ProceData.
    smallint(ps, "P_COD_EMPR", empresa());
    ps.paramByName(QStringLiteral("P_FEC_INIC")).setAsDateTime(run_->gDtFecInic);
    ps.paramByName(QStringLiteral("P_FEC_FINA")).setAsDateTime(run_->gDtFecFina);
}

std::optional<TDtmDulvar::PedidoDetalle> TDtmDulvar::pedidoDe(data::SClientDataSet* q, const std::function<void(db::Params&)>& ligar) {
    // The parameters as the open will send them (ClientDataSet's values,
    // typed), bound on a copy: the query keeps the ones it has.
    db::Params ps = q->params();
    // Provider, text and table are taken from the query itself, so that they equal what its open
    // will send. A mismatch would not give a wrong answer; the open would drop the request and ask
    // again.
    PedidoDetalle p{q->providerName(), q->commandText(), q->mainTable(), {}};
    try {
        ligar(ps);
        for (const db::Param& v : ps) p.params.push_back({v.name(), v.typedValue()});
    } catch (const rtl::Exception&) {
        return std::nullopt;  // the open itself raises it, in its turn
    }
    return p;
}

// Binds the detail of one third party, either on the query's own parameters for an open or on a
// copy for the request ahead. Apart from the category and codTerc, what it binds comes from the
// run, the session and the form, so the two bindings for one code come out the same, and that is
// what lets the open take the answer.
void TDtmDulvar::LigarDetalle(db::Params& ps, const Category& cat, double codTerc) {
    const ReportParameters& p = *run_;
    const QString documento = numeroDocumento();
    enlazarComunes(ps);
    ps.paramByName(QStringLiteral("P_COD_TERC")).setAsFloat(codTerc);
    // The category names a prototype and the run's parameters give the code chosen for it.
    smallint(ps, "P_COD_PROT", p[cat.prototype]);
    // The refund statement takes the run's four codes whatever the form says. The employee
    // statements take at most P_COD_UCCO, and only when usesUnit says so.
    if (kindInfo(reporte_).processing == Processing::RefundConcepts) {
        ps.paramByName(QStringLiteral("P_NAT_TRAN")).setAsString(p.gStNatTran);
        smallint(ps, "P_COD_CONT", p.gInCodCont);
        smallint(ps, "P_COD_IPRO", p.gInCodIpro);
        smallint(ps, "P_COD_UCCO", p.gInCodUcco);
    } else if (dulvar::usesUnit(reporte_, unitEmpty())) {
        smallint(ps, "P_COD_UCCO", p.gInCodUcco);
    }
    // The same condition sets withDocument in ArmarConsultas, so the parameter is bound exactly
    // when the text was composed for it.
    if (!documento.isEmpty()) ps.paramByName(QStringLiteral("P_NRO_DOCU")).setAsString(documento);
}

// Like LigarDetalle, serves both the open of a category and the request ahead for the next one;
// cat decides which.
void TDtmDulvar::LigarTerceros(db::Params& ps, const Category& cat) {
    const ReportParameters& p = *run_;
    const QString documento = numeroDocumento();
    enlazarComunes(ps);
    ps.paramByName(QStringLiteral("P_NAT_TRAN")).setAsString(p.gStNatTran);
    smallint(ps, "P_COD_CONT", p.gInCodCont);
    smallint(ps, "P_COD_IPRO", p.gInCodIpro);
    if (dulvar::usesUnit(reporte_, unitEmpty())) smallint(ps, "P_COD_UCCO", p.gInCodUcco);
    // Fund kinds select by concept and not by prototype, so their categories need the three
    // concept codes filled in.
    if (kindInfo(reporte_).processing == Processing::FundTotals) {
        smallint(ps, "P_COD_CON1", cat.concepts[0]);
        smallint(ps, "P_COD_CON2", cat.concepts[1]);
        smallint(ps, "P_COD_CON3", cat.concepts[2]);
    } else {
        smallint(ps, "P_COD_PROT", p[cat.prototype]);
    }
    if (!documento.isEmpty()) ps.paramByName(QStringLiteral("P_NRO_DOCU")).setAsString(documento);
}

// Appends the rows of one category and leaves the table unchanged when the query finds no third
// party. siguiente serves only to name the request ahead.
void TDtmDulvar::ProcesarCategoria(const Category& cat, bool inicio, const Category* siguiente) {
    const Processing processing = kindInfo(reporte_).processing;
    // The category's name in the interface language (the language document's context "zor").
    const QString nomTern = QCoreApplication::translate("zor", QString::fromUtf16(cat.name).toUtf8().constData());
    // The detail query of the kind: each third party's detail is asked for
    // while the one before it is copied, and after the last one the next
    // category's third parties. A kind without details asks for the next
    // category's third parties as soon as this one's arrive, unless the
    // split's name query would run beside it.
    data::SClientDataSet* const detalle = processing == Processing::EmployeeTotals   ? QryNmAcum1
                                          : processing == Processing::EmployeeLines  ? QryNmAcum2
                                          : processing == Processing::RefundConcepts ? QryReint
                                                                                     : nullptr;
    const auto pedidoSiguiente = [&]() -> std::optional<PedidoDetalle> {
        if (!siguiente) return std::nullopt;
        return pedidoDe(QryTerce, [&](db::Params& ps) { LigarTerceros(ps, *siguiente); });
    };

    QryTerce->close();
    LigarTerceros(QryTerce->params(), cat);
    // The name query of the split is not among the four that open through Adelanto, so nothing
    // would make it wait for a request in flight; that is why this case asks for nothing ahead.
    if (adelanto_ && !detalle && !(processing == Processing::ThirdPartyTotals && checksThirdParty()))
        adelanto_->despues(pedidoSiguiente());
    QryTerce->open();
    // For a kind with details, nothing has been asked for ahead at this point, and the next
    // category is opened in turn. For the others its request may already be on the way.
    if (QryTerce->isEmpty()) return;

    support::TFrmInfoP50_1& info = *frmInfo_;
    info.Inicializar(QryTerce->recordCount(), inicio);
    info.MensajeDelProceso(QStringLiteral("Procesando ") + nomTern + QStringLiteral("..."));

    const int total = QryTerce->recordCount();
    int hechos = 0;
    // The third parties' codes in order, for the requests ahead.
    std::vector<double> codigos;
    // Naming the next detail needs the code of row k + 1 while the loop below stands on row k, so
    // the codes are collected in a first pass. Without Adelanto the list stays empty and is not
    // read.
    if (detalle && adelanto_) {
        codigos.reserve(std::size_t(total));
        for (QryTerce->first(); !QryTerce->eof(); QryTerce->next()) codigos.push_back(QryTerce->fieldByName(QStringLiteral("COD_TERC")).asFloat());
    }
    // Opens the detail query for the third party at `k`, naming the next one's request to send ahead.
    const auto abrirDetalle = [&](std::size_t k, double codTerc) {
        detalle->close();
        LigarDetalle(detalle->params(), cat, codTerc);
        // Named before the open, because providerOpen picks it up during that call. With three
        // codes, k = 0 names the detail of code 1 and k = 1 that of code 2; at k = 2 the test 3 <
        // 3 fails and the next category's third parties are named instead.
        if (adelanto_)
            adelanto_->despues(k + 1 < codigos.size()
                                   ? pedidoDe(detalle, [&](db::Params& ps) { LigarDetalle(ps, cat, codigos[k + 1]); })
                                   : pedidoSiguiente());
        detalle->open();
    };
    QryTerce->first();
    // The user can stop between two third parties; the rows already inserted stay in the table.
    while (!QryTerce->eof() && info.ContinuarProceso()) {
        const QString tipTerc = texto(QryTerce, "TIP_TERC");
        const double codTerc = QryTerce->fieldByName(QStringLiteral("COD_TERC")).asFloat();
        const QString nomTerc = texto(QryTerce, "NOM_TERC");
        const QString nombre = dulvar::composedName(tipTerc, nomTerc, texto(QryTerce, "APE_TERC"));
        const Cents suma = dulvar::centsOf(QryTerce->fieldByName(QStringLiteral("VAL_TRAN")).value());
        info.NombreItemActual(nomTerc);
        // emplace leaves an entry that is already there, so a third party met again in a later
        // category keeps the type it had first.
        tiposTercero_.emplace(codTerc, tipTerc);

        switch (processing) {
            case Processing::ThirdPartyTotals:
                if (dulvar::splitApplies(checksThirdParty(), cat.code, codTerc)) {
                    // The sum becomes two rows: the principal share stays with the third party,
                    // and the other goes to the receiving one. Both rows carry the original third
                    // party's type.
                    const dulvar::Split r = dulvar::splitShares(suma);
                    InsertarFila(cat.code, nomTern, tipTerc, codTerc, codTerc, nombre, nombre, {}, {}, r.principal, 0);
                    // An unknown code gives an empty name and the row is still inserted, so the
                    // amount stays in the report.
                    const QString receiver = NombreTercero(dulvar::kReceivingThirdParty);
                    InsertarFila(cat.code, nomTern, tipTerc, dulvar::kReceivingThirdParty, dulvar::kReceivingThirdParty, receiver,
                                 receiver, {}, {}, r.receiver, 0);
                } else {
                    InsertarFila(cat.code, nomTern, tipTerc, codTerc, codTerc, nombre, nombre, {}, {}, suma, 0);
                }
                break;
            case Processing::EmployeeTotals:
            case Processing::EmployeeLines: {
                const bool porLinea = processing == Processing::EmployeeLines;
                data::SClientDataSet* acum = detalle;
                // hechos goes up once per row, whichever case ran, so here it is the position of
                // the current third party in codigos.
                abrirDetalle(std::size_t(hechos), codTerc);
                // With no employee detail the third party still gets one row with its own sum, so
                // the amount is not lost.
                if (acum->isEmpty()) {
                    InsertarFila(cat.code, nomTern, tipTerc, codTerc, codTerc, nombre, nombre, {}, {}, suma, 0);
                    break;
                }
                info.IniciaDetalle(acum->recordCount());
                // The fields are looked up once for all the detail rows.
                db::Field& apeEmpl = campoDe(acum, "APE_EMPL");
                db::Field& nomEmpl = campoDe(acum, "NOM_EMPL");
                db::Field& codEmpl = campoDe(acum, "COD_EMPL");
                db::Field& valAcum = campoDe(acum, "VAL_ACUM");
                // Null for the kind without employee lines; the loop reads these three only under
                // porLinea.
                db::Field* codDpto = porLinea ? &campoDe(acum, "COD_DPTO") : nullptr;
                db::Field* codMpio = porLinea ? &campoDe(acum, "COD_MPIO") : nullptr;
                db::Field* nomMpio = porLinea ? &campoDe(acum, "NOM_MPIO") : nullptr;
                // Employee rows carry this type in place of the third party's own, which remains
                // available in tiposTercero_.
                const QString tipoC = QStringLiteral("C");
                // The rows come sorted by municipality and employee: texts
                // equal to the row above's are taken from it, not built again.
                Repetido empleado, municipio, nombreMpio;
                acum->first();
                while (!acum->eof() && info.ContinuarProceso()) {
                    const rtl::Variant ape = apeEmpl.value(), nom = nomEmpl.value();
                    // The cells compared are the ones the text is built from, surname first and
                    // then name. The reference holds until the next row asks for a different
                    // employee.
                    const QString& nombreEmpleado = empleado.texto(ape, nom, [&] {
                        return compartido(apeEmpl.asString() + QStringLiteral(" ") + nomEmpl.asString());
                    });
                    info.DetalleActual(nombreEmpleado);
                    QString mpio, nomMpioTexto;
                    if (porLinea) {
                        // Cells reading "05" and "001" give "05001", which just fills the five
                        // characters of the result's COD_MPIO.
                        mpio = municipio.texto(codDpto->value(), codMpio->value(),
                                               [&] { return compartido(codDpto->asString() + codMpio->asString()); });
                        // Made from a single cell, so the second one is a constant empty variant
                        // that matches from the second row on.
                        nomMpioTexto = nombreMpio.texto(nomMpio->value(), {}, [&] { return compartido(nomMpio->asString()); });
                    }
                    // The amount is the detail row's own. The third party's sum is not written as
                    // well, since it would count the same money twice.
                    InsertarFila(cat.code, nomTern, tipoC, codTerc, codEmpl.asFloat(), nombre, nombreEmpleado, mpio, nomMpioTexto,
                                 dulvar::centsOf(valAcum.value()), 0);
                    info.DetalleTerminado();
                    acum->next();
                }
                break;
            }
            case Processing::FundTotals: {
                // The prefix follows from the first concept and goes into both names. The total
                // stays 0 until TotalesSegSocial runs.
                const QString n = dulvar::socialSecurityPrefix(cat.concepts[0]) + nombre;
                InsertarFila(cat.code, nomTern, tipTerc, codTerc, codTerc, n, n, {}, {}, suma, 0);
                break;
            }
            case Processing::RefundConcepts: {
                abrirDetalle(std::size_t(hechos), codTerc);
                // Unlike the employee kinds, a third party with no refund detail leaves no row.
                if (QryReint->isEmpty()) break;
                info.IniciaDetalle(QryReint->recordCount());
                QryReint->first();
                while (!QryReint->eof() && info.ContinuarProceso()) {
                    const QString concepto = texto(QryReint, "NOM_CONC");
                    info.DetalleActual(concepto);
                    // The concept's text takes the employee name's place, while the code beside it
                    // is still the third party's.
                    InsertarFila(cat.code, nomTern, tipTerc, codTerc, codTerc, nombre, concepto, {}, {},
                                 dulvar::centsOf(QryReint->fieldByName(QStringLiteral("VAL_TRAN")).value()), 0);
                    info.DetalleTerminado();
                    QryReint->next();
                }
                break;
            }
        }
        info.ItemActualTerminado();
        ++hechos;
        // Called after the count goes up, so the last third party reports hechos equal to total.
        // The callback is optional.
        if (OnProgreso) OnProgreso(nomTern, hechos, total);
        QryTerce->next();
    }
    // Reached after a stop as well as after the last third party.
    info.Finalizar();
}

void TDtmDulvar::InsertarFila(std::int16_t codTern, const QString& nomTern, const QString& tipTerc, double codTerc,
                              double codEmpl, const QString& nomTerc, const QString& nomEmpl, const QString& codMpio,
                              const QString& nomMpio, Cents valTran, Cents totTran) {
    // The table's field order differs from the argument order.
    CdsDulvar->appendRecord({codTern, nomTern, tipTerc, codTerc, nomTerc, codEmpl, nomEmpl, codMpio, nomMpio,
                             dulvar::toReal(valTran), dulvar::toReal(totTran)});
}

// Asks the database at each call and answers an empty text for a code that has no row. The query
// stays open afterwards; the next call closes it before binding.
QString TDtmDulvar::NombreTercero(double codTerc) {
    QryNomTerc->close();
    smallint(QryNomTerc, "P_COD_EMPR", empresa());
    QryNomTerc->params().paramByName(QStringLiteral("P_COD_TERC")).setAsFloat(codTerc);
    QryNomTerc->open();
    return QryNomTerc->isEmpty() ? QString() : QryNomTerc->fieldByName(QStringLiteral("NOM_TERC")).asString();
}

// Works in two passes: the first reads the rows and their bookmarks in index order, and the second
// writes the totals back, once totalsByFund has seen the complete list.
void TDtmDulvar::TotalesSegSocial() {
    // This order is the one totalsByFund receives, and it stays on the table for whoever reads the
    // result afterwards.
    CdsDulvar->setIndexFieldNames(QStringLiteral("COD_TERN;COD_TERC"));
    if (CdsDulvar->isEmpty()) return;
    std::vector<dulvar::TotalRow> filas;
    std::vector<db::Bookmark> marcas;
    CdsDulvar->first();
    while (!CdsDulvar->eof()) {
        filas.push_back({std::int16_t(CdsDulvar->fieldByName(QStringLiteral("COD_TERN")).asInteger()),
                         CdsDulvar->fieldByName(QStringLiteral("COD_TERC")).asFloat(),
                         dulvar::centsOf(CdsDulvar->fieldByName(QStringLiteral("VAL_TRAN")).value())});
        // filas and marcas grow together, so one index stands for the same row in both, and in
        // totales too.
        marcas.push_back(CdsDulvar->bookmark());
        CdsDulvar->next();
    }
    const auto totales = dulvar::totalsByFund(filas);
    for (std::size_t i = 0; i < totales.size(); ++i) {
        // A row without a total keeps the 0 it was inserted with.
        if (!totales[i]) continue;
        CdsDulvar->gotoBookmark(marcas[i]);
        CdsDulvar->edit();
        // TOT_TRAN is not part of the index, so the post does not move the row within the order.
        CdsDulvar->fieldByName(QStringLiteral("TOT_TRAN")).setValue(dulvar::toReal(*totales[i]));
        CdsDulvar->post();
    }
    // Leaves the table on its first row, not on the last one edited.
    CdsDulvar->first();
}

}  // namespace report
