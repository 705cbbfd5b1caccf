/*
 * Keeps a button's glyph in step with whether notes exist, and opens the notes on a click. Binding
 * a data set wraps its AfterScroll and AfterPost handlers; after the replaced handler has run, the
 * current field value becomes text, the notes filed under it are looked up and the glyph is set.
 * The lookup goes through a registered checker, or else a count on the application server. Opener
 * and checker are shared by the whole process, while the hook states belong to one button and its
 * current data set.
 */
#include "notes/knotas.h"

#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/glyphs.h"

namespace notes {

namespace {
// A function-local static is built on first use, so registering during another file's static
// initialisation works too.
TKNotas::NotesOpener& opener() {
    static TKNotas::NotesOpener o;
    return o;
}

TKNotas::NotesChecker& checker() {
    static TKNotas::NotesChecker c;
    return c;
}
}  // namespace

// An empty function undoes the registration, and clicks fall back to the re-check.
void TKNotas::setNotesOpener(NotesOpener o) { opener() = std::move(o); }
void TKNotas::setNotesChecker(NotesChecker c) { checker() = std::move(c); }

TKNotas::TKNotas(QWidget* parent, const QString& name) : vcl::SpeedButton(parent, name) {
    setAutoRaise(true);
    setFixedSize(28, 28);
    setGlyphFor(false);
    // Runs after the owner's OnClick, which the base class connected first.
    vcl::connectGuarded(this, &QToolButton::clicked, this, [this] { clickAction(); });
}

TKNotas::~TKNotas() { unhook(); }

void TKNotas::Hook::operator()(db::DataSet& ds) const {
    // Keep the state alive while the handlers run: they may rebind the button.
    const std::shared_ptr<HookState> s = state;
    if (s->saved) s->saved(ds);
    // Tested only after the saved handler, which may have unbound or destroyed the button; the
    // pointer is then null and the check is skipped.
    if (s->button) s->button->recheck(ds);
}

void TKNotas::setDataSet(db::DataSet* ds) {
    if (ds == dataSet_) return;
    // Must precede the assignment below, because unhook() finds the handlers to restore through
    // the old dataSet_.
    unhook();
    dataSet_ = ds;
    if (!ds) return;
    afterScroll_ = std::make_shared<HookState>(HookState{this, std::move(ds->AfterScroll)});
    ds->AfterScroll = Hook{afterScroll_};
    afterPost_ = std::make_shared<HookState>(HookState{this, std::move(ds->AfterPost)});
    ds->AfterPost = Hook{afterPost_};
}

void TKNotas::unhook() {
    const auto giveBack = [](db::DataSetNotifyEvent* handler, std::shared_ptr<HookState>& state) {
        if (!state) return;
        state->button = nullptr;
        if (handler) {
            const Hook* mine = handler->target<Hook>();
            // Comparing states tells this button's hook from another's. If A and then B bind the
            // same data set, the handler is B's hook with A's saved inside; unbinding A leaves B's
            // in place, and A's hook merely forwards to the handler it saved.
            if (mine && mine->state == state) *handler = std::move(state->saved);
        }
        state.reset();
    };
    db::DataSet* ds = dataSet_.data();
    giveBack(ds ? &ds->AfterScroll : nullptr, afterScroll_);
    giveBack(ds ? &ds->AfterPost : nullptr, afterPost_);
}

void TKNotas::recheck(db::DataSet& ds) {
    // Without a field the notes belong to the whole form: the data set is not looked at.
    if (rtl::trim(campo_).isEmpty()) return;
    const db::Field& f = ds.fieldByName(campo_);
    if (f.isNull()) return;  // the glyph stays as it was
    const QString contenido = textoCampo(f);
    setGlyphFor(existen(campo_, contenido, contenido));
}

QString TKNotas::textoCampo(const db::Field& f) {
    const rtl::Variant v = f.value();
    if (v.isEmptyOrNull()) return {};
    switch (f.dataType()) {
        case db::FieldType::SmallInt:
        case db::FieldType::Integer: return QString::number(v.toInt());
        case db::FieldType::Float: return rtl::floatToStr(v.toDouble());
        case db::FieldType::DateTime: return rtl::dateTimeToStr(v.toDateTime());
        case db::FieldType::String:
        case db::FieldType::FixedChar: return v.toString();
        default: return {};
    }
}

QObject* TKNotas::dataSetObject() const { return dataSet_.data(); }

// An object of another class casts to null, which unbinds the button.
void TKNotas::setDataSetObject(QObject* o) { setDataSet(qobject_cast<db::DataSet*>(o)); }

QObject* TKNotas::servidorObject() const { return servidor_.data(); }

void TKNotas::setServidorObject(QObject* o) { setServidor(qobject_cast<data::SDCOMConnection*>(o)); }

void TKNotas::setGlyphFor(bool exist) {
    glyphName_ = exist ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS");
    setNumGlyphs(1);
    setGlyph(vcl::glyph(glyphName_));
    update();
}

// Counts the user's own notes plus general ones ('G') of whichever user. The general branch
// compares CAM_NOTA with the bare parameter, so callers must pass the field name in upper case.
QString TKNotas::existenceSql(const QString& fieldName) {
    QStringList l{QStringLiteral("SELECT COUNT(FOR_NOTA) AS EXISTE"), QStringLiteral("FROM GN_NOTAS"),
                  QStringLiteral("WHERE (UPPER(FOR_NOTA) LIKE :P_FOR_NOTA"),
                  QStringLiteral("AND  UPPER(USU_NOTA) LIKE :P_USU_NOTA")};
    if (!rtl::trim(fieldName).isEmpty())
        l << QStringLiteral("AND UPPER(CAM_NOTA) LIKE UPPER(:P_CAM_NOTA)") << QStringLiteral("AND UPPER(CON_CAMP) LIKE :P_CON_CAMP)")
          << QStringLiteral("OR (TIP_ALER LIKE 'G'") << QStringLiteral("AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA")
          << QStringLiteral("AND UPPER(CAM_NOTA) LIKE :P_CAM_NOTA") << QStringLiteral("AND UPPER(CON_CAMP) LIKE :P_CON_CAMP)");
    else
        l << QStringLiteral("AND CAM_NOTA IS NULL)") << QStringLiteral("OR (TIP_ALER LIKE 'G'")
          << QStringLiteral("AND UPPER(FOR_NOTA) LIKE :P_FOR_NOTA") << QStringLiteral("AND CAM_NOTA IS NULL)");
    return l.join(QStringLiteral("\r\n"));
}

int TKNotas::countNotes(data::SDCOMConnection& server, const QString& user, const QString& form,
                        const QString& fieldName, const QString& content) {
    data::SClientDataSet q;
    q.setObjectName(QStringLiteral("QryExiste"));
    q.setRemoteServer(&server);
    q.setProviderName(QStringLiteral("DtsPExiste"));
    q.setCommandText(existenceSql(fieldName));
    q.params().paramByName(QStringLiteral("P_FOR_NOTA")).setAsString(form.toUpper());
    q.params().paramByName(QStringLiteral("P_USU_NOTA")).setAsString(user.toUpper());
    // The same blank test as in existenceSql(): for a field name of "  " the statement has no
    // P_CAM_NOTA or P_CON_CAMP to fill.
    if (!rtl::trim(fieldName).isEmpty()) {
        q.params().paramByName(QStringLiteral("P_CAM_NOTA")).setAsString(fieldName.toUpper());
        q.params().paramByName(QStringLiteral("P_CON_CAMP")).setAsString(content.toUpper());
    }
    q.open();
    // COUNT yields one row even when nothing matches, so no check for an empty result is needed.
    const int n = q.fieldByName(QStringLiteral("EXISTE")).asInteger();
    q.close();
    return n;
}

// The connection is tested first, so without one a registered checker isn't asked either. The
// alias only matters to the checker; the count ignores it.
bool TKNotas::existen(const QString& fieldName, const QString& content, const QString& alias) {
    if (!servidor_) return false;  // no connection yet: nothing to count
    if (checker()) return checker()(*this, fieldName, content, alias);
    return countNotes(*servidor_, usuario_, forma_, fieldName, content) > 0;
}

bool TKNotas::ExistenNotas() { return existen(QString(), QString(), QString()); }

void TKNotas::clickAction() {
    if (!rtl::trim(campo_).isEmpty() && !dataSet_)
        throw rtl::Exception(QStringLiteral("La propiedad DataSet no ha sido asiganda."));
    if (opener()) {
        // The glyph isn't touched on this path; refreshing it is left to the opener.
        opener()(*this);
        return;
    }
    setGlyphFor(ExistenNotas());
}

}  // namespace notes
