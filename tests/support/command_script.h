#pragma once

#include <string>
#include <string_view>

#include "core/text/base64.h"

namespace vessa::test {

// The script a command of shCommand form runs: it travels base64-encoded
// after the command's last blank.
inline std::string scriptOf(const std::string& command) {
  const auto space = command.rfind(' ');
  auto decoded = base64Decode(space == std::string::npos ? std::string_view(command)
                                                         : std::string_view(command).substr(space + 1));
  return decoded.value_or(command);
}

}  // namespace vessa::test
