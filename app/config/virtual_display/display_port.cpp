/*
 * Turns a text setting into a port number, falling back to the default instead of failing.
 */
#include "config/virtual_display/display_port.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/log.h"

namespace vessa {

int displayPortFromSetting(const char* value) {
  if (value == nullptr) return kDefaultDisplayPort;
  const char* end = value + std::strlen(value);
  int port = 0;
  const auto [stop, error] = std::from_chars(value, end, port);
  // Comparing stop with end refuses trailing text: "8080x" parses as 8080 but stops at the x. An
  // empty or overflowing value sets error.
  if (error == std::errc() && stop == end && port >= 1 && port <= 65535) return port;
  logLine("VESSA_DISPLAY_PORT \"" + std::string(value) + "\" is not a port from 1 to 65535; " +
          std::to_string(kDefaultDisplayPort) + " is used");
  return kDefaultDisplayPort;
}

int displayPort() {
  static const int port = displayPortFromSetting(std::getenv("VESSA_DISPLAY_PORT"));
  return port;
}

}  // namespace vessa
