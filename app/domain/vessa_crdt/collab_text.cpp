#include "domain/vessa_crdt/collab_text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <regex>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

std::optional<std::uint32_t> hexValue(std::string_view digits) {
  std::uint32_t value = 0;
  for (const char c : digits) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::uint32_t opaque(long red, long green, long blue) {
  return 0xFF000000u | static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 |
         static_cast<std::uint32_t>(blue);
}

long channel(double value) { return std::clamp(std::lround(value), 0L, 255L); }

}  // namespace

std::string markdownCollabDocId(std::string_view hostKey, std::string_view path) {
  std::string input(hostKey);
  input += '|';
  input += path;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "md3-";
  for (unsigned int i = 0; i < length; ++i) {
    id += kHex[digest[i] >> 4];
    id += kHex[digest[i] & 0x0f];
  }
  return id;
}

std::optional<RemoteTextEdit> markdownCollabTextDiff(std::u16string_view before, std::u16string_view after) {
  if (before == after) return std::nullopt;
  const std::size_t n = before.size();
  const std::size_t m = after.size();
  std::size_t prefix = 0;
  while (prefix < std::min(n, m) && before[prefix] == after[prefix]) ++prefix;
  while (splitsSurrogatePair(before, prefix) || splitsSurrogatePair(after, prefix)) --prefix;
  std::size_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && before[n - 1 - suffix] == after[m - 1 - suffix]) ++suffix;
  while (suffix > 0 && (splitsSurrogatePair(before, n - suffix) || splitsSurrogatePair(after, m - suffix))) --suffix;
  return RemoteTextEdit{prefix, n - prefix - suffix, std::u16string(after.substr(prefix, m - prefix - suffix))};
}

std::optional<std::uint32_t> parseCssColor(std::string_view text) {
  std::string color;
  for (const char c : text) color += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto first = color.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return std::nullopt;
  color = color.substr(first, color.find_last_not_of(" \t\n\r\f\v") + 1 - first);
  if (color.starts_with('#')) {
    const std::string_view digits = std::string_view(color).substr(1);
    if (digits.size() == 3) {
      std::array<std::uint32_t, 3> parts{};
      for (std::size_t i = 0; i < 3; ++i) {
        const auto part = hexValue(std::string(2, digits[i]));
        if (!part) return std::nullopt;
        parts[i] = *part;
      }
      return opaque(parts[0], parts[1], parts[2]);
    }
    if (digits.size() != 6) return std::nullopt;
    const auto value = hexValue(digits);
    if (!value) return std::nullopt;
    return 0xFF000000u | *value;
  }
  static const std::regex number(R"(-?\d+(?:\.\d+)?)");
  std::vector<double> numbers;
  for (auto match = std::sregex_iterator(color.begin(), color.end(), number); match != std::sregex_iterator();
       ++match) {
    numbers.push_back(parseAsciiDouble(match->str()).value_or(0));
  }
  if (numbers.size() < 3) return std::nullopt;
  if (color.starts_with("rgb")) return opaque(channel(numbers[0]), channel(numbers[1]), channel(numbers[2]));
  if (!color.starts_with("hsl")) return std::nullopt;
  double hue = std::fmod(numbers[0], 360.0);
  if (hue < 0) hue += 360.0;
  const double saturation = std::clamp(numbers[1] / 100.0, 0.0, 1.0);
  const double lightness = std::clamp(numbers[2] / 100.0, 0.0, 1.0);
  const double chroma = (1 - std::fabs(2 * lightness - 1)) * saturation;
  const double sector = hue / 60.0;
  const double x = chroma * (1 - std::fabs(std::fmod(sector, 2.0) - 1));
  double red = 0, green = 0, blue = 0;
  if (sector < 1) {
    red = chroma, green = x;
  } else if (sector < 2) {
    red = x, green = chroma;
  } else if (sector < 3) {
    green = chroma, blue = x;
  } else if (sector < 4) {
    green = x, blue = chroma;
  } else if (sector < 5) {
    red = x, blue = chroma;
  } else {
    red = chroma, blue = x;
  }
  const double lift = lightness - chroma / 2;
  return opaque(channel((red + lift) * 255), channel((green + lift) * 255), channel((blue + lift) * 255));
}

}  // namespace vessa
