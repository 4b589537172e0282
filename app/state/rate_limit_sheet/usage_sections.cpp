/*
 * Turns one host's rate limits into what the usage sheet shows. usageContentFor decides whether
 * there are limits to show at all; buildUsageSections turns such limits into one section per
 * provider, with buildUsageSection filling it from the snapshot and windowRow making each row. No
 * state is kept between calls, and the time comes in as `now`.
 */
#include "state/rate_limit_sheet/usage_sections.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

UsageRowItem windowRow(std::string identity, std::string label, const RateLimitWindow& window,
                       const std::optional<Instant>& observedAt, Instant now) {
  UsageRowItem row{.identity = std::move(identity), .label = std::move(label), .usedPercent = window.usedPercent};
  if (window.resetsAt) row.trailing = formatResetLabel(*window.resetsAt, now);
  // The pace is taken at the time of the reading, since usedPercent dates from then: measured at
  // `now`, an old reading would count time in which use is unknown. The reset label above does
  // count from `now`.
  row.pace = computeUsagePace(observedAt.value_or(now), window.resetsAt, window.windowStart(), window.usedPercent);
  return row;
}

}  // namespace

UsageSectionItem buildUsageSection(const std::string& title, const std::optional<AgentRateLimitSnapshot>& snapshot,
                                   const std::optional<std::string>& error, Instant now, const AppLocalizations& texts) {
  UsageSectionItem section{.title = title};
  if (snapshot) {
    const auto& observed = snapshot->observedAt;
    if (snapshot->weekly) {
      section.rows.push_back(windowRow(title + "-weekly", std::string(texts.commonWeekly()), *snapshot->weekly, observed, now));
    }
    if (snapshot->session) {
      section.rows.push_back(windowRow(title + "-session", std::string(texts.commonHour()), *snapshot->session, observed, now));
    }
    // The position makes the identity, so two scoped windows without a display name, which share a
    // label, still differ.
    for (std::size_t i = 0; i < snapshot->scopedWeekly.size(); ++i) {
      const auto& window = snapshot->scopedWeekly[i];
      std::string label =
          window.displayName ? texts.usageWeeklyScoped(*window.displayName) : std::string(texts.commonWeeklyModel());
      section.rows.push_back(windowRow(title + "-scoped-" + std::to_string(i), std::move(label), window, observed, now));
    }
    if (observed) section.asOf = formatAsOfLabel(*observed, now);
    section.limitReached = snapshot->limitReachedAsOf(now);
  }
  // An error takes the place of the no-activity text, but is dropped when there are rows or a hit
  // limit.
  if (section.rows.empty() && !section.limitReached) {
    section.note = error ? *error : std::string(texts.commonNoRecentActivityHost(title));
  }
  return section;
}

std::vector<UsageSectionItem> buildUsageSections(const HostUsageLimits& limits, Instant now,
                                                 const AppLocalizations& texts) {
  return {buildUsageSection("Claude", limits.claude, limits.claudeError, now, texts),
          buildUsageSection("Codex", limits.codex, std::nullopt, now, texts),
          buildUsageSection("Z.ai", limits.zai, limits.zaiError, now, texts)};
}

UsageContent usageContentFor(const AsyncValue<HostUsageLimits>& current, const std::optional<HostUsageLimits>& cached) {
  if (const auto* value = current.valueOrNull()) return {UsageContentKind::sections, *value};
  // A failure that is being retried is not the retry row: it falls through to the cached record or
  // the placeholder.
  if (current.hasError() && !current.isLoading()) return {UsageContentKind::retry, std::nullopt};
  if (cached) return {UsageContentKind::sections, cached};
  return {UsageContentKind::loading, std::nullopt};
}

}  // namespace vessa
