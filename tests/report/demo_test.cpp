// The processing on the demo database: every report kind yields rows, and the
// report's amounts equal sums computed directly on the database file.
#include "report_fixture.h"

#include <cstdlib>
#include <map>
#include <set>

using namespace reporttest;
using enum report::ReportKind;

namespace {

// Runs report kinds on one shared demo server and checks their amounts against SQL sums run on its
// database. Each test generates a kind through env_, reads the rows left in CdsDulvar, groups
// their cents by category or third party, and compares them with sums from directo(). The SQL
// builders repeat by hand the company, unit, accounting and dates of the run that SetUp prepares,
// so the two must change together. Starting the server once for the suite means tests share env_,
// and SetUp resets its parameters before each.
class Demo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { env_ = new ModuloEnServidor(zortest::demoServerOptions(), "NOMINA", "Nomina.Demo.2024"); }
    static void TearDownTestSuite() {
        delete env_;
        env_ = nullptr;
    }
    void SetUp() override {
        env_->run = parametros(2024, 1, 1, 2024, 6, 30);
        env_->controles = Controles{};
        // With the split on, the union's loans and contributions are divided and rounded (9.50 and
        // 0.50 become 10 and 0 in the small fixture), so a plain SQL sum could not be expected to
        // match row by row.
        env_->controles.valSint = false;
        env_->dtm->gBoRetro = false;
    }

    // Cents of a direct SQL sum on the database file.
    static long long directo(const std::string& sql) {
        // SUM over no rows yields NULL, which counts as 0. Other results become whole cents, so
        // the tests compare integers exactly.
        const std::string v = env_->srv->queryValue(sql);
        return v.empty() || v == "NULL" ? 0 : cents(std::stod(v));
    }
    // `concepts` is pasted inside IN (...), so it may be a literal list such as "4501, 2501" or a
    // subquery from proto(). `extra` goes at the very end and must bring its own leading " AND ".
    static std::string movimientos(const std::string& concepts, const std::string& extra = {}) {
        return "SELECT SUM(A.VAL_TRAN) FROM NM_NCMOV A, GN_TERCE B WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_TERC = B.COD_TERC"
               " AND A.COD_EMPR = 1 AND A.TIP_CONT = 'N' AND A.FEC_PROC >= '2024-01-01T00:00:00' AND A.FEC_PROC <= '2024-06-30T00:00:00'"
               " AND A.NAT_TRAN = 'C' AND A.COD_CONT = 1 AND A.COD_IPRO = 1"
               " AND A.COD_CCOS IN (SELECT COD_CCOS FROM NM_DUCCO WHERE COD_EMPR = 1 AND COD_UCCO = 9)"
               " AND A.COD_CONC IN (" +
               concepts + ")" + extra;
    }
    // Gives only the text of a subquery, to be placed inside another statement's IN (...).
    static std::string proto(int p) { return "SELECT COD_CONC FROM NM_PROTO WHERE COD_EMPR = 1 AND COD_PROT = " + std::to_string(p); }

    static ModuloEnServidor* env_;
};
ModuloEnServidor* Demo::env_ = nullptr;

TEST_F(Demo, TercerosEqualsTheDirectSumOfEachCategory) {
    ASSERT_TRUE(env_->generar(ThirdParties));
    const auto f = filas(*env_->dtm->CdsDulvar);
    std::map<int, long long> porCategoria;
    for (const auto& r : f) porCategoria[r.codTern] += r.valTran;
    // Report category to the prototype that lists its concepts: category 7 sums the concepts of
    // prototype 153.
    const std::map<int, int> prototipo{{7, 153}, {8, 154}, {9, 155}, {2, 147}, {3, 148}, {4, 149}, {5, 151}, {6, 150}, {10, 304}};
    long long total = 0;
    for (const auto& [cat, p] : prototipo) {
        const long long d = directo(movimientos(proto(p)));
        // A category without rows reads as 0 here, which agrees with directo() when the database
        // has no movements for it.
        EXPECT_EQ(porCategoria[cat], d) << "category " << cat;
        total += d;
    }
    // Without this, an empty report against an empty database would pass.
    EXPECT_GT(total, 0);
    // Sums all rows, so amounts under a category missing from the map above would show here.
    EXPECT_EQ(totalCents(f), total);
}

TEST_F(Demo, SegSocialEqualsTheDirectSumsAndTheTotalsAddUp) {
    ASSERT_TRUE(env_->generar(SocialSecurity));
    const auto f = filas(*env_->dtm->CdsDulvar);
    long long afp = 0, eps = 0, totales = 0;
    for (const auto& r : f) {
        (r.codTern == 1 ? afp : eps) += r.valTran;
        // The total stands on one row per third party and is 0 on its others: rows of 100.00,
        // 20.00 and 5.00 carry 0, 0 and 125.00. Adding the column therefore counts each third
        // party once.
        totales += r.totTran;
    }
    const long long dAfp = directo(movimientos("4501, 2501, 3501")) + directo(movimientos("4502, 2502, 3502")) +
                           directo(movimientos("4503, 2503, 3503"));
    const long long dEps = directo(movimientos("4500, 2500, 3500"));
    EXPECT_GT(dAfp, 0);
    EXPECT_GT(dEps, 0);
    EXPECT_EQ(afp, dAfp);
    EXPECT_EQ(eps, dEps);
    EXPECT_EQ(totales, dAfp + dEps);
}

