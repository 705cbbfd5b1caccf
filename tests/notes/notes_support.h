#pragma once
// What the notes tests share: one Qt application, a seeded server with
// several users, and driving the modal notes form.
#include "notes/frmnotas.h"
#include "suite_server.h"
#include "platform/vcl/modal.h"

#include <functional>
#include <memory>

namespace notestest {

inline const QString kForma = QStringLiteral("FRMDULVAR");

// ANA (mailbox ana@orvane.test / "clave-ana"), BETO (beto@orvane.test),
// CARLA (no mailbox), all type C with company 1.
void seedUsers(zortest::ServerProcess& s);

// A note row; `campo`/`contenido` null when empty.
void addNote(zortest::ServerProcess& s, const QString& forma, int numero, const QString& usuario, const QString& tipo,
             const QString& campo = {}, const QString& contenido = {}, const QString& tema = QStringLiteral("Tema"));

class NotesTest : public dataint::ServerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The engine of the case's server.
    virtual zortest::DbBackend backend() const { return zortest::DbBackend::Sqlite; }
    // Opens the list of `usuario` through PGenerarNotas and runs `work` on the
    // shown form; the form closes afterwards.
    void conLista(notes::TFrmNotas& f, const QString& usuario, const QString& campo, const QString& contenido,
                  const std::function<void(notes::TFrmNotas&)>& work);
    std::string q(const std::string& sql) { return srv_->queryValue(sql); }
    std::unique_ptr<vcl::ModalScope> scope_;
};

}  // namespace notestest
