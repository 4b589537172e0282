#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/text/utf8.h"

namespace vessa {

// Turns the raw bytes of a terminal program into the plain text it printed,
// for code that parses program output rather than showing it: control
// sequences (CSI, and OSC ended by BEL or ST) and two-character escapes are
// removed whole, even when split across feeds; malformed UTF-8 becomes
// U+FFFD. Holds at most an unfinished UTF-8 character between feeds. One per
// stream.
class AnsiTextSanitizer {
 public:
  std::string feed(std::string_view bytes);
  std::string feed(std::span<const std::uint8_t> bytes) {
    return feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  enum class AnsiState { text, escape, csi, osc, oscEscape };

  Utf8StreamDecoder decoder_;
  AnsiState state_ = AnsiState::text;
};

}  // namespace vessa
