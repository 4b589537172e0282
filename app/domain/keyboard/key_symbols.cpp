#include "domain/keyboard/key_symbols.h"

#include <array>
#include <utility>

namespace vessa {

std::optional<std::uint32_t> keysymForKey(std::string_view name) {
  // From X11's keysymdef.h.
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 13> kKeysyms{{
      {"backspace", 0xFF08},
      {"tab", 0xFF09},
      {"enter", 0xFF0D},
      {"esc", 0xFF1B},
      {"home", 0xFF50},
      {"left", 0xFF51},
      {"up", 0xFF52},
      {"right", 0xFF53},
      {"down", 0xFF54},
      {"pageup", 0xFF55},
      {"pagedown", 0xFF56},
      {"end", 0xFF57},
      {"space", 0x20},
  }};
  for (const auto& [key, keysym] : kKeysyms) {
    if (key == name) return keysym;
  }
  return std::nullopt;
}

}  // namespace vessa
