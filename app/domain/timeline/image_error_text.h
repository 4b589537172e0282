#pragma once

#include <string>
#include <string_view>

namespace vessa {

// An image load error as the user reads it: without the catalogue's
// "Bad state: " prefix that some errors carry.
std::string imageErrorText(std::string_view errorText, std::string_view badStatePrefix);

}  // namespace vessa
