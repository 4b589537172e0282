/*
 * Gives the downlink enums their text forms, reduces the statuses of a round to one verdict and
 * hashes a page bound. Each enumText puts its type name in front of what the matching enumName
 * returns, so a changed value name shows in both.
 */
#include "domain/sync/downlink_values.h"

#include <algorithm>
#include <functional>

#include "core/text/hashing.h"

namespace vessa {

std::string_view enumName(DownlinkReason value) {
  switch (value) {
    case DownlinkReason::coldStart:
      return "coldStart";
    case DownlinkReason::hint:
      return "hint";
    case DownlinkReason::manual:
      return "manual";
    case DownlinkReason::periodic:
      return "periodic";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "coldStart";
}

std::string_view enumName(DownlinkDatasetStatus value) {
  switch (value) {
    case DownlinkDatasetStatus::ok:
      return "ok";
    case DownlinkDatasetStatus::failed:
      return "failed";
    case DownlinkDatasetStatus::skippedByDependency:
      return "skippedByDependency";
  }
  // A value outside the enumerators reads as failed, so it can't pass for ok.
  return "failed";
}

std::string_view enumName(DownlinkDataset value) {
  switch (value) {
    case DownlinkDataset::devices:
      return "devices";
    case DownlinkDataset::projects:
      return "projects";
    case DownlinkDataset::navigation:
      return "navigation";
    case DownlinkDataset::drafts:
      return "drafts";
    case DownlinkDataset::browserNavigation:
      return "browserNavigation";
    case DownlinkDataset::pinnedLinks:
      return "pinnedLinks";
    case DownlinkDataset::starredSessions:
      return "starredSessions";
    case DownlinkDataset::pinnedPaths:
      return "pinnedPaths";
    case DownlinkDataset::newSessionDefaults:
      return "newSessionDefaults";
    case DownlinkDataset::ideas:
      return "ideas";
    case DownlinkDataset::appReleases:
      return "appReleases";
  }
  return "devices";
}

std::string enumText(DownlinkReason value) { return "DownlinkReason." + std::string(enumName(value)); }
std::string enumText(DownlinkDatasetStatus value) {
  return "DownlinkDatasetStatus." + std::string(enumName(value));
}
std::string enumText(DownlinkDataset value) { return "DownlinkDataset." + std::string(enumName(value)); }

bool downlinkRoundSucceeded(const std::vector<DownlinkDatasetStatus>& statuses) {
  // std::all_of is true for an empty range, so without the first test a round that has no statuses
  // would count as a success. A skippedByDependency fails the round just as failed does.
  return !statuses.empty() && std::all_of(statuses.begin(), statuses.end(), [](DownlinkDatasetStatus status) {
    return status == DownlinkDatasetStatus::ok;
  });
}

// Must cover the members that operator== compares, and no others, so that equal bounds hash alike.
std::size_t DownlinkBound::hash() const {
  std::size_t seed = std::hash<std::string>{}(updatedAt);
  if (!key) {
    hashCombine(seed, std::hash<std::nullptr_t>{}(nullptr));
    return seed;
  }
  // Keeps an empty key apart from an absent one: an empty key mixes in 1, while the branch above
  // mixes in the hash of nullptr. A key of two values starts from 3 before they are folded in.
  std::size_t keySeed = key->size() + 1;
  for (const auto& value : *key) hashCombine(keySeed, std::hash<std::string>{}(value));
  hashCombine(seed, keySeed);
  return seed;
}

}  // namespace vessa
