#include "notes/knotas.h"

#include "data/sclientdataset.h"
#include "data/sdcomconnection.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/glyphs.h"

namespace notes {

namespace {
TKNotas::NotesOpener& opener() {
    static TKNotas::NotesOpener o;
    return o;
}
}  // namespace

void TKNotas::setNotesOpener(NotesOpener o) { opener() = std::move(o); }

TKNotas::TKNotas(QWidget* parent, const QString& name) : vcl::SpeedButton(parent, name) {
    setAutoRaise(true);
    setFixedSize(28, 28);
    setGlyphFor(false);
    // Runs after the owner's OnClick, which the base class connected first.
    vcl::connectGuarded(this, &QToolButton::clicked, this, [this] { clickAction(); });
}

void TKNotas::setDataSet(db::DataSet* ds) {
    if (ds == dataSet_) return;
    // The after-scroll and after-post hooks of a bound field come with the
    // notes subsystem; the form-level button of the report form has none.
    dataSet_ = ds;
}

QObject* TKNotas::dataSetObject() const { return dataSet_.data(); }

void TKNotas::setDataSetObject(QObject* o) { setDataSet(qobject_cast<db::DataSet*>(o)); }

QObject* TKNotas::servidorObject() const { return servidor_.data(); }

void TKNotas::setServidorObject(QObject* o) { setServidor(qobject_cast<data::SDCOMConnection*>(o)); }

void TKNotas::setGlyphFor(bool exist) {
    glyphName_ = exist ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS");
    setNumGlyphs(1);
    setGlyph(vcl::glyph(glyphName_));
    update();
}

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
    if (!rtl::trim(fieldName).isEmpty()) {
        q.params().paramByName(QStringLiteral("P_CAM_NOTA")).setAsString(fieldName.toUpper());
        q.params().paramByName(QStringLiteral("P_CON_CAMP")).setAsString(content.toUpper());
    }
    q.open();
    const int n = q.fieldByName(QStringLiteral("EXISTE")).asInteger();
    q.close();
    return n;
}

bool TKNotas::ExistenNotas() {
    if (!servidor_) return false;
    return countNotes(*servidor_, usuario_, forma_, QString(), QString()) > 0;
}

void TKNotas::clickAction() {
    if (!rtl::trim(campo_).isEmpty() && !dataSet_)
        throw rtl::Exception(QStringLiteral("La propiedad DataSet no ha sido asiganda."));
    if (opener()) {
        opener()(*this);
        return;
    }
    setGlyphFor(ExistenNotas());
}

}  // namespace notes
