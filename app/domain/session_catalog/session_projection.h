#pragma once

// Which tmux sessions of a project the session list shows on their own, and
// an order of bucketed entries that does not jump when times tie.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/text/hashing.h"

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
// The same over views of refs the caller holds, so a large project copies none.
ProjectSessionProjection buildProjectSessionProjectionFromViews(std::span<const AgentSessionRef* const> refs,
                                                                const std::vector<TmuxSession>& tmuxSessions,
                                                                const std::set<std::string>& pendingTmuxNames = {});

// The entries grouped by bucket (0 first), latest time first in each; ties
// keep their place in `previous`, and new entries follow known ones in input
// order. Only the entries themselves come out.
template <class Entry, class KeyOf, class BucketOf, class TimeOf>
std::vector<Entry> mergeStableBucketOrder(const std::vector<Entry>& previous, std::vector<Entry> entries, KeyOf keyOf,
                                          BucketOf bucketOf, TimeOf timeOf) {
  using Key = std::decay_t<decltype(keyOf(entries.front()))>;
  std::unordered_map<Key, std::size_t, KeyHash<Key>> previousPosition;
  previousPosition.reserve(previous.size());
  for (std::size_t i = 0; i < previous.size(); ++i) previousPosition[keyOf(previous[i])] = i;
  struct Placed {
    int bucket;
    std::size_t current;
    std::optional<std::size_t> previous;
  };
  std::vector<Placed> placed;
  placed.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto found = previousPosition.find(keyOf(entries[i]));
    placed.push_back({static_cast<int>(bucketOf(entries[i])), i,
                      found == previousPosition.end() ? std::nullopt : std::optional(found->second)});
  }
  // One sort over every bucket: no entry is ever compared by time across
  // buckets, so this is the per-bucket order without a map of groups.
  std::sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
    if (a.bucket != b.bucket) return a.bucket < b.bucket;
    // By moment alone, whatever zone each time is shown in.
    const auto order = timeOf(entries[a.current]) <=> timeOf(entries[b.current]);
    if (order != 0) return order > 0;
    if (a.previous && b.previous) return *a.previous < *b.previous;
    if (a.previous || b.previous) return a.previous.has_value();
    return a.current < b.current;
  });
  std::vector<Entry> merged;
  merged.reserve(entries.size());
  for (const Placed& at : placed) merged.push_back(std::move(entries[at.current]));
  return merged;
}

}  // namespace vessa
