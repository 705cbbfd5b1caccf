/*
 * Composes the SQL lines of the deductions queries from a set of options, and does the money
 * arithmetic in whole cents. Each statement starts from a base whose WHERE clause is left open, so
 * condition fragments beginning with AND can be appended before the grouping and ordering lines.
 * Values stay as named placeholders, to be bound by whoever runs the statement. Amounts come in
 * through centsOf, are added and split as integers, and go back to doubles through toReal. Nothing
 * here keeps state between calls.
 */
#include "report/dulvar_rules.h"

#include "platform/rtl/format.h"

#include <cmath>

namespace report::dulvar {

namespace {

// Conditions shared by the movement statements (company, contract type,
// period, nature, accounting, process).
const QString kCondMovimientos = QStringLiteral(
    "   AND A.COD_EMPR = :P_COD_EMPR   AND A.TIP_CONT = 'N'   AND (A.FEC_PROC >= :P_FEC_INIC   AND  A.FEC_PROC <= "
    ":P_FEC_FINA)   AND A.NAT_TRAN =  :P_NAT_TRAN   AND A.COD_CONT =  :P_COD_CONT   AND A.COD_IPRO =  :P_COD_IPRO ");

// Built by concatenation at load time, so kCondMovimientos must stay defined above it: constants
// of one source file are initialised in the order they are written.
const QString kBaseTerce = QStringLiteral(
                               "SELECT A.COD_TERC, B.NOM_TERC, B.APE_TERC, B.TIP_TERC, SUM(A.VAL_TRAN) VAL_TRAN FROM  NM_NCMOV A, GN_TERCE B "
                               "WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_TERC = B.COD_TERC") +
                           kCondMovimientos;

// A subquery instead of a join: a movement is taken once however many rows match its cost centre,
// so the sums are not multiplied.
const QString kCondUnidad = QStringLiteral(
    "  AND A.COD_CCOS IN (SELECT COD_CCOS                      FROM NM_DUCCO                      WHERE COD_EMPR = "
    ":P_COD_EMPR                        AND COD_UCCO = :P_COD_UCCO) ");

const QString kCondPrototipo = QStringLiteral(
    "  AND A.COD_CONC IN (SELECT COD_CONC                      FROM NM_PROTO                      WHERE COD_EMPR = "
    ":P_COD_EMPR                        AND COD_PROT = :P_COD_PROT) ");

const QString kCondConceptos = QStringLiteral("  AND A.COD_CONC IN (:P_COD_CON1, :P_COD_CON2, :P_COD_CON3) ");
const QString kCondDocumento = QStringLiteral("  AND A.NRO_DOCU = :P_NRO_DOCU ");
// The accumulations keep the document in another column than the movements, but the placeholder
// has the same name in both conditions.
const QString kCondDocumentoAcum = QStringLiteral("  AND A.STR_RES3 = :P_NRO_DOCU ");
const QString kCondTercero = QStringLiteral("  AND A.COD_TERC = :P_COD_TERC ");
const QString kCondRetro = QStringLiteral("  AND A.STR_RES2 = 'R' ");

// The text of valor goes unchanged into the select list. D.COD_LOCA = 0 matters for the sums: the
// join fixes country, department and municipality only, so without it an accumulation would repeat
// for each GN_DIVIP row sharing those three.
QString baseAcumulados(const QString& valor) {
    return QStringLiteral("SELECT A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, D.COD_DPTO, D.COD_MPIO, D.NOM_MPIO, ") + valor +
           QStringLiteral(
               " FROM  NM_ACUMU A, BI_EMPLE B, NM_RARDP C, GN_DIVIP D WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_EMPL = "
               "B.COD_EMPL   AND A.COD_EMPR = C.COD_EMPR   AND A.RMT_NIVE = C.RMT_NIVE   AND C.COD_PAIS = D.COD_PAIS   "
               "AND C.COD_DPTO = D.COD_DPTO   AND C.COD_MPIO = D.COD_MPIO   AND D.COD_LOCA = 0   AND A.COD_EMPR = "
               ":P_COD_EMPR   AND A.COD_TERC = :P_COD_TERC   AND (A.FEC_ACUM >= :P_FEC_INIC   AND  A.FEC_ACUM <= "
               ":P_FEC_FINA) ") +
           kCondPrototipo;
}

// The flag picks the column and the grouping together, since SUM needs the GROUP BY line. Two
// accumulations of 100 and 50 of one employee in one municipality give a single row of 150 when
// summed, and two rows otherwise.
QStringList acumulados(const QueryOptions& o, bool sumados) {
    QStringList l{baseAcumulados(sumados ? QStringLiteral("SUM(A.VAL_ACUM) VAL_ACUM") : QStringLiteral("A.VAL_ACUM"))};
    if (usesUnit(o.kind, o.unitEmpty)) l << kCondUnidad;
    if (o.withDocument) l << kCondDocumentoAcum;
    if (o.retroactiveOnly) l << kCondRetro;
    if (sumados)
        l << QStringLiteral("GROUP BY A.COD_EMPL, B.NOM_EMPL, B.APE_EMPL, D.COD_DPTO, D.COD_MPIO, D.NOM_MPIO ")
          << QStringLiteral("ORDER BY D.COD_DPTO, D.COD_MPIO ");
    else
        l << QStringLiteral("ORDER BY D.COD_DPTO, D.COD_MPIO, A.COD_EMPL ");
    return l;
}

}  // namespace

bool usesUnit(ReportKind kind, bool unitEmpty) { return !kindInfo(kind).unitOptional || !unitEmpty; }

QStringList sqlTerce(const QueryOptions& o) {
    QStringList l{kBaseTerce};
    if (usesUnit(o.kind, o.unitEmpty)) l << kCondUnidad;
    l << (kindInfo(o.kind).processing == Processing::FundTotals ? kCondConceptos : kCondPrototipo);
    if (o.withDocument) l << kCondDocumento;
    l << QStringLiteral("GROUP BY A.COD_TERC, B.NOM_TERC, B.APE_TERC, B.TIP_TERC ") << QStringLiteral("ORDER BY B.TIP_TERC");
    return l;
}

QStringList sqlNmAcum1(const QueryOptions& o) { return acumulados(o, true); }
QStringList sqlNmAcum2(const QueryOptions& o) { return acumulados(o, false); }

QStringList sqlReint(const QueryOptions& o) {
    QStringList l{QStringLiteral("SELECT A.COD_CONC, B.NOM_CONC, SUM(A.VAL_TRAN) VAL_TRAN FROM  NM_NCMOV A, NM_CONCE B "
                                 "WHERE A.COD_EMPR = B.COD_EMPR   AND A.COD_CONC = B.COD_CONC") +
                  kCondMovimientos};
    // The concepts of the third party being processed: without this line
    // every third party of the category would list the same sums.
    l << kCondTercero << kCondUnidad << kCondPrototipo;
    if (o.withDocument) l << kCondDocumento;
    l << QStringLiteral("GROUP BY A.COD_CONC, B.NOM_CONC");
    return l;
}

// Currency holds four decimals, so its scaled integer divided by 100 gives cents: 12.3450 is
// 123450, then 1234.5, which rounds to the even 1234. For a double, 19.99 x 100 may fall just
// below 1999, and the rounding restores it. Empty and Null count as zero.
Cents centsOf(const rtl::Variant& v) {
    switch (v.type()) {
        case rtl::VarType::Empty:
        case rtl::VarType::Null: return 0;
        case rtl::VarType::SmallInt:
        case rtl::VarType::Integer:
        case rtl::VarType::Int64: return v.toInt64() * 100;
        case rtl::VarType::Currency: return divideHalfEven(v.toCurrency().scaled, 100);
        default: return rtl::roundHalfEven(v.toDouble() * 100.0);
    }
}

double toReal(Cents c) { return double(c) / 100.0; }

// C++ division truncates towards zero, so a negative remainder is first moved up to get the floor.
// For -7 / 2, q = -3 and r = -1 become q = -4 and r = 1; that is an exact half and -4 is even, so
// it stays.
std::int64_t divideHalfEven(std::int64_t num, std::int64_t den) {
    std::int64_t q = num / den;
    std::int64_t r = num % den;  // same sign as num
    if (r < 0) {
        r += den;
        q -= 1;
    }
    // Now num = q * den + r with 0 <= r < den.
    const std::int64_t dos_r = 2 * r;
    // The oddness test compares with 0 because q % 2 is -1 for a negative odd q.
    if (dos_r > den || (dos_r == den && (q % 2 != 0))) q += 1;
    return q;
}

bool splitApplies(bool checksThirdParty, std::int16_t categoria, double codTerc) {
    return checksThirdParty && (categoria == 7 || categoria == 8 || categoria == 9) && codTerc == kSplitThirdParty;
}

Split splitShares(Cents sum) {
    // sum x 0.95 and sum x 0.05 as whole amounts: cents x 95 / (100 x 100).
    return {divideHalfEven(sum * 95, 10000) * 100, divideHalfEven(sum * 5, 10000) * 100};
}

QString composedName(const QString& tipTerc, const QString& nomTerc, const QString& apeTerc) {
    if (tipTerc == QStringLiteral("N")) return apeTerc;
    return apeTerc + QStringLiteral(" ") + nomTerc;
}

QString socialSecurityPrefix(std::int16_t firstConcept) {
    switch (firstConcept) {
        case 4501: return QStringLiteral("A.F.P. ");
        case 4502: return QStringLiteral("A.F.P. FDO SOLID. ");
        case 4503: return QStringLiteral("A.F.P. FDO SUBSI. ");
        default: return {};
    }
}

// Only neighbouring rows are compared, so unsorted input would give one fund several partial
// totals. Values 100 and 50 of one fund followed by 70 of another give nullopt, 150, 70. The test
// for the last row comes first, which keeps rows[i + 1] within bounds.
std::vector<std::optional<Cents>> totalsByFund(const std::vector<TotalRow>& rows) {
    std::vector<std::optional<Cents>> out(rows.size());
    Cents sum = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        sum += rows[i].valor;
        const bool ultimaDelGrupo = i + 1 == rows.size() || rows[i + 1].categoria != rows[i].categoria ||
                                    rows[i + 1].codTerc != rows[i].codTerc;
        if (ultimaDelGrupo) {
            out[i] = sum;
            sum = 0;
        }
    }
    return out;
}

}  // namespace report::dulvar
