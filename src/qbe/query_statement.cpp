/*
 * Builds the text of the statements the query button runs, without touching a data set. The plain
 * form appends the company condition and the criteria to the kept statement. The join form takes
 * the statement apart at FROM and WHERE, adds the contract and personal tables with their filters,
 * and yields both an inner statement and the final one. A tag other than 0 means throughout that
 * the statement already has a WHERE, so additions open with AND. The criteria arrive already
 * translated and are only placed, with their opening word changed where conditions precede them.
 */
#include "qbe/query_statement.h"

#include "qbe/criteria_translator.h"
#include "platform/rtl/exceptions.h"

namespace qbe {

// Position i belongs to the text in filters.contr[i], so reordering one without the other would
// apply a filter to the wrong column.
const std::array<QLatin1String, 20> kContractFilterColumns = {
    QLatin1String("COD_CARG"), QLatin1String("COD_CCOS"), QLatin1String("COD_CENP"), QLatin1String("COD_AREA"),
    QLatin1String("COD_GPRO"), QLatin1String("COD_TNOM"), QLatin1String("TIP_CONT"), QLatin1String("TIP_SALA"),
    QLatin1String("FOR_PAGO"), QLatin1String("COD_ARBO"), QLatin1String("IDE_ARBO"), QLatin1String("COD_NIV1"),
    QLatin1String("COD_NIV2"), QLatin1String("COD_NIV3"), QLatin1String("COD_NIV4"), QLatin1String("COD_NIV5"),
    QLatin1String("COD_NIV6"), QLatin1String("COD_NIV7"), QLatin1String("RMT_NIVE"), QLatin1String("FEC_INGR")};

// Paired by position with filters.emple in the same way.
const std::array<QLatin1String, 8> kPersonalFilterColumns = {
    QLatin1String("NOM_EMPL"), QLatin1String("APE_EMPL"), QLatin1String("TIP_DOCU"), QLatin1String("COD_INTE"),
    QLatin1String("SEX_EMPL"), QLatin1String("NAC_IONA"), QLatin1String("FEC_NACI"), QLatin1String("EST_CIVI")};

namespace {

bool startsWithDecimalDigit(const QString& s) {
    return !s.isEmpty() && s.front() >= u'0' && s.front() <= u'9';
}

// Columns compared as text, with LIKE and without regard to case. The name must match exactly, in
// capitals.
bool likeColumn(const QString& column) {
    static const QStringList cols = {"COD_CARG", "TIP_CONT", "TIP_SALA", "FOR_PAGO", "IDE_ARBO", "NOM_EMPL",
                                     "APE_EMPL", "TIP_DOCU", "COD_INTE", "SEX_EMPL", "NAC_IONA", "EST_CIVI"};
    return cols.contains(column);
}

template <std::size_t N>
bool anyFilled(const std::array<QString, N>& texts) {
    // Blanks do not count as a filter, so a group that is switched on but left blank brings in no
    // join.
    for (const QString& t : texts) {
        if (!t.trimmed().isEmpty())
            return true;
    }
    return false;
}

// The first table's name: the word right after FROM.
QString firstTableName(const QString& fromText) {
    // For "FROM CARGOS C, AREAS" the answer is "CARGOS": the word ends at the first space or
    // comma. An empty text gives an empty name.
    QString rest = fromText.mid(4).trimmed();  // past "FROM"
    qsizetype end = 0;
    while (end < rest.size() && !rest[end].isSpace() && rest[end] != u',')
        ++end;
    return rest.left(end);
}

// One catalogue column whose name contains NRO_CONT is enough to make the join work per contract
// instead of per employee.
bool refersToNroCont(const Catalogue& catalogue) {
    for (const TArCampos& c : catalogue) {
        if (c.lStNombCampo.contains(QLatin1String("NRO_CONT"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// With the join the criteria follow conditions of the join's own, so an
// opening " where " of the translator becomes " and ".
QString criteriaAfterConditions(const QString& pStConsulta) {
    // The opening is seven characters long, both spaces included: " where A=1" becomes " and A=1".
    // Criteria that open otherwise stay as they are.
    if (pStConsulta.startsWith(QLatin1String(" where "), Qt::CaseInsensitive))
        return QLatin1String(" and ") + pStConsulta.mid(7);
    return pStConsulta;
}

}  // namespace

// Blanks around the text are ignored, so " 0 " means no company, while "12" sets one.
bool companySet(const QString& codEmpr) {
    const QString t = codEmpr.trimmed();
    return !t.isEmpty() && t != QLatin1String("0");
}

// The company goes into the SQL without quotes, so only the digits 0 to 9 are accepted and an
// empty text raises the error too. The text itself is returned, which keeps leading zeros.
QString companyLiteral(const QString& codEmpr) {
    const QString t = codEmpr.trimmed();
    bool digits = !t.isEmpty();
    for (QChar c : t)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits)
        throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(codEmpr));
    return t;
}

QString kqueryBase(const KqueryInput& in) {
    QString sql = in.sqlOrig.trimmed();
    if (!companySet(in.codEmpr))
        return sql;
    const QString code = companyLiteral(in.codEmpr);
    // With a join or an alias the bare column name could be ambiguous, so it is qualified with
    // tabEmpr.
    const bool qualified = in.analysis.join || in.analysis.alias;
    const QString column = qualified ? in.analysis.tabEmpr + QLatin1String(".COD_EMPR = ") : QStringLiteral("COD_EMPR = ");
    const QString opening = in.tag != 0 ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
    // Only the added condition is put in capitals; the owner's statement may hold literals whose
    // case matters. With tag 0 and company "5", "select * from T" becomes "select * from T WHERE
    // COD_EMPR = 5".
    return sql + (opening + column + code).toUpper();
}

// Gives the same text that TKSDBQbe::Kquery opens.
QString kqueryStatement(const KqueryInput& in, const QString& pStConsulta) {
    return kqueryBase(in).trimmed() + pStConsulta;
}

// Each result begins with " AND ", so it can only follow an existing condition. A value that does
// not start with a digit brings its own operator: for COD_CCOS, "120" gives " AND
// (NM_CONTR.COD_CCOS=120)" and ">100" gives " AND (NM_CONTR.COD_CCOS >100)". LIKE columns are
// handled first and take the whole value as a pattern.
QString filterCondition(const QString& table, const QString& column, const QString& value) {
    if (value.isEmpty())
        return {};
    const QString col = table + u'.' + column;
    if (likeColumn(column))
        return QLatin1String(" AND (UPPER (") + col + QLatin1String(") LIKE UPPER (") + quoted(value) + QLatin1String("))");
    if (!startsWithDecimalDigit(value))
        return QLatin1String(" AND (") + col + u' ' + value + u')';
    if (column == QLatin1String("FEC_INGR"))
        return QLatin1String(" AND (") + col + u'=' + quoted(value) + u')';
    return QLatin1String(" AND (") + col + u'=' + value + u')';
}

// The letters come out in this fixed order, once each, and other characters are dropped: "BA"
// gives "('A','B')". An empty result means no filter by state.
QString statesList(const QString& states) {
    QStringList letters;
    for (QChar l : {u'A', u'I', u'P', u'J', u'B'}) {
        if (states.contains(l))
            letters.append(QLatin1Char('\'') + l + QLatin1Char('\''));
    }
    if (letters.isEmpty())
        return {};
    return u'(' + letters.join(u',') + u')';
}

JoinStatements kqueryJoinStatements(const KqueryJoinInput& in, const QString& pStConsulta) {
    const KqueryInput& b = in.base;
    const QString& t = b.analysis.tabEmpr;
    const bool company = companySet(b.codEmpr);
    const QString code = company ? companyLiteral(b.codEmpr) : QString();

    QString fromText;
    const qsizetype from = b.sqlOrig.indexOf(QLatin1String("FROM"), 0, Qt::CaseInsensitive);
    if (from >= 0)
        fromText = b.sqlOrig.mid(from).trimmed();

    // Added tables go after the statement's own tables, before its WHERE.
    QString fromTail;
    if (const qsizetype where = fromText.indexOf(QLatin1String("WHERE"), 0, Qt::CaseInsensitive); where >= 0) {
        fromTail = u' ' + fromText.mid(where);
        fromText = fromText.left(where).trimmed();
    }

    const QString states = statesList(in.filters.states);
    // States alone are enough to need the contract table, even with the contract filters switched
    // off.
    const bool contractJoin = (in.filters.contrOn && anyFilled(in.filters.contr)) || !states.isEmpty();
    const bool personalJoin = in.filters.empleOn && anyFilled(in.filters.emple);
    const bool nroCont = refersToNroCont(in.catalogue);

    // The join conditions. Each part is joined to what precedes it with
    // " AND "; without a company condition the opening WHERE or AND of the
    // statement precedes the first part.
    QString joins;
    auto openPart = [&] {
        if (company || !joins.isEmpty())
            joins += QLatin1String(" AND ");
    };
    if (contractJoin) {
        // The table is added only if its name is not yet in the table list, since naming it twice
        // without an alias would be an error.
        if (!fromText.toUpper().contains(QLatin1String("NM_CONTR")))
            fromText += QLatin1String(", NM_CONTR");
        openPart();
        joins += u' ' + t + QLatin1String(".COD_EMPR = NM_CONTR.COD_EMPR AND");
        // The contract number ties a row to its own contract. Without it the row matches every
        // contract of the employee, which is why that case uses DISTINCT and an outer statement
        // below.
        if (nroCont) {
            joins += u' ' + t + QLatin1String(".COD_EMPL = NM_CONTR.COD_EMPL AND");
            joins += u' ' + t + QLatin1String(".NRO_CONT = NM_CONTR.NRO_CONT");
        } else {
            joins += u' ' + t + QLatin1String(".COD_EMPL = NM_CONTR.COD_EMPL");
        }
        if (in.filters.contrOn) {
            for (std::size_t i = 0; i < kContractFilterColumns.size(); ++i)
                joins += filterCondition(QStringLiteral("NM_CONTR"), kContractFilterColumns[i], in.filters.contr[i]);
        }
        if (!states.isEmpty())
            joins += QLatin1String(" AND NM_CONTR.IND_ACTI in ") + states;
    }
    if (personalJoin) {
        if (!fromText.toUpper().contains(QLatin1String("BI_EMPLE")))
            fromText += QLatin1String(", BI_EMPLE");
        openPart();
        if (in.datasetHasCodEmpr && company)
            joins += u' ' + t + QLatin1String(".COD_EMPR = BI_EMPLE.COD_EMPR AND");
        joins += u' ' + t + QLatin1String(".COD_EMPL = BI_EMPLE.COD_EMPL");
        for (std::size_t i = 0; i < kPersonalFilterColumns.size(); ++i)
            joins += filterCondition(QStringLiteral("BI_EMPLE"), kPersonalFilterColumns[i], in.filters.emple[i]);
    }

    // The statement's own WHERE must be back before the opening is appended, because with a tag
    // other than 0 the opening begins with AND and continues it.
    fromText += fromTail;

    QString opening;
    // With a company the opening is a complete condition, which is why openPart puts AND before
    // the first join part. Without one it is only the joining word, and it stays empty if there
    // are no joins, so that no WHERE is left hanging.
    if (company) {
        opening = b.tag != 0 ? QLatin1String(" AND ") + t + QLatin1String(".COD_EMPR = ") + code
                             : QLatin1String(" WHERE ") + t + QLatin1String(".COD_EMPR =") + code;
        opening = opening.toUpper();
    } else if (!joins.isEmpty()) {
        opening = b.tag != 0 ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
    }
    // False only with tag 0, no company and no joins; the criteria then keep their own " where ".
    const bool innerHasConditions = b.tag != 0 || !opening.isEmpty();

    JoinStatements out;
    out.inner = (nroCont ? QLatin1String("SELECT ") + t + QLatin1String(".*")
                         : QLatin1String("SELECT DISTINCT ") + t + QLatin1String(".COD_EMPL")) +
                u' ' + fromText + u' ' + opening + u' ' + joins;

    if (nroCont) {
        out.statement = out.inner + u' ' + (innerHasConditions ? criteriaAfterConditions(pStConsulta) : pStConsulta);
    } else {
        // The outer statement reads the first table alone and always opens its
        // own WHERE: the original statement's conditions live in the inner one.
        const QString outerOpening =
            company ? (QLatin1String(" WHERE ") + t + QLatin1String(".COD_EMPR =") + code).toUpper() + u' ' +
                          QLatin1String(" AND ")
                    : QStringLiteral(" WHERE ");
        // The first table gets tabEmpr as its alias so that the qualified columns resolve. Testing
        // COD_EMPL with IN keeps an employee with three matching contracts from appearing three
        // times. Since this statement always has a WHERE, the criteria always continue with " and
        // ".
        out.statement = QLatin1String("SELECT ") + t + QLatin1String(".* ") + u' ' + QLatin1String("FROM ") +
                        firstTableName(fromText) + u' ' + t + u' ' + outerOpening + t +
                        QLatin1String(".COD_EMPL IN ") + QLatin1String("( ") + out.inner + u')' + u' ' +
                        criteriaAfterConditions(pStConsulta);
    }
    return out;
}

// The parts are separated by single carriage returns, and the statement comes last, exactly as it
// was sent.
QString queryErrorMessage(const QString& databaseMessage, const QString& statement) {
    return databaseMessage + u'\r' + QLatin1String("Criterio de Busqueda :") + u'\r' + statement;
}

}  // namespace qbe
