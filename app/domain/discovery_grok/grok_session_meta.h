#pragma once

// The settings of a Grok session that the chat view shows, read from its
// summary, its last turn-start event and its signals file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"

namespace vessa {

inline constexpr std::string_view kGrokTurnMarker = "###GROK_TURN";
inline constexpr std::string_view kGrokSignalsMarker = "###GROK_SIGNALS";

struct GrokSessionMeta {
  std::optional<std::int64_t> contextTokens;
  std::optional<std::int64_t> contextWindow;
  std::optional<Instant> createdAt;
  std::optional<std::string> cwd;
  std::optional<std::string> gitBranch;
  std::optional<std::string> model;
  std::optional<std::string> sandboxProfile;
  std::optional<std::string> thinkingLevel;
  std::optional<Instant> turnAt;
  std::optional<Instant> updatedAt;
  std::optional<bool> yoloMode;

  bool operator==(const GrokSessionMeta&) const = default;
};

// The summary, then "###GROK_TURN" and the last turn-start line, then
// "###GROK_SIGNALS" and the signals file; broken JSON in one part leaves
// the others alone.
GrokSessionMeta parseGrokSessionMeta(std::string_view text);

}  // namespace vessa
