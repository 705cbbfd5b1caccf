/*
 * Turns the use of the query button into a re-run of the data set's statement with added
 * conditions. The first use keeps the command text in sqlOrig_, and later queries are built from
 * that copy instead of from the text the previous query left behind. runQuery analyses the
 * statement, rebuilds the catalogue, lets the dialog fill the criteria and filters, and then hands
 * the criteria to Kquery or KqueryJoin. Both set a preliminary text, let the owner set parameters
 * through OnSetupParametros, and finish in openWith.
 */
#include "qbe/ksdbqbe.h"

#include "qbe/kqbe.h"
#include "platform/db/clientdataset.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/glyphs.h"
#include "platform/vcl/guard.h"

namespace qbe {

namespace {

// An Unknown type leaves the switch and is offered as Integer.
FieldType catalogueType(db::FieldType t) {
    switch (t) {
        case db::FieldType::String: return FieldType::String;
        case db::FieldType::FixedChar: return FieldType::FixedChar;
        case db::FieldType::Memo: return FieldType::Memo;
        case db::FieldType::SmallInt: return FieldType::SmallInt;
        case db::FieldType::Integer: return FieldType::Integer;
        case db::FieldType::LargeInt: return FieldType::LargeInt;
        case db::FieldType::Float: return FieldType::Float;
        case db::FieldType::Currency: return FieldType::Currency;
        case db::FieldType::Boolean: return FieldType::Boolean;
        case db::FieldType::DateTime: return FieldType::DateTime;
        case db::FieldType::Date: return FieldType::Date;
        case db::FieldType::Blob: return FieldType::Blob;
        case db::FieldType::Unknown: break;
    }
    return FieldType::Integer;
}

FieldKind catalogueKind(db::FieldKind k) {
    switch (k) {
        case db::FieldKind::Data: return FieldKind::Data;
        case db::FieldKind::Calculated: return FieldKind::Calculated;
        case db::FieldKind::Lookup: return FieldKind::Lookup;
    }
    return FieldKind::Data;
}

// The statement as one line.
QString oneLine(const QString& sql) {
    QString s = sql;
    // The pair goes first so that one Windows line break gives one space; replacing the single
    // characters first would leave two.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

}  // namespace

TKSDBQbe::TKSDBQbe(QWidget* parent, const QString& name) : vcl::SpeedButton(parent, name) {
    resize(28, 28);
    setAutoRaise(true);
    setNumGlyphs(2);
    setGlyph(vcl::glyph(QStringLiteral("QBE")));
    setHint(QStringLiteral("Query By Example"));
    // A click of the user: the owner's OnClick runs first (its connection was
    // made by the speed button), then the dialog and the query, guarded.
    vcl::connectGuarded(this, &QAbstractButton::clicked, this, [this] { runQuery(); });
}

TKSDBQbe::~TKSDBQbe() = default;

QObject* TKSDBQbe::datasetObject() const {
    return dataset_.data();
}

// A null pointer or an object of another class leaves the button without a data set, because
// qobject_cast then answers null.
void TKSDBQbe::setDatasetObject(QObject* o) {
    dataset_ = qobject_cast<db::ClientDataSet*>(o);
}

// Reads the command text the data set holds now, not sqlOrig_, so callers must have the right
// statement in place. Without a data set an empty statement is analysed.
void TKSDBQbe::analyse() {
    analysis_ = analyzeStatement(dataset_ ? oneLine(dataset_->commandText()) : QString());
}

// Works once, until Inicializar is called. It must run before the command text is overwritten: if
// sqlOrig_ were taken from an already extended statement, the company condition would be appended
// a second time. With refrescar_ set the analysis is left to the callers, which repeat it for each
// query.
void TKSDBQbe::ensureInitialised() {
    if (inicializo_)
        return;
    if (!refrescar_)
        analyse();
    sqlOrig_ = dataset_ ? oneLine(dataset_->commandText()) : QString();
    inicializo_ = true;
}

void TKSDBQbe::Inicializar(bool Auditor) {
    campos_.clear();
    auditor_ = Auditor;
    // With refrescar_ set no analysis follows here, so these flags would otherwise keep the values
    // of the previous statement.
    analysis_.join = false;
    analysis_.alias = false;
    if (!refrescar_)
        analyse();
    // Whatever the data set holds now becomes the statement to query, so an owner calling this
    // after a query must first put its own statement back.
    sqlOrig_ = dataset_ ? oneLine(dataset_->commandText()) : QString();
    inicializo_ = true;
}

void TKSDBQbe::Click() {
    // Called by owners: what a click of the user does, but errors reach the
    // caller instead of the guard.
    if (OnClick)
        OnClick(this);
    runQuery();
}

void TKSDBQbe::runQuery() {
    ensureInitialised();
    if (refrescar_)
        analyse();
    // 1 tells the dialog that nothing before the criteria opens a WHERE: Tag is 0 and no company
    // condition will be added. With Tag 0 and company "5" the flag is 0, since kqueryBase supplies
    // the WHERE.
    const int whereFlag = (vcl::tag(this) == 0 && !companySet(FCodEmpr)) ? 1 : 0;
    const QString table = analysis_.tabEmpr.left(255);
    rebuildCatalogue();
    QString sql;
    bool accepted = false;
    {
        // The block destroys the dialog before the query runs. A button that is its own window
        // passes no parent.
        TKQBE dlg(window() != this ? window() : nullptr);
        accepted = dlg.FboGn_LlamarQBE(analysis_.biEmple, analysis_.nmContr, formatoFecha_, pregTodo_, restingir_, sql,
                                       whereFlag, int(campos_.size()), campos_, filters_, table, permiteFiltro_);
    }
    if (!accepted)
        return;
    filters_.states = filters_.states.left(255);
    // A flag that is on selects the join form even if its filter texts are blank;
    // kqueryJoinStatements then adds no table for them.
    if (filters_.contrOn || filters_.empleOn || !filters_.states.isEmpty())
        KqueryJoin(sql);
    else
        Kquery(sql);
}

void TKSDBQbe::rebuildCatalogue() {
    QList<FieldInfo> fields;
    if (dataset_) {
        for (const auto& f : dataset_->fields())
            fields.append({f->fieldName(), f->displayLabel(), catalogueType(f->dataType()), f->visible(),
                           catalogueKind(f->fieldKind())});
    }
    campos_ = buildCatalogue(fields, analysis_, campos_, excluirCampos_, CatalogueOptions{auditor_});
}

KqueryInput TKSDBQbe::kqueryInput() const {
    return KqueryInput{sqlOrig_, analysis_, vcl::tag(this), FCodEmpr};
}

// Only a database error is reworded: the message is kept in FMensajeError, the data set is closed
// if it is still active, and a new error of the same type carries the longer text. Other
// exceptions pass unchanged.
void TKSDBQbe::openWith(const QString& statement) {
    dataset_->setCommandText(statement);
    try {
        dataset_->open();
    } catch (const rtl::EDatabaseError& e) {
        FMensajeError = queryErrorMessage(e.message(), statement);
        if (dataset_->active())
            dataset_->close();
        throw rtl::EDatabaseError(FMensajeError);
    }
}

void TKSDBQbe::Kquery(const QString& pStConsulta) {
    if (!dataset_)
        throw rtl::EDatabaseError(QStringLiteral("%1: Missing DataSet property").arg(objectName()));
    ensureInitialised();
    dataset_->close();
    dataset_->setCommandText(QString());
    // The kept statement goes back first so that analyse, which reads the command text, does not
    // see the previous query's conditions.
    dataset_->setCommandText(sqlOrig_);
    if (refrescar_)
        analyse();
    const QString base = kqueryBase(kqueryInput()).trimmed();
    dataset_->setCommandText(base);
    if (OnSetupParametros)
        OnSetupParametros();
    // The base is trimmed and the criteria are appended as they are, so pStConsulta must bring its
    // own leading space and its WHERE or AND.
    openWith(base + pStConsulta);
}

void TKSDBQbe::KqueryJoin(const QString& pStConsulta) {
    if (!dataset_)
        throw rtl::EDatabaseError(QStringLiteral("%1: Missing DataSet property").arg(objectName()));
    ensureInitialised();
    driver_ = QStringLiteral("MSSQL");
    // Asked while the data set still has its old statement, before the close below. Together with
    // a set company it decides whether the personal data are also joined on COD_EMPR.
    const bool hasCodEmpr = dataset_->findField(QStringLiteral("COD_EMPR")) != nullptr;
    dataset_->close();
    dataset_->setCommandText(QString());
    if (refrescar_)
        analyse();
    KqueryJoinInput in{kqueryInput(), campos_, filters_, hasCodEmpr};
    const JoinStatements st = kqueryJoinStatements(in, pStConsulta);
    // While the owner sets the parameters the command text is the inner statement, without the
    // criteria; openWith then replaces it with the full one.
    dataset_->setCommandText(st.inner);
    if (OnSetupParametros)
        OnSetupParametros();
    openWith(st.statement);
}

}  // namespace qbe
