#pragma once

#include <string>

#include "core/async/task.h"

namespace vessa {

// Hands the address to the desktop's handler for its scheme and completes
// with whether the handler took it (a failure is logged).
Task<bool> openInSystemBrowser(std::string address);

}  // namespace vessa
