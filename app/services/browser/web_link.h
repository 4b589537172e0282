#pragma once

#include <string>

namespace vessa {

// Opens a web address with the desktop's handler for its scheme; returns at
// once, and a failure to open is logged.
void launchWebAddress(const std::string& address);

}  // namespace vessa
