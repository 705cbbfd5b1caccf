#pragma once
// The lookup ("lupa") button: everything a list of values needs (SQL, the
// columns handed back, titles, window title, server connection), and the
// validation of a destination data set's field against that SQL.
#include "platform/db/dataset.h"
#include "platform/vcl/controls.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace data {
class SDCOMConnection;
class SClientDataSet;
}  // namespace data

namespace controls {

class TKPField : public vcl::SpeedButton {
    Q_OBJECT
    Q_PROPERTY(QStringList Variables READ variables WRITE setVariables)
    Q_PROPERTY(QStringList Valores READ valores WRITE setValores)
    Q_PROPERTY(QStringList SQL READ sql WRITE setSQL)
    Q_PROPERTY(QStringList Destino READ destino WRITE setDestino)
    Q_PROPERTY(QString Titulo READ titulo WRITE setTitulo)
    Q_PROPERTY(QStringList Titulos READ titulos WRITE setTitulos)
    Q_PROPERTY(QObject* DataSet READ dataSetObject WRITE setDataSetObject)
    Q_PROPERTY(QObject* Servidor READ servidorObject WRITE setServidorObject)
    Q_PROPERTY(QString DataBaseName READ dataBaseName WRITE setDataBaseName)
    Q_PROPERTY(QString AliasField READ aliasField WRITE setAliasField)
    Q_PROPERTY(bool Validate READ validate WRITE setValidate)
    Q_PROPERTY(bool AbortOnError READ abortOnError WRITE setAbortOnError)
    Q_PROPERTY(QString LookUpField READ lookUpField WRITE setLookUpField)
    Q_PROPERTY(QString LookUpValue READ lookUpValue WRITE setLookUpValue)
public:
    static constexpr int kMaxButtons = 30;
    static inline const QString kDefaultTitulo = QStringLiteral(" Lista de Valores ");

    explicit TKPField(QWidget* parent = nullptr, const QString& name = {});
    ~TKPField() override;

    // The lists, for the owner to fill and read in place (SQL().clear(); SQL() << ...).
    QStringList& Variables() { return variables_; }
    QStringList& Valores() { return valores_; }
    QStringList& SQL() { return sql_; }
    QStringList& Destino() { return destino_; }
    QStringList& Titulos() { return titulos_; }

    // Setters copy the lines of the given list.
    QStringList variables() const { return variables_; }
    void setVariables(const QStringList& l) { variables_ = l; }
    QStringList valores() const { return valores_; }
    void setValores(const QStringList& l) { valores_ = l; }
    QStringList sql() const { return sql_; }
    void setSQL(const QStringList& l) { sql_ = l; }
    // The SQL as one text (lines joined with line breaks); setting splits it.
    QString sqlText() const { return sql_.join(QLatin1Char('\n')); }
    void setSQLText(const QString& text);
    QStringList destino() const { return destino_; }
    void setDestino(const QStringList& l) { destino_ = l; }
    QStringList titulos() const { return titulos_; }
    void setTitulos(const QStringList& l) { titulos_ = l; }
    QString titulo() const { return titulo_; }
    void setTitulo(const QString& t) { titulo_ = t; }

    db::DataSet* dataSet() const { return dataSet_; }
    void setDataSet(db::DataSet* ds) { dataSet_ = ds; }
    QObject* dataSetObject() const { return dataSet_; }
    void setDataSetObject(QObject* o) { dataSet_ = qobject_cast<db::DataSet*>(o); }
    data::SDCOMConnection* servidor() const;
    void setServidor(data::SDCOMConnection* s);
    QObject* servidorObject() const { return servidor_; }
    void setServidorObject(QObject* o);

    QString dataBaseName() const { return dataBaseName_; }
    void setDataBaseName(const QString& v) { dataBaseName_ = v; }
    QString aliasField() const { return aliasField_; }
    void setAliasField(const QString& v) { aliasField_ = v; }
    bool validate() const { return validate_; }
    void setValidate(bool v) { validate_ = v; }
    bool abortOnError() const { return abortOnError_; }
    void setAbortOnError(bool v) { abortOnError_ = v; }
    QString lookUpField() const { return lookUpField_; }
    void setLookUpField(const QString& v) { lookUpField_ = v; }
    QString lookUpValue() const { return lookUpValue_; }
    void setLookUpValue(const QString& v) { lookUpValue_ = v; }

    // Raised before the validation query is built (sender: the button).
    vcl::NotifyEvent AssignSQL;

    // Empties SQL, Valores, Variables, Destino and Titulos.
    void Inicializar();
    // Registers every validating lookup button of every form of the
    // application and binds its destination field's validation.
    void Conectar_Eventos();
    static void connectEvents();

    // The registry of validating buttons: slots 1..30 (nullptr when empty).
    static TKPField* registeredButton(int slot);
    static std::uint16_t registryCount();
    // The shared query every validation runs on (not owned). Validation is
    // refused with an error while none is set.
    static void setValidationQuery(data::SClientDataSet* query);
    static data::SClientDataSet* validationQuery();

    // The parameter check: the first failing condition's message, empty when
    // the settings are sound.
    QString parameterError() const;

private:
    bool ValidarParametros();
    static void dispatchValidation(db::Field& field);

public:
    // The validate handler Conectar_Eventos installs on a bound field.
    static void validarCampo(db::Field& field) { dispatchValidation(field); }

private:
    void ValidarCampo(db::Field& field);
    void callSaved(db::Field& field);

    QStringList variables_, valores_, sql_, destino_, titulos_;
    QString titulo_ = kDefaultTitulo;
    QPointer<db::DataSet> dataSet_;
    QPointer<QObject> servidor_;
    QString dataBaseName_, aliasField_, lookUpField_, lookUpValue_;
    bool validate_ = false;
    bool abortOnError_ = false;
    db::FieldNotifyEvent savedValidate_, savedChange_;
};

// The condition the validation adds: " <alias.>column = :P_VAL_LUPA ". The
// typed value is bound to that parameter with the field's type, never spliced
// into the text: a double-quoted literal is an identifier to the database, so
// doubling its quotes would not keep a typed value from naming a column.
inline constexpr const char* kLookupParam = "P_VAL_LUPA";
QString lookupCondition(const QString& column, const QString& alias);
// The SQL with the condition put after the first "WHERE" (any case), followed
// by " and ", or a final "WHERE " + condition line when there is none.
QStringList withLookupCondition(const QStringList& sql, const QString& condition);

}  // namespace controls
