/*
 * Holds a snapshot of the roles given to a project's sessions and answers which role an id or name
 * has. The constructor sorts the id lists once, and lookups, equality and hashing all rely on that
 * order. The pinned list keeps the order it came in, so it is scanned instead of searched by
 * halves. Nothing changes after construction, which keeps the hash stable.
 */
#include "domain/session_list/project_starred_session_ids.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/text/hashing.h"

namespace vessa {

namespace {

// Taken by value so the constructor can move its lists in. Duplicates stay, so {"a", "a"} and
// {"a"} make unequal snapshots.
std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool holds(const std::vector<std::string>& sortedIds, std::string_view id) {
  // Correct only for a list sorted by the same ordering. std::less<> compares a string with a view
  // directly, without building a temporary string.
  return std::binary_search(sortedIds.begin(), sortedIds.end(), id, std::less<>());
}

std::size_t hashStrings(const std::vector<std::string>& ids) {
  // The result depends on the order of the ids, so lists with the same content hash alike because
  // they were sorted first.
  std::size_t seed = ids.size();
  for (const auto& id : ids) hashCombine(seed, std::hash<std::string>()(id));
  return seed;
}

bool samePinned(const std::vector<PinnedSessionEntry>& a, const std::vector<PinnedSessionEntry>& b) {
  // Position counts: a re-pin that moves an entry makes the lists unequal, while one that changes
  // just its time does not.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& left, const auto& right) {
    return left.sessionKind == right.sessionKind && left.sessionId == right.sessionId;
  });
}

SessionListRole roleOf(bool pinned, bool followUp, bool starred) {
  // The order of the tests is the precedence: a session both followed up and starred gets
  // followUp.
  if (pinned) return SessionListRole::pinned;
  if (followUp) return SessionListRole::followUp;
  if (starred) return SessionListRole::starred;
  return SessionListRole::none;
}

}  // namespace

ProjectStarredSessionIds::ProjectStarredSessionIds(std::vector<std::string> starredAgentIds,
                                                   std::vector<std::string> starredTmuxNames,
                                                   ProjectSessionRoleLists others)
    : starredAgentIds_(sorted(std::move(starredAgentIds))),
      starredTmuxNames_(sorted(std::move(starredTmuxNames))),
      followUpAgentIds_(sorted(std::move(others.followUpAgentIds))),
      followUpTmuxNames_(sorted(std::move(others.followUpTmuxNames))),
      pinned_(std::move(others.pinned)),
      hiddenAgentIds_(sorted(std::move(others.hiddenAgentIds))),
      hiddenTmuxNames_(sorted(std::move(others.hiddenTmuxNames))) {}

bool ProjectStarredSessionIds::containsAgent(std::string_view id) const { return holds(starredAgentIds_, id); }
bool ProjectStarredSessionIds::containsTmux(std::string_view name) const { return holds(starredTmuxNames_, name); }
bool ProjectStarredSessionIds::containsFollowUpAgent(std::string_view id) const {
  return holds(followUpAgentIds_, id);
}
bool ProjectStarredSessionIds::containsFollowUpTmux(std::string_view name) const {
  return holds(followUpTmuxNames_, name);
}

bool ProjectStarredSessionIds::isPinned(std::string_view kind, std::string_view id) const {
  // The kind must match as well, so an agent id and a tmux name with the same text are not mixed
  // up.
  return std::any_of(pinned_.begin(), pinned_.end(),
                     [&](const auto& entry) { return entry.sessionKind == kind && entry.sessionId == id; });
}
bool ProjectStarredSessionIds::isPinnedAgent(std::string_view id) const { return isPinned("agent", id); }
bool ProjectStarredSessionIds::isPinnedTmux(std::string_view name) const { return isPinned("tmux", name); }

SessionListRole ProjectStarredSessionIds::agentRole(std::string_view id) const {
  // The hidden lists are not consulted, so a session both hidden and starred still reports
  // starred.
  return roleOf(isPinnedAgent(id), containsFollowUpAgent(id), containsAgent(id));
}
SessionListRole ProjectStarredSessionIds::tmuxRole(std::string_view name) const {
  return roleOf(isPinnedTmux(name), containsFollowUpTmux(name), containsTmux(name));
}

std::vector<std::string> ProjectStarredSessionIds::pinnedAgentIds() const {
  std::vector<std::string> ids;
  for (const auto& entry : pinned_) {
    // Entries of another kind are skipped; the rest keep their relative order.
    if (entry.sessionKind == "agent") ids.push_back(entry.sessionId);
  }
  return ids;
}

bool ProjectStarredSessionIds::operator==(const ProjectStarredSessionIds& other) const {
  return starredAgentIds_ == other.starredAgentIds_ && starredTmuxNames_ == other.starredTmuxNames_ &&
         followUpAgentIds_ == other.followUpAgentIds_ && followUpTmuxNames_ == other.followUpTmuxNames_ &&
         samePinned(pinned_, other.pinned_) && hiddenAgentIds_ == other.hiddenAgentIds_ &&
         hiddenTmuxNames_ == other.hiddenTmuxNames_;
}

std::size_t ProjectStarredSessionIds::hash() const {
  std::size_t pinned = pinned_.size();
  // Covers the same two fields as samePinned. Adding pinnedAt here alone would give equal
  // snapshots different hashes and break lookups in hashed containers.
  for (const auto& entry : pinned_) hashCombine(pinned, hashValues(entry.sessionKind, entry.sessionId));
  // Each list is hashed as its own value, so lists that equality tells apart by role enter
  // separately. A list added to the class belongs both here and in operator==.
  return hashValues(hashStrings(starredAgentIds_), hashStrings(starredTmuxNames_), hashStrings(followUpAgentIds_),
                    hashStrings(followUpTmuxNames_), pinned, hashStrings(hiddenAgentIds_),
                    hashStrings(hiddenTmuxNames_));
}

}  // namespace vessa
