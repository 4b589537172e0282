#pragma once

#include <optional>
#include <string_view>

#include "core/base/instant.h"

namespace vessa {

// An outbox prompt shows in the transcript as this user block: the same
// trimmed text, written no earlier than 5 seconds before the prompt was
// made (the host clock may run a little behind).
bool busyEchoMatches(std::string_view userText, std::optional<Instant> userCreatedAt, Instant promptCreatedAt,
                     std::string_view promptText);

}  // namespace vessa
