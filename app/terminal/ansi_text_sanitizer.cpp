/*
 * Runs decoded text through a small state machine, one character at a time, and copies characters
 * only in the text state. Both the decoder and the state outlive a call, so a sequence cut off at
 * the end of one chunk goes on in the next.
 */
#include "terminal/ansi_text_sanitizer.h"

namespace vessa {
namespace {

// The decoder's output is valid UTF-8, so the lead byte gives the length.
std::size_t characterLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::string AnsiTextSanitizer::feed(std::string_view bytes) {
  const std::string decoded = decoder_.decode(bytes);
  const std::string_view all(decoded);
  std::string text;
  text.reserve(decoded.size());
  for (std::size_t i = 0; i < all.size();) {
    const std::size_t length = characterLength(static_cast<unsigned char>(all[i]));
    // Only ASCII characters steer the states; any other is "any other".
    const char c = length == 1 ? all[i] : '\0';
    switch (state_) {
      case AnsiState::text:
        if (c == '\x1b') {
          state_ = AnsiState::escape;
        } else {
          text.append(all.substr(i, length));
        }
        break;
      case AnsiState::escape:
        // For "\x1b[31mhi", '[' enters csi, the digits stay there, 'm' ends it and "hi" is kept.
        // Any character other than '[' or ']' is swallowed as the second half of a two-character
        // escape.
        state_ = c == '[' ? AnsiState::csi : c == ']' ? AnsiState::osc : AnsiState::text;
        break;
      case AnsiState::csi:
        if (c >= 0x40 && c <= 0x7E) state_ = AnsiState::text;
        break;
      case AnsiState::osc:
        if (c == '\x07') state_ = AnsiState::text;
        if (c == '\x1b') state_ = AnsiState::oscEscape;
        break;
      case AnsiState::oscEscape:
        state_ = c == '\\' ? AnsiState::text : AnsiState::osc;
        break;
    }
    i += length;
  }
  return text;
}

}  // namespace vessa
