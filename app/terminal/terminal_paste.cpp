/*
 * Copies pasted text byte by byte, leaving out the control characters that introduce terminal
 * sequences.
 */
#include "terminal/terminal_paste.h"

namespace vessa {

std::string pasteSafeText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0x1B) continue;
    // C1 controls in UTF-8: C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // Other characters led by C2 stay whole: for C2 A0 both bytes are copied, one per round.
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    safe.push_back(text[i]);
  }
  return safe;
}

}  // namespace vessa
