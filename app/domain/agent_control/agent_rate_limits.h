#pragma once

// Usage windows of an agent account as the host reports them: the Claude
// usage answer, the Z.ai quota answer and the rate limits Codex writes into
// its rollouts. The parsers never fail; what cannot be read becomes an
// error text (Claude, Z.ai) or no snapshot (Codex).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"

namespace vessa {

struct RateLimitWindow {
  // Not clipped: an account past its allowance reports more than 100.
  double usedPercent = 0;
  std::optional<Instant> resetsAt;
  std::optional<std::chrono::minutes> duration;
  // A weekly window scoped to one model names it.
  std::optional<std::string> displayName;

  std::optional<Instant> windowStart() const;
  bool operator==(const RateLimitWindow&) const = default;
};

struct AgentRateLimitSnapshot {
  std::optional<RateLimitWindow> session;
  std::optional<RateLimitWindow> weekly;
  std::vector<RateLimitWindow> scopedWeekly;
  // Only Codex rollouts say when they saw the windows and when a usage-limit
  // error came after that.
  std::optional<Instant> observedAt;
  std::optional<Instant> limitHitAt;

  bool isEmpty() const { return !session && !weekly && scopedWeekly.empty(); }
  // A hit limit holds until a known reset passes; without any known reset
  // it holds.
  bool limitReachedAsOf(Instant now) const;
  bool operator==(const AgentRateLimitSnapshot&) const = default;
};

// Exactly one of the two is set.
struct UsageReading {
  std::optional<AgentRateLimitSnapshot> snapshot;
  std::optional<std::string> error;
  bool operator==(const UsageReading&) const = default;
};

UsageReading parseClaudeUsage(std::string_view output);
UsageReading parseZaiUsage(std::string_view output);
// A row without a readable time counts as seen `now`.
std::optional<AgentRateLimitSnapshot> parseCodexRateLimits(std::string_view output, Instant now);

// "resets soon", "resets in 1h 30m", or a day away or more "resets Dec 18
// 09:05" in local time. Fixed English texts.
std::string formatResetLabel(Instant reset, Instant now);
// "just now", "5m ago", "1h ago", "2d ago".
std::string formatAsOfLabel(Instant observed, Instant now);

}  // namespace vessa
