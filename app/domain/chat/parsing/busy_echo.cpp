/*
 * Matches a transcript's user block to an outbox prompt by text and time; a block without a time
 * never matches.
 */
#include "domain/chat/parsing/busy_echo.h"

#include <chrono>

#include "core/text/text_trim.h"

namespace vessa {

bool busyEchoMatches(std::string_view userText, std::optional<Instant> userCreatedAt, Instant promptCreatedAt,
                     std::string_view promptText) {
  const std::string_view prompt = trimWhiteSpace(promptText);
  // Otherwise a blank prompt would equal any blank user text.
  if (prompt.empty()) return false;
  return trimWhiteSpace(userText) == prompt && userCreatedAt &&
         *userCreatedAt >= promptCreatedAt - std::chrono::seconds(5);
}

}  // namespace vessa
