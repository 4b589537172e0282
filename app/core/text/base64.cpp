#include "core/text/base64.h"

#include <array>
#include <cstdint>

namespace vessa {
namespace {

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> decodeTable(std::string_view alphabet) {
  std::array<std::int8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kStandardTable = decodeTable(kStandardAlphabet);
constexpr auto kUrlTable = decodeTable(kUrlAlphabet);

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  const std::size_t wholeGroups = bytes.size() / 3;
  std::string out(wholeGroups * 4, '\0');
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  char* cursor = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    *cursor++ = alphabet[group >> 18];
    *cursor++ = alphabet[group >> 12 & 0x3F];
    *cursor++ = alphabet[group >> 6 & 0x3F];
    *cursor++ = alphabet[group & 0x3F];
  }
  const std::size_t left = bytes.size() - i;
  if (left == 0) return out;
  std::uint32_t group = data[i] << 16;
  if (left == 2) group |= data[i + 1] << 8;
  out += alphabet[group >> 18];
  out += alphabet[group >> 12 & 0x3F];
  if (left == 2) out += alphabet[group >> 6 & 0x3F];
  if (pad) out.append(3 - left, '=');
  return out;
}

// `text` without padding; its length must not be 1 modulo 4.
std::optional<std::string> decode(std::string_view text,
                                  const std::array<std::int8_t, 256>& table) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  out.reserve(text.size() / 4 * 3 + 2);
  const auto value = [&](std::size_t i) {
    return table[static_cast<unsigned char>(text[i])];
  };
  char* cursor = out.data();
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const int a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
    if ((a | b | c | d) < 0) return std::nullopt;
    const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    *cursor++ = static_cast<char>(group >> 16);
    *cursor++ = static_cast<char>(group >> 8 & 0xFF);
    *cursor++ = static_cast<char>(group & 0xFF);
  }
  const std::size_t left = text.size() - i;
  if (left == 0) return out;
  const int a = value(i), b = value(i + 1), c = left == 3 ? value(i + 2) : 0;
  if ((a | b | c) < 0) return std::nullopt;
  const std::uint32_t group = a << 18 | b << 12 | c << 6;
  // Bits below the last whole byte must be zero, or two texts would
  // decode to the same bytes.
  if ((left == 2 ? group & 0xFFFF : group & 0xFF) != 0) return std::nullopt;
  out += static_cast<char>(group >> 16);
  if (left == 3) out += static_cast<char>(group >> 8 & 0xFF);
  return out;
}

// Removes correct padding: only on a length that is a multiple of 4, and
// exactly as much as the length of the last group needs.
std::optional<std::string_view> stripPadding(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  return text.substr(0, text.size() - padding);
}

}  // namespace

std::string base64Encode(std::string_view bytes) { return encode(bytes, kStandardAlphabet, true); }

std::optional<std::string> base64Decode(std::string_view text) {
  const auto unpadded = stripPadding(text);
  if (!unpadded) return std::nullopt;
  return decode(*unpadded, kStandardTable);
}

std::string base64UrlEncode(std::string_view bytes, bool pad) {
  return encode(bytes, kUrlAlphabet, pad);
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  if (!text.empty() && text.back() == '=') {
    const auto unpadded = stripPadding(text);
    if (!unpadded) return std::nullopt;
    return decode(*unpadded, kUrlTable);
  }
  return decode(text, kUrlTable);
}

std::optional<std::string> base64UrlDecodeUnpadded(std::string_view text) { return decode(text, kUrlTable); }

}  // namespace vessa
