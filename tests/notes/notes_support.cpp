/*
 * Sets up what the notes tests run on. A global environment keeps a Qt application alive for the
 * whole test run, and the fixture starts a seeded server, points the registry and the connection
 * at it, and logs in. Tests insert note rows by SQL and then act on the notes form from a callback
 * that runs while the form is modal.
 */
#include "notes_support.h"

#include "platform/db/reconcile.h"
#include "platform/vcl/hooks.h"

#include <QApplication>

namespace notestest {

namespace {
// QApplication keeps a reference to argc and uses argv for as long as it lives, so both need
// static storage.
int argc_ = 1;
char arg0_[] = "notes_test";
char* argv_[] = {arg0_, nullptr};

class WidgetsApplication : public ::testing::Environment {
public:
    void SetUp() override {
        // If an application already exists, app_ stays null and TearDown leaves that application
        // alone.
        if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc_, argv_);
        vcl::installHooks();
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
// Registered during static initialization so that SetUp runs before the first test; GoogleTest
// owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const widgetsApplication = ::testing::AddGlobalTestEnvironment(new WidgetsApplication);

// A null QString becomes NULL, while an empty but non-null one becomes ''.
std::string sqlText(const QString& v) {
    if (v.isNull()) return "NULL";
    return "'" + v.toStdString() + "'";
}
}  // namespace

void seedUsers(zortest::ServerProcess& s) {
    dataint::seedSuite(s);
    s.addUser("BETO", "secreta", 'C');
    s.addUser("CARLA", "secreta", 'C');
    // ANA is not added here, so her row has to come from seedSuite, which therefore runs first.
    s.execSql(
        "UPDATE GN_USUAR SET USU_MBOX = 'ana@orvane.test', PAS_MBOX = 'clave-ana', NOM_USUA = 'Ana Pérez' WHERE COD_USUA = 'ANA';"
        "UPDATE GN_USUAR SET USU_MBOX = 'beto@orvane.test' WHERE COD_USUA = 'BETO';");
}

void addNote(zortest::ServerProcess& s, const QString& forma, int numero, const QString& usuario, const QString& tipo,
             const QString& campo, const QString& contenido, const QString& tema) {
    s.execSql(
        "INSERT INTO GN_NOTAS (FOR_NOTA, RMT_NOTA, CAM_NOTA, CON_CAMP, ALE_NOTA, TIP_ALER, TEM_NOTA, USU_NOTA, USU_ALTE) "
        "VALUES (" +
        sqlText(forma) + ", " + std::to_string(numero) + ", " + sqlText(campo.isEmpty() ? QString() : campo) +
        ", " + sqlText(contenido.isEmpty() ? QString() : contenido) + ", 'N', " + sqlText(tipo) + ", " + sqlText(tema) + ", " +
        sqlText(usuario) + ", " + sqlText(usuario) + ");");
}

// The registry file needs the port of the running server, and the login needs both, so the order
// matters.
void NotesTest::SetUp() {
    zortest::ServerOptions o;
    o.seed = seedUsers;
    o.backend = backend();
    srv_ = std::make_unique<zortest::ServerProcess>(o);
    registry_ = std::make_unique<dataint::RegistryFile>(srv_->port(), 1);
    conn_.setObjectName(QStringLiteral("DCOMCnction"));
    conn_.setServerName(dataint::kDirectProgId);
    loginFromMenu(conn_);
    // The server fixture clears the reconcile hook at every tear-down.
    vcl::installHooks();
    scope_ = std::make_unique<vcl::ModalScope>([](const QString& p) { ADD_FAILURE() << p.toStdString(); });
}

void NotesTest::TearDown() {
    // Ends the modal scope before the base class tears down its own part of the fixture.
    scope_.reset();
    dataint::ServerTest::TearDown();
}

void NotesTest::conLista(notes::TFrmNotas& f, const QString& usuario, const QString& campo, const QString& contenido,
                         const std::function<void(notes::TFrmNotas&)>& work) {
    // Registered before the call below, which opens the form; the captured references are valid
    // only until this function returns.
    vcl::ModalHooks::expect(QStringLiteral("FrmNotas"), [&f, &work](QWidget*) { work(f); });
    f.PGenerarNotas(nullptr, &conn_, usuario, kForma, QStringLiteral("Reporte Descuentos Nómina Terceros"), campo,
                    QStringLiteral("Campo"), contenido);
}

}  // namespace notestest
