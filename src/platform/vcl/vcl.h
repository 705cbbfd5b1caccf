#pragma once
// The whole component layer.
#include "platform/vcl/application.h"
#include "platform/vcl/colors.h"
#include "platform/vcl/component.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/glyphs.h"
#include "platform/vcl/guard.h"
#include "platform/vcl/hooks.h"
#include "platform/vcl/modal.h"
