#pragma once
// The about box's controls as its form file declares them: the members of
// Ui::FrmGnAcerc that uic generates from frmgnacerc.ui. Code outside the box
// (its tests) reaches a control through TFrmGnAcerc::ui(), so a control
// renamed in the form is a compile error there too. (Included under this name
// so that the includer's own automatic uic run leaves it alone.)
#include "ui_frmgnacerc.h"
