/*
 * Decodes call arguments from a flat byte buffer and builds reply messages the same way. Each read
 * goes through take(), which checks the bounds and moves the position, so a short buffer ends as
 * MalformedArguments. The buffer carries no type tags, so the caller must read in the operation's
 * wire order and finish with expectEnd(). Byte lists stay views into the buffer, while texts are
 * copied.
 */
#include "native_codec.h"

#include <cstring>
#include <limits>

namespace vessa::transport {

// Rebuilds each code point and compares it with the least value its length may carry: C0 80
// decodes to 0, below 0x80, and is refused. Empty text passes.
bool isStrictUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    std::size_t extra = 0;
    uint32_t code = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07u, least = 0x10000;
    } else {
      // A stray continuation byte (80 to BF) or a lead of F8 and above lands here.
      return false;
    }
    // The lead byte counts too, so extra 2 with two bytes left is already too short.
    if (extra >= text.size() - i) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values past the last code point.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += extra + 1;
  }
  return true;
}

// Compares with what is left instead of adding to position_, which a huge count could wrap. A
// throw leaves the position unmoved.
const uint8_t* ArgumentReader::take(std::size_t count) {
  if (count > remaining()) {
    throw MalformedArguments("the arguments end early: " + std::to_string(count) + " bytes needed at offset " +
                             std::to_string(position_) + ", " + std::to_string(remaining()) + " left");
  }
  const uint8_t* at = data_ + position_;
  position_ += count;
  return at;
}

uint8_t ArgumentReader::u8() { return *take(1); }

uint16_t ArgumentReader::u16() {
  uint16_t value;
  // The wire has no padding, so the value may be unaligned; memcpy can read it where a pointer
  // cast could not.
  std::memcpy(&value, take(sizeof value), sizeof value);
  return value;
}

uint32_t ArgumentReader::u32() {
  uint32_t value;
  std::memcpy(&value, take(sizeof value), sizeof value);
  return value;
}

uint64_t ArgumentReader::u64() {
  uint64_t value;
  std::memcpy(&value, take(sizeof value), sizeof value);
  return value;
}

std::span<const uint8_t> ArgumentReader::bytes() {
  const uint32_t length = u32();
  const uint8_t* at = take(length);
  return {at, length};
}

std::string ArgumentReader::text() {
  const std::span<const uint8_t> raw = bytes();
  std::string value(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (!isStrictUtf8(value)) throw MalformedArguments("an argument text is not UTF-8");
  return value;
}

std::vector<std::span<const uint8_t>> ArgumentReader::byteLists() {
  const uint32_t count = u32();
  // Each element needs at least its 4-byte length.
  if (count > remaining() / 4) {
    throw MalformedArguments("a list of " + std::to_string(count) + " byte lists cannot fit in the " +
                             std::to_string(remaining()) + " bytes left");
  }
  std::vector<std::span<const uint8_t>> lists;
  lists.reserve(count);
  for (uint32_t i = 0; i < count; ++i) lists.push_back(bytes());
  return lists;
}

std::vector<uint16_t> ArgumentReader::u16List() {
  const uint32_t count = u32();
  if (count > remaining() / 2) {
    throw MalformedArguments("a list of " + std::to_string(count) + " 16-bit numbers cannot fit in the " +
                             std::to_string(remaining()) + " bytes left");
  }
  std::vector<uint16_t> values;
  values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) values.push_back(u16());
  return values;
}

int64_t ArgumentReader::sinkPort() {
  const std::string digits = text();
  // Eighteen digits always fit in int64_t, so stoll cannot overflow; the digit test also bars the
  // signs and spaces stoll would accept.
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
    throw MalformedArguments("a stream sink is not a port number: \"" + digits + "\"");
  }
  return std::stoll(digits);
}

void ArgumentReader::expectEnd() const {
  if (remaining() != 0) {
    throw MalformedArguments(std::to_string(remaining()) + " bytes are left after the last argument");
  }
}

ReplyWriter& ReplyWriter::append(const void* data, std::size_t size) {
  const auto* from = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), from, from + size);
  return *this;
}

ReplyWriter& ReplyWriter::bytes(std::span<const uint8_t> value) {
  // Checked before the prefix is written: the cast below would otherwise cut the length short.
  if (value.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("a reply list exceeds 4 GiB");
  u32(static_cast<uint32_t>(value.size()));
  return append(value.data(), value.size());
}

ReplyWriter& ReplyWriter::text(std::string_view value) {
  return bytes({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

}  // namespace vessa::transport
