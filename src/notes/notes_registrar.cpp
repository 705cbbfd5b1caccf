// Linked into the plug-in: every notes button of the program opens the notes
// form.
#include "notes/frmnotas.h"

namespace {
struct RegisterNotesForm {
    RegisterNotesForm() { notes::TFrmNotas::registrarEnBoton(); }
};
const RegisterNotesForm registerNotesForm;
}  // namespace
