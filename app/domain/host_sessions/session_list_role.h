#pragma once

// The role a user gives a session in its list, and how the pinned group is
// kept short.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

enum class SessionListRole { none, starred, followUp, pinned };

// The stored form: "none", "starred", "followUp", "pinned".
std::string_view enumName(SessionListRole role);
// "SessionListRole." and the name.
std::string toString(SessionListRole role);

// A stored role name wins; anything else (another letter case, a number,
// nothing) falls back to the legacy starred flag.
SessionListRole parseSessionListRole(const Json& stored, bool legacyStarred);

inline constexpr std::size_t kPinnedShownLimit = 3;
inline constexpr std::chrono::microseconds kPinnedRecentWindow = std::chrono::hours(24 * 7);
inline constexpr std::size_t kPinnedCap = 10;

template <class Item>
struct PinnedSplit {
  std::vector<Item> shown;
  std::vector<Item> collapsed;
};

// The first three items active within a week stay shown (a future instant
// counts as recent); everything else collapses. Both keep the input order.
template <class Item, class LastActivity>
PinnedSplit<Item> splitPinnedForCollapse(const std::vector<Item>& items, LastActivity lastActivity, Instant now) {
  std::vector<bool> chosen(items.size(), false);
  std::size_t chosenCount = 0;
  for (std::size_t i = 0; i < items.size() && chosenCount < kPinnedShownLimit; ++i) {
    const std::optional<Instant> at = lastActivity(items[i]);
    if (!at) continue;
    if (*at > now || now - *at <= kPinnedRecentWindow) {
      chosen[i] = true;
      ++chosenCount;
    }
  }
  PinnedSplit<Item> split;
  for (std::size_t i = 0; i < items.size(); ++i) (chosen[i] ? split.shown : split.collapsed).push_back(items[i]);
  return split;
}

// The ten newest; equal instants by id so every device keeps the same ten.
template <class Item, class InstantOf, class IdOf>
std::vector<Item> capPinnedSessions(const std::vector<Item>& items, InstantOf instantOf, IdOf idOf) {
  std::vector<Item> sorted = items;
  std::stable_sort(sorted.begin(), sorted.end(), [&](const Item& a, const Item& b) {
    const Instant atA = instantOf(a);
    const Instant atB = instantOf(b);
    if (!atA.isAtSameMomentAs(atB)) return atA > atB;
    return std::string_view(idOf(a)) < std::string_view(idOf(b));
  });
  if (sorted.size() > kPinnedCap) sorted.resize(kPinnedCap);
  return sorted;
}

}  // namespace vessa
