#pragma once

// Which tmux sessions of a project the session list shows on their own, and
// an order of bucketed entries that does not jump when times tie.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/hashing.h"

#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_session.h"

namespace vessa {

struct ProjectSessionProjection {
  // Tmux session name to the listed agent session that runs in it.
  std::map<std::string, AgentSessionRef> claimed;
  // Plain terminal sessions to list, newest activity first.
  std::vector<TmuxSession> visible;
};

// `pendingTmuxNames` are launches in progress, whose sessions the pending
// rows stand for.
ProjectSessionProjection buildProjectSessionProjection(const std::vector<AgentSessionRef>& refs,
                                                       const std::vector<TmuxSession>& tmuxSessions,
                                                       const std::set<std::string>& pendingTmuxNames = {});

// The entries grouped by bucket (0 first), latest time first in each; ties
// keep their place in `previous`, and new entries follow known ones in input
// order. Only the entries themselves come out.
template <class Entry, class KeyOf, class BucketOf, class TimeOf>
std::vector<Entry> mergeStableBucketOrder(const std::vector<Entry>& previous, const std::vector<Entry>& entries,
                                          KeyOf keyOf, BucketOf bucketOf, TimeOf timeOf) {
  using Key = std::decay_t<decltype(keyOf(entries.front()))>;
  std::unordered_map<Key, std::size_t, KeyHash<Key>> previousPosition;
  previousPosition.reserve(previous.size());
  for (std::size_t i = 0; i < previous.size(); ++i) previousPosition[keyOf(previous[i])] = i;
  struct Placed {
    const Entry* entry;
    std::size_t current;
    std::optional<std::size_t> previous;
  };
  std::map<int, std::vector<Placed>> groups;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto found = previousPosition.find(keyOf(entries[i]));
    groups[bucketOf(entries[i])].push_back(
        {&entries[i], i, found == previousPosition.end() ? std::nullopt : std::optional(found->second)});
  }
  std::vector<Entry> merged;
  merged.reserve(entries.size());
  for (auto& [bucket, group] : groups) {
    std::sort(group.begin(), group.end(), [&](const Placed& a, const Placed& b) {
      // By moment alone, whatever zone each time is shown in.
      const auto order = timeOf(*a.entry) <=> timeOf(*b.entry);
      if (order != 0) return order > 0;
      if (a.previous && b.previous) return *a.previous < *b.previous;
      if (a.previous || b.previous) return a.previous.has_value();
      return a.current < b.current;
    });
    for (const Placed& placed : group) merged.push_back(*placed.entry);
  }
  return merged;
}

}  // namespace vessa
