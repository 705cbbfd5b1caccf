#pragma once
// The progress window's controls as its form file declares them: the members
// of Ui::FrmInfoP50_1 that uic generates from frminfop50_1.ui. Code outside
// the window (its tests) reaches a control through TFrmInfoP50_1::ui(), so a
// control renamed in the form is a compile error there too. (Included under
// this name so that the includer's own automatic uic run leaves it alone.)
#include "ui_frminfop50_1.h"
