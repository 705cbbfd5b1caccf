#pragma once
// The operating-system services of the suite, in one include.
#include "inifile.h"
#include "launch.h"
#include "library.h"
#include "machine.h"
#include "qtprocess.h"
#include "registry.h"
#include "suitepath.h"
