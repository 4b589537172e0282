#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// Why a round of the downlink sync runs.
enum class DownlinkReason { coldStart, hint, manual, periodic };

// The outcome of one dataset in a round.
enum class DownlinkDatasetStatus { ok, failed, skippedByDependency };

// The account datasets the downlink pulls; their names are also the dataset
// keys of the stored cursors.
enum class DownlinkDataset {
  devices,
  projects,
  navigation,
  drafts,
  browserNavigation,
  pinnedLinks,
  starredSessions,
  pinnedPaths,
  newSessionDefaults,
  ideas,
  appReleases,
};

// The value's name ("coldStart", "ok", "starredSessions").
std::string_view enumName(DownlinkReason value);
std::string_view enumName(DownlinkDatasetStatus value);
std::string_view enumName(DownlinkDataset value);
// The type name, a full stop and the value name ("DownlinkDatasetStatus.ok").
std::string enumText(DownlinkReason value);
std::string enumText(DownlinkDatasetStatus value);
std::string enumText(DownlinkDataset value);

// True when there is at least one status and every one is ok.
bool downlinkRoundSucceeded(const std::vector<DownlinkDatasetStatus>& statuses);

// Where a page starts: an updated_at instant as ISO 8601 text and the key
// values of the last row already seen, in key-column order. An absent key
// and an empty one are different bounds.
struct DownlinkBound {
  std::string updatedAt;
  std::optional<std::vector<std::string>> key;

  friend bool operator==(const DownlinkBound&, const DownlinkBound&) = default;
  std::size_t hash() const;
};

}  // namespace vessa
