#pragma once

#include <optional>
#include <string>

#include "core/instant.h"
#include "core/json.h"

namespace vessa {

// The plain content of an idea, once its sealed content is opened.
struct IdeaContent {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> status;
  std::optional<Instant> pinnedAt;

  bool operator==(const IdeaContent&) const = default;
};

// The content of an opened idea, or none without a text "body". Everything
// else is lenient so that a newer writer's idea still opens: no title for an
// empty or missing one, "idea" without a status, not pinned for a time that
// does not parse.
std::optional<IdeaContent> decodeIdeaContent(const Json& opened);

}  // namespace vessa
