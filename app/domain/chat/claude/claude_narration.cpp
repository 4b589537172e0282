#include "domain/chat/claude/claude_narration.h"

#include <cstdint>

#include <simdjson.h>

#include "core/base64.h"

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

std::string normalisedBase64(std::string_view text) {
  std::string normal;
  normal.reserve(text.size() + 3);
  for (const char c : text) {
    if (c == '=') continue;
    normal.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  while (normal.size() % 4 != 0) normal.push_back('=');
  return normal;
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
  const auto decoded = base64Decode(normalisedBase64(signature));
  if (!decoded) return std::nullopt;
  const auto outer = lengthDelimitedField(asBytes(*decoded), 2, true);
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
