/*
 * Keeps a project's window of sessions as an immutable value: each merge builds a new window and
 * leaves the old one and its shared list untouched. Both merges index the held entries by key,
 * apply the incoming rows, sort again and then cut to the limit. Sorting has to come before the
 * cut, so that the rows dropped are the oldest. Only a delta moves the window's revision forward.
 */
#include "domain/session_catalog/session_catalog_window.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace vessa {
namespace {

using EntriesByKey = std::map<std::string, SessionCatalogEntry>;

// When a key repeats, the later entry wins.
EntriesByKey byKey(const std::vector<SessionCatalogEntry>& entries) {
  EntriesByKey keyed;
  for (const auto& entry : entries) keyed.insert_or_assign(entry.ref.indexKey(), entry);
  return keyed;
}

std::vector<SessionCatalogEntry> sorted(std::vector<SessionCatalogEntry> entries) {
  struct Ranked {
    std::int64_t sortMs;
    std::string_view agent;
    std::size_t index;
  };
  // Sort times are computed once per entry, and the sort moves these small records instead of
  // whole entries.
  std::vector<Ranked> ranks;
  ranks.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ranks.push_back({entries[i].activitySortMs(), enumName(entries[i].ref.agent), i});
  }
  std::stable_sort(ranks.begin(), ranks.end(), [&](const Ranked& a, const Ranked& b) {
    if (a.sortMs != b.sortMs) return a.sortMs > b.sortMs;
    return std::tie(a.agent, entries[a.index].ref.id) < std::tie(b.agent, entries[b.index].ref.id);
  });
  std::vector<SessionCatalogEntry> ordered;
  ordered.reserve(entries.size());
  // Entries are moved out only after the sort, because its comparator still reads their ids.
  for (const auto& rank : ranks) ordered.push_back(std::move(entries[rank.index]));
  return ordered;
}

std::vector<SessionCatalogEntry> sorted(EntriesByKey keyed) {
  std::vector<SessionCatalogEntry> entries;
  entries.reserve(keyed.size());
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
  return sorted(std::move(entries));
}

}  // namespace

SessionCatalogWindow::SessionCatalogWindow(std::string projectPath, std::int64_t revision,
                                           std::shared_ptr<const std::vector<SessionCatalogEntry>> entries,
                                           std::int64_t limit, bool hasMore)
    : projectPath_(std::move(projectPath)),
      revision_(revision),
      entries_(std::move(entries)),
      limit_(limit),
      hasMore_(hasMore) {}

SessionCatalogWindow SessionCatalogWindow::fromPage(std::string projectPath, const SessionCatalogPage& page,
                                                    std::int64_t limit) {
  return SessionCatalogWindow(std::move(projectPath), page.revision,
                              std::make_shared<const std::vector<SessionCatalogEntry>>(sorted(page.entries)), limit,
                              page.next.has_value());
}

// Keeps the old revision even if the page has a newer one: rows held from before may have changed
// since, and a delta asked from the newer revision would miss that.
SessionCatalogWindow SessionCatalogWindow::mergePage(const SessionCatalogPage& page, std::int64_t limit) const {
  auto keyed = byKey(entries());
  for (const auto& entry : page.entries) {
    if (!entry.deleted && entry.projectPath == projectPath_) keyed.insert_or_assign(entry.ref.indexKey(), entry);
  }
  auto merged = sorted(std::move(keyed));
  const bool more = page.next.has_value();
  if (more && static_cast<std::int64_t>(merged.size()) > limit) merged.resize(static_cast<std::size_t>(limit));
  return SessionCatalogWindow(projectPath_, revision_,
                              std::make_shared<const std::vector<SessionCatalogEntry>>(std::move(merged)), limit,
                              more);
}

SessionCatalogWindow SessionCatalogWindow::mergeDelta(const SessionCatalogDelta& delta) const {
  auto keyed = byKey(entries());
  for (const auto& entry : delta.entries) {
    if (!entry.deleted && entry.projectPath == projectPath_) {
      keyed.insert_or_assign(entry.ref.indexKey(), entry);
    } else {
      // Erasing a key that is not held does nothing, so rows of projects never shown here pass
      // harmlessly.
      keyed.erase(entry.ref.indexKey());
    }
  }
  auto merged = sorted(std::move(keyed));
  // Removals leave this as it was, so a window can shrink below its limit and still report more on
  // the host.
  bool more = hasMore_;
  // With a limit of 200 and 200 rows held, a delta bringing 3 new sessions makes 203; the last 3
  // in order are cut, and more is set because the host still has them.
  if (static_cast<std::int64_t>(merged.size()) > limit_) {
    merged.resize(static_cast<std::size_t>(limit_));
    more = true;
  }
  return SessionCatalogWindow(projectPath_, delta.revision,
                              std::make_shared<const std::vector<SessionCatalogEntry>>(std::move(merged)), limit_,
                              more);
}

}  // namespace vessa
