#include "domain/chat/claude/claude_narration.h"

#include <array>
#include <cstdint>

#include <simdjson.h>

namespace vessa {
namespace {

class ProtoReader {
 public:
  explicit ProtoReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  bool atEnd() const { return position_ >= bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - position_; }

  std::optional<std::uint64_t> readVarint() {
    std::uint64_t value = 0;
    for (int index = 0; index < 10; ++index) {
      if (atEnd()) return std::nullopt;
      const unsigned char byte = bytes_[position_++];
      if (index == 9 && byte > 1) return std::nullopt;
      value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
      if (byte < 0x80) return value;
    }
    return std::nullopt;
  }

  std::optional<std::span<const unsigned char>> take(std::size_t count) {
    if (count > remaining()) return std::nullopt;
    const auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
  }

  std::span<const unsigned char> rest() const { return bytes_.subspan(position_); }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t position_ = 0;
};

constexpr std::int8_t kNotBase64 = -1;
constexpr std::int8_t kPadding = -2;

// Both alphabets at once; '=' is dropped wherever it stands.
constexpr std::array<std::int8_t, 256> kSignatureDigits = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotBase64);
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < kDigits.size(); ++i) table[static_cast<unsigned char>(kDigits[i])] = static_cast<std::int8_t>(i);
  table['+'] = table['-'] = 62;
  table['/'] = table['_'] = 63;
  table['='] = kPadding;
  return table;
}();

// Standard or URL-safe base64 with padding anywhere or nowhere, decoded as
// strictly as the standard decoder does once the padding is put right: a
// lone last digit or stray low bits refuse the text. In one pass, since
// signatures run to kilobytes on every thinking item.
bool decodeSignature(std::string_view text, std::string& out) {
  out.resize(text.size() / 4 * 3 + 3);
  char* cursor = out.data();
  const auto digit = [&text](std::size_t at) { return kSignatureDigits[static_cast<unsigned char>(text[at])]; };
  std::uint32_t group = 0;
  int digits = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Whole groups of four digits go at once; padding and the tail one by one.
    if (digits == 0 && text.size() - at >= 4) {
      const std::int8_t a = digit(at), b = digit(at + 1), c = digit(at + 2), d = digit(at + 3);
      if ((a | b | c | d) >= 0) {
        const std::uint32_t whole = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                                    static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
        *cursor++ = static_cast<char>(whole >> 16);
        *cursor++ = static_cast<char>(whole >> 8 & 0xFF);
        *cursor++ = static_cast<char>(whole & 0xFF);
        at += 4;
        continue;
      }
    }
    const std::int8_t value = digit(at++);
    if (value == kPadding) continue;
    if (value == kNotBase64) return false;
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++digits == 4) {
      *cursor++ = static_cast<char>(group >> 16);
      *cursor++ = static_cast<char>(group >> 8 & 0xFF);
      *cursor++ = static_cast<char>(group & 0xFF);
      group = 0;
      digits = 0;
    }
  }
  if (digits == 1) return false;
  if (digits == 2) {
    if ((group & 0xF) != 0) return false;
    *cursor++ = static_cast<char>(group >> 4);
  } else if (digits == 3) {
    if ((group & 0x3) != 0) return false;
    *cursor++ = static_cast<char>(group >> 10);
    *cursor++ = static_cast<char>(group >> 2 & 0xFF);
  }
  out.resize(static_cast<std::size_t>(cursor - out.data()));
  return true;
}

std::span<const unsigned char> asBytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

std::optional<std::span<const unsigned char>> lengthDelimitedField(std::span<const unsigned char> bytes, int field,
                                                                    bool allowTruncatedValue) {
  ProtoReader reader(bytes);
  while (!reader.atEnd()) {
    const auto key = reader.readVarint();
    if (!key || *key == 0) return std::nullopt;
    switch (*key % 8) {
      case 0:
        if (!reader.readVarint()) return std::nullopt;
        break;
      case 1:
        if (!reader.take(8)) return std::nullopt;
        break;
      case 5:
        if (!reader.take(4)) return std::nullopt;
        break;
      case 2: {
        const auto length = reader.readVarint();
        // A length past what an int64 holds counts as negative.
        if (!length || *length > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        const bool wanted = (*key >> 3) == static_cast<std::uint64_t>(field);
        if (*length <= reader.remaining()) {
          const auto value = reader.take(static_cast<std::size_t>(*length));
          if (wanted) return value;
          break;
        }
        if (wanted && allowTruncatedValue && reader.remaining() >= 1) return reader.rest();
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> claudeSignatureTag(std::string_view signature) {
  std::string decoded;
  if (!decodeSignature(signature, decoded)) return std::nullopt;
  const auto outer = lengthDelimitedField(asBytes(decoded), 2, true);
  if (!outer) return std::nullopt;
  const auto inner = lengthDelimitedField(*outer, 1);
  if (!inner) return std::nullopt;
  const auto tag = lengthDelimitedField(*inner, 8);
  if (!tag) return std::nullopt;
  const std::string text(reinterpret_cast<const char*>(tag->data()), tag->size());
  if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  return text;
}

}  // namespace vessa
