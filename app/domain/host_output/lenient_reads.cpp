/*
 * Turns loosely formed text, JSON and TOML values into optionals, so callers handle one kind of
 * absence. The TOML readers build on each other: tomlBool reads through tomlString, which trims
 * through nonEmptyString.
 */
#include "domain/host_output/lenient_reads.h"

#include <cmath>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"

namespace vessa {

std::optional<std::string> nonEmptyString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trimWhiteSpace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> nonEmptyString(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  // Strings are taken without their JSON quotes and other values are serialized: 5 becomes "5" and
  // false becomes "false".
  return nonEmptyString(value->is_string() ? value->get<std::string>() : value->dump());
}

std::optional<std::string> nonEmptyTextAt(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  auto text = found->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<Json> tryJson(std::string_view line) {
  const std::string_view trimmed = trimWhiteSpace(line);
  // A cheap test that spares the parser ordinary log lines. It proves nothing about the content,
  // which is why parsing can still fail below.
  if (!trimmed.starts_with('{') || !trimmed.ends_with('}')) return std::nullopt;
  try {
    Json value = parseJson(trimmed);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (const FormatError&) {
    return std::nullopt;  // a cut or malformed line is skipped, never fatal
  }
}

std::optional<std::int64_t> positiveInt(const Json* value) {
  if (!value) return std::nullopt;
  std::int64_t number = 0;
  if (value->is_number_integer()) {
    number = value->get<std::int64_t>();
  } else if (value->is_number_float()) {
    const double real = value->get<double>();
    // Converting a double outside the 64-bit range is undefined, and 9.0e18 lies just under that
    // limit of about 9.22e18. Truncation then makes 2.9 into 2, and 0.9 into 0, which reads as
    // none.
    if (!std::isfinite(real) || std::fabs(real) > 9.0e18) return std::nullopt;
    number = static_cast<std::int64_t>(std::trunc(real));
  } else {
    return std::nullopt;
  }
  if (number < 1) return std::nullopt;
  return number;
}

std::optional<std::string> tomlString(std::string_view toml, std::string_view key) {
  std::string escaped;
  for (const char c : key) {
    // Escaped so that a key such as "a.b" matches its dot literally and not any character.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  // Group 1 holds a quoted value, which may contain spaces or "#"; group 2 holds a bare one, which
  // ends at either. So model = abc # note yields "abc".
  const Regex line(R"(^\s*)" + escaped + R"re(\s*=\s*(?:"([^"]*)"|([^\s#]+)))re", RegexOptions{.multiLine = true});
  const auto match = line.match(toml);
  if (!match) return std::nullopt;
  auto value = match->group(1);
  if (!value) value = match->group(2);
  if (!value) return std::nullopt;
  return nonEmptyString(std::string(*value));
}

std::optional<bool> tomlBool(std::string_view toml, std::string_view key) {
  // Quotes are already gone here, so "true" in quotes reads the same as a bare true, in any letter
  // case.
  const auto value = tomlString(toml, key);
  if (!value) return std::nullopt;
  const std::string lower = lowerCaseAscii(*value);
  if (lower == "true") return true;
  if (lower == "false") return false;
  return std::nullopt;
}

}  // namespace vessa
