#include "domain/chat/claude/claude_narration.h"

#include <array>
#include <cstdint>
#include <memory>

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

// The most bytes `digits` base64 digits decode to.
std::size_t decodedCapacity(std::size_t digits) { return digits / 4 * 3 + 3; }

// Standard or URL-safe base64 with padding anywhere or nowhere, decoded as
// strictly as the standard decoder does once the padding is put right: a
// lone last digit or stray low bits refuse the text. In one pass into `out`
// (decodedCapacity bytes), since signatures run to kilobytes on every
// thinking item; the decoded length, or none.
std::optional<std::size_t> decodeSignature(std::string_view text, unsigned char* out) {
  const std::int8_t* const table = kSignatureDigits.data();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = in + text.size();
  unsigned char* cursor = out;
  std::uint32_t group = 0;
  int digits = 0;
  while (in < end) {
    // Whole groups of four digits go at once; padding and the tail one by one.
    if (digits == 0) {
      while (end - in >= 4) {
        const std::int8_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        if ((a | b | c | d) < 0) break;
        const std::uint32_t whole = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                                    static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
        cursor[0] = static_cast<unsigned char>(whole >> 16);
        cursor[1] = static_cast<unsigned char>(whole >> 8 & 0xFF);
        cursor[2] = static_cast<unsigned char>(whole & 0xFF);
        cursor += 3;
        in += 4;
      }
      if (in == end) break;
    }
    const std::int8_t value = table[*in++];
    if (value == kPadding) continue;
    if (value == kNotBase64) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++digits == 4) {
      *cursor++ = static_cast<unsigned char>(group >> 16);
      *cursor++ = static_cast<unsigned char>(group >> 8 & 0xFF);
      *cursor++ = static_cast<unsigned char>(group & 0xFF);
      group = 0;
      digits = 0;
    }
  }
  if (digits == 1) return std::nullopt;
  if (digits == 2) {
    if ((group & 0xF) != 0) return std::nullopt;
    *cursor++ = static_cast<unsigned char>(group >> 4);
  } else if (digits == 3) {
    if ((group & 0x3) != 0) return std::nullopt;
    *cursor++ = static_cast<unsigned char>(group >> 10);
    *cursor++ = static_cast<unsigned char>(group >> 2 & 0xFF);
  }
  return static_cast<std::size_t>(cursor - out);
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
  // Not zeroed first: every byte read back was written by the decoder.
  const auto decoded = std::make_unique_for_overwrite<unsigned char[]>(decodedCapacity(signature.size()));
  const auto length = decodeSignature(signature, decoded.get());
  if (!length) return std::nullopt;
  const auto outer = lengthDelimitedField(std::span<const unsigned char>(decoded.get(), *length), 2, true);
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
