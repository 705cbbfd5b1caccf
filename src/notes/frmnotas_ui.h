#pragma once
// The notes form's controls as its form file declares them: the members of
// Ui::FrmNotas that uic generates from frmnotas.ui. Code outside the form (its
// tests) reaches a control through TFrmNotas::ui(), so a control renamed in the
// form is a compile error there too. (Included under this name so that the
// includer's own automatic uic run leaves it alone.)
#include "ui_frmnotas.h"
