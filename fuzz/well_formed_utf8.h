#pragma once
// What the transport fuzz targets check decoded texts against.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vessa::fuzz {

// Well-formed UTF-8 by the byte ranges of the Unicode standard's table of
// well-formed sequences, so it shares no logic with the decoders' checks.
inline bool isWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  const auto byteAt = [&](std::size_t at) { return static_cast<uint8_t>(text[at]); };
  const auto within = [&](std::size_t at, uint8_t low, uint8_t high) {
    return at < text.size() && byteAt(at) >= low && byteAt(at) <= high;
  };
  while (i < text.size()) {
    const uint8_t lead = byteAt(i);
    if (lead <= 0x7F) {
      i += 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (!within(i + 1, 0x80, 0xBF)) return false;
      i += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
      const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
      if (!within(i + 1, low, high) || !within(i + 2, 0x80, 0xBF)) return false;
      i += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      const uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
      const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
      if (!within(i + 1, low, high) || !within(i + 2, 0x80, 0xBF) || !within(i + 3, 0x80, 0xBF)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace vessa::fuzz
