#include "core/text/utf8.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

#include "core/text/ascii_text.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the sequence a lead byte opens and the range its second byte must
// fall in (narrower after E0, ED, F0, F4 to rule out overlong forms,
// surrogates and values past U+10FFFF); 0 for a byte that opens nothing.
struct Lead {
  int length;
  std::uint8_t low;
  std::uint8_t high;
};

Lead leadOf(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Appends the decoded text of `bytes` to `out`; returns how many bytes were
// used. Unless `final`, an incomplete sequence at the end is left unused.
std::size_t decodeInto(std::string_view bytes, bool final, std::string& out) {
  std::size_t at = 0;
  out.reserve(out.size() + bytes.size());
  while (at < bytes.size()) {
    auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte < 0x80) {
      // A run of ASCII goes in at once: most text is mostly ASCII.
      std::size_t end = at + 1;
      std::uint64_t word = 0;
      while (end + sizeof word <= bytes.size() &&
             (std::memcpy(&word, bytes.data() + end, sizeof word), (word & 0x8080808080808080ULL) == 0)) {
        end += sizeof word;
      }
      while (end < bytes.size() && static_cast<std::uint8_t>(bytes[end]) < 0x80) ++end;
      out.append(bytes.substr(at, end - at));
      at = end;
      continue;
    }
    Lead lead = leadOf(byte);
    if (lead.length == 0) {
      out += replacement;
      ++at;
      continue;
    }
    int valid = 1;
    while (valid < lead.length && at + valid < bytes.size()) {
      auto next = static_cast<std::uint8_t>(bytes[at + valid]);
      auto low = valid == 1 ? lead.low : std::uint8_t{0x80};
      auto high = valid == 1 ? lead.high : std::uint8_t{0xBF};
      if (next < low || next > high) break;
      ++valid;
    }
    if (valid == lead.length) {
      out.append(bytes.substr(at, valid));
    } else if (at + valid == bytes.size() && !final) {
      return at;
    } else {
      out += replacement;
    }
    at += valid;
  }
  return at;
}

}  // namespace

std::string decodeUtf8Lenient(std::string_view bytes) {
  std::string out;
  decodeInto(bytes, true, out);
  return out;
}

std::string Utf8StreamDecoder::decode(std::string_view chunk) {
  std::string out;
  if (pending_.empty()) {
    pending_.assign(chunk.substr(decodeInto(chunk, false, out)));
    return out;
  }
  std::string joined = std::move(pending_);
  joined.append(chunk);
  pending_.assign(std::string_view(joined).substr(decodeInto(joined, false, out)));
  return out;
}

std::string Utf8StreamDecoder::finish() {
  std::string out;
  decodeInto(pending_, true, out);
  pending_.clear();
  return out;
}

std::string lowerCaseText(std::string_view text) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return lowerCaseAscii(text);
  const GlibString lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
  return std::string(lowered.get());
}

std::string upperCaseText(std::string_view text) {
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
    std::string upper(text);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
  }
  const GlibString raised(g_utf8_strup(text.data(), static_cast<gssize>(text.size())));
  return std::string(raised.get());
}

std::size_t utf8CodePointCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace vessa
