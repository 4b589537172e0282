#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// How an account row meets this device's row of the same navigation.
enum class NavigationRemoteDecision {
  echo,     // this installation uploaded it
  pending,  // the local row waits for upload
  apply,    // the account's version is newer
  stale,    // it is not
};

NavigationRemoteDecision navigationRemoteDecision(std::string_view installationId, bool localPending,
                                                  std::int64_t localVersion,
                                                  const std::optional<std::string>& remoteOrigin,
                                                  std::int64_t remoteVersion);

// What a merge does with one account row.
enum class NavigationMergeAction {
  recordVersion,  // an echo: only the server version is kept
  apply,
  keep,        // the local row stays as it is
  queueLocal,  // the account has no navigation yet: upload the local one
};

// The local row a merge compares with; none when this device has no row.
struct LocalNavigationStamp {
  bool pending = false;
  std::int64_t version = 0;
};

// The rule all three merges share. With `remoteWins` (the first download
// after a start) the account's row wins over an unsent local change, unless
// the account's row is older than what this device has already seen.
NavigationMergeAction navigationMergeAction(std::string_view installationId,
                                            const std::optional<LocalNavigationStamp>& local,
                                            const std::optional<std::string>& remoteOrigin,
                                            std::int64_t remoteVersion, bool remoteWins);

// A profile's active navigation as this device holds it.
struct LocalActiveNavigation {
  std::optional<std::string> itemKind;
  std::optional<std::string> projectId;
  std::string profileSection = "devices";
  bool pending = false;
  std::int64_t version = 0;
};

// The shared rule, except that an account that never stored navigation
// (version 0 on a remote-wins merge) gets the local navigation queued, when
// there is one worth uploading.
NavigationMergeAction activeNavigationMergeAction(std::string_view installationId,
                                                  const std::optional<LocalActiveNavigation>& local,
                                                  const std::optional<std::string>& remoteOrigin,
                                                  std::int64_t remoteVersion, bool remoteWins);

// A draft as this device holds it; `leased` while it is being edited here.
struct LocalDraftStamp {
  bool pending = false;
  std::int64_t version = 0;
  bool leased = false;
};

// The shared rule for drafts, with two differences: without a local row the
// origin does not count (a missing draft is never an echo), and a newer
// account draft over one that is pending or being edited is handed to the
// draft store, which keeps it as a conflict candidate.
NavigationMergeAction draftMergeAction(std::string_view installationId, const std::optional<LocalDraftStamp>& local,
                                       const std::optional<std::string>& remoteOrigin, std::int64_t remoteVersion,
                                       bool remoteWins);

// Version and origin of an account row. Downloaded active rows name them
// nav_version and nav_origin_installation_id, notices may use either name.
// A present value of the wrong type is a FormatError.
struct RemoteRowStamp {
  std::int64_t version = 0;
  std::optional<std::string> origin;
  bool operator==(const RemoteRowStamp&) const = default;
};
RemoteRowStamp activeRowStamp(const Json& row);
RemoteRowStamp projectRowStamp(const Json& row);

// The rows of a page with the active project's row first, so that the
// user's current project settles before the rest; otherwise a copy.
Json orderProjectRowsForMerge(const Json& rows, const std::optional<std::string>& activeProjectId);

// Whether the row says anything about the file browser (either key, null
// included); without both the local state must stay.
bool remoteCarriesFileBrowserState(const Json& row);

// How long a remote device's pointer at a project keeps a selection of it
// that this device does not know yet.
inline constexpr Duration kSelectedProjectGrace = seconds(30);

// Whether a selected project missing from the account's list may be given
// up: not while it is live, nor within the grace after a remote pointer (a
// pointer in the future counts as fresh).
bool shouldRepairSelectedProject(bool live, Instant now, const std::optional<Instant>& pointerTime);

// The longest a merge waits for a semantic key, so a slow key store cannot
// stall a row's merges or a download page.
inline constexpr Duration kNavigationSemanticKeyLimit = seconds(3);

}  // namespace vessa
