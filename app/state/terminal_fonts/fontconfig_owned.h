#pragma once

// Owners of fontconfig values.

#include <fontconfig/fontconfig.h>

#include <memory>

#include "core/memory/c_handle.h"

namespace vessa {

// One reference to a configuration (take one with FcConfigReference first).
using FcConfigPtr = std::unique_ptr<FcConfig, ReleaseWith<FcConfigDestroy>>;

}  // namespace vessa
