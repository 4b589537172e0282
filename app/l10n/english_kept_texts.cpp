#include "l10n/english_kept_texts.h"

namespace vessa {

std::optional<std::string> rewordedFromEnglish(const AppLocalizations& texts, std::string_view message,
                                               std::span<const FixedText> known) {
  const auto& english = englishAppLocalizations();
  for (const FixedText text : known) {
    if (message == (english.*text)()) return std::string((texts.*text)());
  }
  return std::nullopt;
}

std::optional<std::string> rewordedFromEnglish(const AppLocalizations& texts, std::string_view message,
                                               OneArgumentText text) {
  // The English text around a marker no argument holds gives what leads and
  // trails the argument.
  const std::string marker = "\x01";
  const std::string shape = (englishAppLocalizations().*text)(marker);
  const auto at = shape.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::string_view lead(shape.data(), at);
  const std::string_view tail(shape.data() + at + marker.size(), shape.size() - at - marker.size());
  if (message.size() < lead.size() + tail.size() || !message.starts_with(lead) || !message.ends_with(tail)) {
    return std::nullopt;
  }
  return (texts.*text)(message.substr(lead.size(), message.size() - lead.size() - tail.size()));
}

}  // namespace vessa
