#include "domain/host_sessions/marker_output.h"

#include <charconv>

#include "core/text/ascii_text.h"
#include "core/io/shell_quote.h"

namespace vessa {

std::vector<std::string_view> splitText(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

std::string joinText(const std::vector<std::string_view>& pieces, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

std::optional<long long> parseWholeInteger(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool hasMarkerLine(std::string_view output, std::string_view marker) {
  for (auto line : splitText(output, "\n")) {
    if (trimAsciiSpace(line) == marker) return true;
  }
  return false;
}

std::string printMarkerLine(std::string_view marker) { return "printf '%s\\n' " + shellQuote(marker); }

}  // namespace vessa
