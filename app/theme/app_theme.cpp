#include "theme/app_theme.h"

namespace vessa {

std::optional<Argb> parseSeedColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  Argb rgb = 0;
  for (char c : text.substr(1)) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    rgb = rgb << 4 | static_cast<Argb>(digit);
  }
  return 0xFF000000u | rgb;
}

AppTheme AppTheme::light(Argb seed) {
  return AppTheme{{Brightness::light, seed, 0xFFFFFFFF, 0xFFFDFCFF, 0xFF1A1C1E}};
}

AppTheme AppTheme::dark(Argb seed) {
  return AppTheme{{Brightness::dark, seed, 0xFF000000, 0xFF1A1C1E, 0xFFE2E2E6}};
}

}  // namespace vessa
