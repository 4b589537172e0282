/*
 * Words the length of a compaction and recognizes the prompt that asks for one.
 */
#include "domain/chat/chat_compaction.h"

#include "core/text/text_trim.h"

namespace vessa {

std::string formatCompactionElapsed(ChatDuration elapsed) {
  // Fractions of a second are cut, not rounded: 187.9 s counts as 187 and reads "3m 07s".
  const std::int64_t total = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  const std::int64_t minutes = total / 60;
  const std::int64_t seconds = total % 60;
  if (minutes == 0) return std::to_string(seconds) + "s";
  std::string text = std::to_string(minutes) + "m ";
  if (seconds < 10) text.push_back('0');
  return text + std::to_string(seconds) + "s";
}

bool isCompactCommand(const UserTextBlock& block) {
  // A command name settles the matter, so the text is not looked at.
  if (block.commandName) return *block.commandName == "compact" || *block.commandName == "/compact";
  return isCompactCommandText(block.text);
}

bool isCompactCommandText(std::string_view text) {
  constexpr std::string_view kCommand = "/compact";
  const std::string_view trimmed = trimWhiteSpace(text);
  if (!trimmed.starts_with(kCommand)) return false;
  // "/compact now" passes and "/compaction" does not. Without the cast, bytes above 127 would be
  // negative where char is signed and pass as control characters.
  return trimmed.size() == kCommand.size() || static_cast<unsigned char>(trimmed[kCommand.size()]) <= 32;
}

}  // namespace vessa
