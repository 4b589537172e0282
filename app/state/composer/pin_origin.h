#pragma once

// `PinOrigin`, the dock instance a pinned-path chip opens, is defined with
// the dock's other origins: the file dock sits below the composer.
#include "state/files/file_dock_origin.h"
