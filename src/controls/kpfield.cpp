/*
 * Checks values entered in database fields against the statement of a lookup button. connectEvents
 * numbers the validating buttons of all forms, writes the number into the Tag of each button's
 * field and puts one common handler there. On validation, dispatchValidation finds the button by
 * that Tag, and ValidarCampo runs the statement on a shared query data set with the new value as
 * its parameter. A value that is found lets the field's earlier handlers run; one that is not ends
 * in EAbort. The query data set must be set with setValidationQuery before a non-empty value is
 * validated.
 */
#include "controls/kpfield.h"

#include <unordered_map>

#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "platform/rtl/exceptions.h"
#include "platform/vcl/application.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/glyphs.h"

#include <QRegularExpression>

#include <array>

namespace controls {

namespace {

const QChar CR(u'\r');

// Both kinds of pointer turn null when their object is deleted, so a field whose button is gone
// finds no button in dispatchValidation.
struct Registry {
    std::array<QPointer<TKPField>, TKPField::kMaxButtons + 1> buttons{};  // slot 0 unused
    std::uint16_t count = 0;
    QPointer<data::SClientDataSet> query;
};

Registry& registry() {
    static Registry r;
    return r;
}

void errorBox(const QString& text) { vcl::MessageDlg(text, vcl::mtError, vcl::mbOK); }

}  // namespace

// Column CODE with alias T gives " T.CODE = :" followed by the parameter name and a blank. The
// blanks at both ends let it stand next to other words of a statement.
QString lookupCondition(const QString& column, const QString& alias) {
    QString c = QStringLiteral(" ");
    if (!alias.isEmpty()) c += alias + QLatin1Char('.');
    c += column + QStringLiteral(" = :") + QLatin1String(kLookupParam) + QLatin1Char(' ');
    return c;
}

// Only the first line with a WHERE is changed. The condition goes right after the word's five
// letters, ahead of the existing ones: "WHERE A=1" becomes "WHERE", the condition, " and " and "
// A=1". Without a WHERE a new last line is added.
QStringList withLookupCondition(const QStringList& sql, const QString& condition) {
    QStringList out = sql;
    for (int i = 0; i < out.size(); ++i) {
        const int at = out[i].toUpper().indexOf(QLatin1String("WHERE"));
        if (at < 0) continue;
        QString line = out[i];
        line.insert(at + 5, condition + QStringLiteral(" and "));
        out[i] = line;
        return out;
    }
    out << QStringLiteral("WHERE ") + condition;
    return out;
}

TKPField::TKPField(QWidget* parent, const QString& name) : vcl::SpeedButton(parent, name) {
    setNumGlyphs(2);
    setGlyph(vcl::glyph(QStringLiteral("KPFIELD")));
    setAutoRaise(true);
    setFixedSize(24, 21);
}

TKPField::~TKPField() = default;

void TKPField::setSQLText(const QString& text) {
    // The pair \r\n comes first in the pattern, so a Windows line end splits once and leaves no
    // empty line. An empty text gives an empty list, not a list with one empty line.
    sql_ = text.isEmpty() ? QStringList() : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

data::SDCOMConnection* TKPField::servidor() const { return qobject_cast<data::SDCOMConnection*>(servidor_.data()); }
void TKPField::setServidor(data::SDCOMConnection* s) { servidor_ = s; }
// An object of another class is stored as null, the same as no server.
void TKPField::setServidorObject(QObject* o) { servidor_ = qobject_cast<data::SDCOMConnection*>(o); }

// Empties the lists only; the server, the data set and the other settings stay.
void TKPField::Inicializar() {
    sql_.clear();
    valores_.clear();
    variables_.clear();
    destino_.clear();
    titulos_.clear();
}

TKPField* TKPField::registeredButton(int slot) {
    // Slot 0 is outside the range, so a field whose Tag was left at 0 finds no button.
    if (slot < 1 || slot > kMaxButtons) return nullptr;
    return registry().buttons[std::size_t(slot)];
}
std::uint16_t TKPField::registryCount() { return registry().count; }
void TKPField::setValidationQuery(data::SClientDataSet* q) { registry().query = q; }
data::SClientDataSet* TKPField::validationQuery() { return registry().query; }

// Returns the first error found, or an empty text when all is well. The order matters: the data
// set is checked before the loop searches it, and the lists must be equally long and not empty
// because connectEvents takes the first destination.
QString TKPField::parameterError() const {
    const QString name = objectName();
    const QString head = QStringLiteral(" Error en parametrización de componente [") + name + QStringLiteral("] ");
    if (dataBaseName_.trimmed().isEmpty())
        return QStringLiteral(" Error pendiente definir nombre de base de datos en [") + name + QStringLiteral("]");
    if (!dataSet_) return QStringLiteral(" Error pendiente definir query destino en [") + name + QStringLiteral("]");
    if (variables_.size() != destino_.size())
        return head + QStringLiteral("número de campos en variables y destino deben ser iguales ");
    if (variables_.isEmpty()) return head + QStringLiteral("campos en variables y destino no definidos ");
    for (const QString& d : destino_) {
        if (!dataSet_->findField(d.trimmed()))
            return head + CR + QStringLiteral(" el campo [") + d.trimmed() + QStringLiteral("] no fue encontrado en query [") +
                   dataSet_->objectName() + QStringLiteral("]");
    }
    // lookupCondition adds the dot itself, so an alias with its own dot would break the condition.
    if (!aliasField_.trimmed().isEmpty() && aliasField_.contains(QLatin1Char('.')))
        return head + CR + QStringLiteral(" caracter [.] no valido en propiedad [AliasName] ");
    return {};
}

bool TKPField::ValidarParametros() {
    const QString e = parameterError();
    if (e.isEmpty()) return true;
    errorBox(e);
    return false;
}

void TKPField::Conectar_Eventos() { connectEvents(); }

namespace {
// The validation handler a bound field carries, and the field's own handlers
// from before its first binding: a second Conectar_Eventos finds its own
// handler on the field and keeps the original ones, instead of saving itself
// (which would make every validation call itself again).
void validateBoundField(db::Field& field) { TKPField::validarCampo(field); }
// target() gives a pointer only when the stored callable is a plain function pointer of this type.
// A lambda or an empty handler therefore counts as not ours.
bool isOwnValidation(const db::FieldNotifyEvent& h) {
    auto* fn = h.target<void (*)(db::Field&)>();
    return fn && *fn == &validateBoundField;
}
std::unordered_map<const db::Field*, std::pair<db::FieldNotifyEvent, db::FieldNotifyEvent>>& savedHandlers() {
    static std::unordered_map<const db::Field*, std::pair<db::FieldNotifyEvent, db::FieldNotifyEvent>> m;
    return m;
}
}  // namespace

void TKPField::connectEvents() {
    Registry& r = registry();
    // Slots are numbered afresh from 1 on each call, and the Tags are rewritten to match.
    r.count = 0;
    for (auto& s : r.buttons) s = nullptr;
    vcl::Application& app = vcl::application();
    for (vcl::Form* form : app.forms()) {
        for (TKPField* b : form->componentsOf<TKPField>()) {
            if (!b->validate_) continue;
            if (!b->ValidarParametros()) {
                // The loop goes on after asking the application to end, so the errors of further
                // buttons are shown too.
                app.Terminate();
                continue;
            }
            ++r.count;
            // The array has kMaxButtons + 1 places, so kMaxButtons is the last valid slot. This
            // test must come before the store below.
            if (r.count > kMaxButtons) {
                errorBox(QStringLiteral(" Error se ha superado el máximo número ") + CR +
                         QStringLiteral(" de componentes lupa por aplicación [") + QString::number(kMaxButtons) +
                         QStringLiteral("]"));
                app.Terminate();
                continue;
            }
            db::Field& f = b->dataSet_->fieldByName(b->destino_.at(0).trimmed());
            if (isOwnValidation(f.OnValidate)) {
                const auto& o = savedHandlers()[&f];
                b->savedValidate_ = o.first;
                b->savedChange_ = o.second;
            } else {
                b->savedValidate_ = f.OnValidate;
                b->savedChange_ = f.OnChange;
                savedHandlers()[&f] = {f.OnValidate, f.OnChange};
            }
            f.Tag = r.count;
            // The field's own OnChange is held back here and called by callSaved, after the value
            // has passed.
            f.OnChange = nullptr;
            f.OnValidate = &validateBoundField;
            r.buttons[r.count] = b;
        }
    }
}

void TKPField::callSaved(db::Field& field) {
    if (savedValidate_) savedValidate_(field);
    if (savedChange_) savedChange_(field);
}

void TKPField::dispatchValidation(db::Field& field) {
    // Tag 3 validates with the button in slot 3, while 1003 only runs that button's saved
    // handlers. Slot numbers must therefore stay below 1000.
    const auto tag = field.Tag;
    if (tag >= 1000) {
        // Validation switched off for this field: only the saved handlers run.
        if (TKPField* b = registeredButton(int(tag - 1000))) b->callSaved(field);
        return;
    }
    if (TKPField* b = registeredButton(int(tag))) b->ValidarCampo(field);
}

void TKPField::ValidarCampo(db::Field& field) {
    const rtl::Variant value = field.newValue();
    // An empty value is accepted without a query, and the lookup value of the previous one is
    // dropped.
    if (value.isEmptyOrNull()) {
        lookUpValue_.clear();
        callSaved(field);
        return;
    }
    // Called before sql_ is read, so a statement set by the handler is the one that receives the
    // condition.
    if (AssignSQL) AssignSQL(this);
    data::SClientDataSet* q = validationQuery();
    if (!q)
        throw rtl::Exception(QStringLiteral(" Error en parametrización de componente [") + objectName() +
                             QStringLiteral("] consulta de validación no definida "));

    const QString column = variables_.value(0).trimmed();
    const QString condition = lookupCondition(column, aliasField_.trimmed());
    sql_ = withLookupCondition(sql_, condition);

    // Closes the query on every way out, including the EAbort below, and lets no error leave the
    // destructor.
    struct CloseQuery {
        data::SClientDataSet* q;
        ~CloseQuery() {
            try {
                q->close();
            } catch (...) {
            }
        }
    } closeQuery{q};

    q->close();
    q->setCommandText(QString());
    q->setCommandText(sqlText());
    // The value travels as a parameter of the field's own type, so it needs no quoting in the
    // statement.
    db::Param& p = q->params().createParam(QLatin1String(kLookupParam), field.dataType());
    p.setValue(value);
    q->open();
    q->first();

    if (q->isEmpty()) {
        errorBox(QStringLiteral(" Valor para campo [") + field.displayLabel() + QStringLiteral("] no valido "));
        // With abortOnError_ set the field is not cleared. Either way the exception below stops
        // the change.
        if (!abortOnError_) {
            // Clearing the field must not validate again nor run the saved handlers.
            db::FieldNotifyEvent mine = std::move(field.OnValidate);
            field.OnValidate = nullptr;
            // The destructor puts the handler back even when clear() throws.
            struct Restore {
                db::Field& f;
                db::FieldNotifyEvent& h;
                ~Restore() { f.OnValidate = std::move(h); }
            } restore{field, mine};
            field.clear();
        }
        // The user has already seen the message; EAbort is the customary exception for stopping
        // without showing another.
        throw rtl::EAbort(QStringLiteral("Operation aborted"));
    }
    if (!lookUpField_.isEmpty() && !lookUpField_.trimmed().isEmpty()) {
        // A lookup column missing from the result is reported, but the value still counts as
        // valid.
        if (db::Field* lf = q->findField(lookUpField_.trimmed()))
            lookUpValue_ = lf->asString();
        else
            errorBox(QStringLiteral(" Error de parametrización de componente [") + objectName() +
                     QStringLiteral("] campo LookUpField [") + lookUpField_ +
                     QStringLiteral("] no encontrado en query de consulta "));
    } else {
        lookUpValue_.clear();
    }
    // Closed before the saved handlers run, because one that sets another bound field would need
    // the same query data set.
    q->close();
    callSaved(field);
}

}  // namespace controls
