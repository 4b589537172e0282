#include "domain/host_setup/host_home.h"

#include "core/text/ascii_text.h"

namespace vessa {

std::string hostHomeScript() { return "printf %s \"$HOME\""; }

std::optional<std::string> parseHostHome(std::string_view output) {
  const std::string home(trimAsciiSpace(output));
  if (home.empty() || home.front() != '/' || home.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return home;
}

}  // namespace vessa
