#pragma once
// The statements the query button runs: the kept statement with the company
// condition and the criteria (Kquery), and its join form with the contracts
// and personal-data tables (KqueryJoin).
#include "qbe/catalogue.h"
#include "qbe/statement_analysis.h"

#include <QStringList>
#include <array>

namespace qbe {

// Columns of NM_CONTR behind the 20 contract filter rows, in row order.
extern const std::array<QLatin1String, 20> kContractFilterColumns;
// Columns of BI_EMPLE behind the 8 personal filter rows, in row order.
extern const std::array<QLatin1String, 8> kPersonalFilterColumns;

// Whether a company code asks for a company condition: not blank and not "0".
bool companySet(const QString& codEmpr);

// The company code as written into a statement. A code that is not a whole
// decimal number raises rtl::EConvertError: the code comes from the session,
// and only a number may be spliced into SQL.
QString companyLiteral(const QString& codEmpr);

struct KqueryInput {
    QString sqlOrig;             // FSQLOrig
    StatementAnalysis analysis;  // of FSQLOrig
    int tag = 0;                 // not 0: the statement has a WHERE of its own
    QString codEmpr;             // FCodEmpr
};

// The kept statement with the company condition, ready for the criteria text.
QString kqueryBase(const KqueryInput& in);
// kqueryBase, trimmed, followed by pStConsulta.
QString kqueryStatement(const KqueryInput& in, const QString& pStConsulta);

struct JoinFilters {
    bool contrOn = false;           // FBoFiltroAdicionalContr
    std::array<QString, 20> contr;  // contract filter texts, row order
    bool empleOn = false;           // FBoFiltroAdicionalEmple
    std::array<QString, 8> emple;   // personal filter texts, row order
    QString states;                 // FStValorIndicador: letters of A, I, P, J, B
};

struct KqueryJoinInput {
    KqueryInput base;
    Catalogue catalogue;  // a column referring to NRO_CONT keeps one row per contract
    JoinFilters filters;
    bool datasetHasCodEmpr = false;  // the data set has a field COD_EMPR
};

// The inner statement (the one the owner's parameter set-up sees) and the
// statement that runs.
struct JoinStatements {
    QString inner;
    QString statement;
};
JoinStatements kqueryJoinStatements(const KqueryJoinInput& in, const QString& pStConsulta);

// Condition of one additional filter column of table X (empty for an empty text).
QString filterCondition(const QString& table, const QString& column, const QString& value);

// The chosen states as an SQL list: "('A','P')", in the order A, I, P, J, B;
// empty when none of those letters is chosen.
QString statesList(const QString& states);

// Text of the error raised when the statement fails to open.
QString queryErrorMessage(const QString& databaseMessage, const QString& statement);

}  // namespace qbe
