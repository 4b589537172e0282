#pragma once

// What the usage sheet shows for one host, worked out without GTK: which
// of the provider's value, the cached record, a retry row or the loading
// placeholder, and per provider its rows and notes.

#include <optional>
#include <string>
#include <vector>

#include "core/async/async_value.h"
#include "core/base/instant.h"
#include "domain/usage_pace/usage_pace.h"
#include "state/agent_control/rate_limits.h"

namespace vessa {

class AppLocalizations;

struct UsageRowItem {
  // "claude-weekly", "codex-session", "claude-scoped-0".
  std::string identity;
  std::string label;
  double usedPercent = 0;
  std::optional<std::string> trailing;
  UsagePace pace;
  bool operator==(const UsageRowItem&) const = default;
};

struct UsageSectionItem {
  std::string title;
  std::optional<std::string> asOf;
  std::vector<UsageRowItem> rows;
  // A plain note, only when there are no rows and no hit limit.
  std::optional<std::string> note;
  bool limitReached = false;
  bool operator==(const UsageSectionItem&) const = default;
};

// Claude, Codex and Z.ai, in that order. `now` is taken once for all.
std::vector<UsageSectionItem> buildUsageSections(const HostUsageLimits& limits, Instant now,
                                                 const AppLocalizations& texts);
UsageSectionItem buildUsageSection(const std::string& title, const std::optional<AgentRateLimitSnapshot>& snapshot,
                                   const std::optional<std::string>& error, Instant now, const AppLocalizations& texts);

enum class UsageContentKind { retry, loading, sections };

struct UsageContent {
  UsageContentKind kind = UsageContentKind::loading;
  std::optional<HostUsageLimits> limits;
  bool operator==(const UsageContent&) const = default;
};

// The current value when there is one (kept while it loads again or after a
// later failure); a failure without one is the retry row, even over a cached
// record; a first load shows the cached record or the placeholder.
UsageContent usageContentFor(const AsyncValue<HostUsageLimits>& current, const std::optional<HostUsageLimits>& cached);

}  // namespace vessa
