#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// ASCII white space only: what key lines, ids and stored texts are trimmed of.
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr std::string_view trimAsciiSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

namespace detail {
constexpr char lowerAsciiByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace detail

// Only the letters A-Z are lowered: header names, schemes, table names and
// tool names are ASCII, and any other byte (UTF-8 included) stays as it is.
inline std::string lowerCaseAscii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = detail::lowerAsciiByte(c);
  return lowered;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::lowerAsciiByte(a[i]) != detail::lowerAsciiByte(b[i])) return false;
  }
  return true;
}

// The runs of non-space characters, in order.
inline std::vector<std::string_view> splitAsciiSpace(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && isAsciiSpace(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !isAsciiSpace(line[at])) ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

// The text on one line: every line feed becomes a space.
inline std::string newlinesAsSpaces(std::string_view text) {
  std::string line(text);
  for (char& ch : line) {
    if (ch == '\n') ch = ' ';
  }
  return line;
}

// The whole text as a decimal integer ("-12"), or none when anything else is
// in it or it does not fit.
inline std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A number as C writes it with `format` and `precision` ("%.17g" by
// default) whatever locale the process runs in: GTK sets the desktop's, and a
// German one would write "0,5" into SQL, JSON and CSS.
inline std::string formatAsciiDouble(double value, std::chars_format format = std::chars_format::general,
                                     int precision = 17) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, format, precision);
  return std::string(text, written.ptr);
}

// The whole text as a number written with a point, whatever the locale; none
// when anything else is in it.
inline std::optional<double> parseAsciiDouble(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace vessa