TEST_F(Demo, DetailKindsSumEachThirdPartyAsTheDatabaseDoes) {
    for (report::ReportKind kind : {ThirdPartyDetail, EmployeesByThirdParty}) {
        ASSERT_TRUE(env_->generar(kind)) << kindName(kind);
        const auto f = filas(*env_->dtm->CdsDulvar);
        std::map<std::pair<int, long long>, long long> detalle;  // (category, third party) -> employee rows
        std::set<std::pair<int, long long>> sinDetalle;
        for (const auto& r : f) {
            // An employee row has type C and an employee code unlike the third party's; a third
            // party listed by itself carries its own code in both.
            if (r.tipTerc == "C" && r.codEmpl != r.codTerc) detalle[{r.codTern, r.codTerc}] += r.valTran;
            else
                sinDetalle.insert({r.codTern, r.codTerc});
        }
        EXPECT_FALSE(detalle.empty()) << kindName(kind);
        const std::map<int, int> prototipo = kind == ThirdPartyDetail ? std::map<int, int>{{5, 151}, {6, 150}}
                                                                      : std::map<int, int>{{7, 153}, {8, 154}, {9, 155}};
        for (const auto& [key, sum] : detalle) {
            // Employee rows come from accumulations (NM_ACUMU), not movements, hence a separate
            // query. COD_LOCA = 0 keeps other localities of a municipality from repeating an
            // accumulation in the join.
            const std::string sql =
                "SELECT SUM(A.VAL_ACUM) FROM NM_ACUMU A, BI_EMPLE B, NM_RARDP C, GN_DIVIP D WHERE A.COD_EMPR = B.COD_EMPR"
                " AND A.COD_EMPL = B.COD_EMPL AND A.COD_EMPR = C.COD_EMPR AND A.RMT_NIVE = C.RMT_NIVE AND C.COD_PAIS = D.COD_PAIS"
                " AND C.COD_DPTO = D.COD_DPTO AND C.COD_MPIO = D.COD_MPIO AND D.COD_LOCA = 0 AND A.COD_EMPR = 1"
                " AND A.COD_TERC = " +
                std::to_string(key.second) +
                " AND A.FEC_ACUM >= '2024-01-01T00:00:00' AND A.FEC_ACUM <= '2024-06-30T00:00:00'"
                " AND A.COD_CCOS IN (SELECT COD_CCOS FROM NM_DUCCO WHERE COD_EMPR = 1 AND COD_UCCO = 9)"
                " AND A.COD_CONC IN (" +
                proto(prototipo.at(key.first)) + ")";
            EXPECT_EQ(sum, directo(sql)) << kindName(kind) << " category " << key.first << " third party " << key.second;
        }
        // Within a category a third party appears either through its employees or as itself, never
        // both, or its amount would be counted twice.
        for (const auto& [cat, terc] : sinDetalle) EXPECT_EQ(detalle.count({cat, terc}), 0u);
    }
}

// Each third party's refund lines add up to its own refund movements, and the
// report's total equals the refunds category of "Terceros" (no third party counts
// another's movements).
TEST_F(Demo, DetalleReintegrosListsEachThirdPartysOwnRefundSums) {
    ASSERT_TRUE(env_->generar(RefundDetail));
    const auto f = filas(*env_->dtm->CdsDulvar);
    std::map<long long, long long> porTercero;
    for (const auto& r : f) porTercero[r.codTerc] += r.valTran;
    const std::string reintegros =
        "SELECT SUM(A.VAL_TRAN) FROM NM_NCMOV A, NM_CONCE B WHERE A.COD_EMPR = B.COD_EMPR AND A.COD_CONC = B.COD_CONC"
        " AND A.COD_EMPR = 1 AND A.TIP_CONT = 'N' AND A.FEC_PROC >= '2024-01-01T00:00:00'"
        " AND A.FEC_PROC <= '2024-06-30T00:00:00' AND A.NAT_TRAN = 'C' AND A.COD_CONT = 1 AND A.COD_IPRO = 1"
        " AND A.COD_CCOS IN (SELECT COD_CCOS FROM NM_DUCCO WHERE COD_EMPR = 1 AND COD_UCCO = 9)"
        " AND A.COD_CONC IN (" +
        proto(147) + ")";
    ASSERT_FALSE(porTercero.empty());
    long long total = 0;
    for (const auto& [terc, sum] : porTercero) {
        EXPECT_EQ(sum, directo(reintegros + " AND A.COD_TERC = " + std::to_string(terc))) << terc;
        total += sum;
    }
    // The per-party checks cannot notice a third party the report left out; this sum over the
    // whole category can.
    EXPECT_EQ(total, directo(movimientos(proto(147))));
    // This run replaces the rows in CdsDulvar, so the refund total has to be taken before it.
    ASSERT_TRUE(env_->generar(ThirdParties));
    long long categoria = 0;
    for (const auto& r : filas(*env_->dtm->CdsDulvar))
        if (r.codTern == 2) categoria += r.valTran;
    EXPECT_EQ(total, categoria);
}

}  // namespace
