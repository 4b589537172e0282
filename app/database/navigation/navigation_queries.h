#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/navigation_project_states.h"
#include "database/tables/profiles.h"

namespace vessa {

class AppDatabase;

// What a synced local navigation write left on its row.
struct NavigationWrite {
  std::int64_t revision = 0;
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  bool operator==(const NavigationWrite&) const = default;
};

// A profile's active navigation as the server holds it.
struct RemoteActiveNavigation {
  std::string profileId;
  std::optional<std::string> itemKind;
  std::string profileSection = "devices";
  std::optional<std::string> projectId;
  std::optional<std::string> originInstallationId;
  std::optional<Instant> updatedAt;
  std::int64_t version = 0;
  // Adopt even over a pending or newer local navigation.
  bool remoteWins = false;
};

// One project's navigation row as the server holds it.
struct RemoteProjectNavigation {
  std::string profileId;
  std::string projectId;
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  // Absent when the server row does not carry the marker at all; a present
  // nullopt clears it.
  std::optional<std::optional<std::string>> creatingSessionIdeaId;
  std::optional<std::string> fileBrowserState;
  std::optional<std::string> originInstallationId;
  std::optional<Instant> updatedAt;
  std::int64_t version = 0;
  bool remoteWins = false;
};

// How the file dock is shown; stored as 0 (sheet) and 1 (stack).
enum class FileDockGeometry { sheet, stack };

// Navigation state: the active navigation on a profile's `profiles` row and
// one `navigation_project_states` row per (profile, project).
//
// Synced writes raise `local_revision`; an upload is acknowledged only while
// that revision has not moved, so an edit made during the upload stays
// pending. A server row never replaces a pending local one unless the caller
// says the remote wins.
class NavigationQueries {
 public:
  // -- Active navigation ------------------------------------------------------
  Task<std::optional<Profile>> activeNavigationState(std::string profileId);
  // Emits on every change of `profiles`, equal rows included.
  Stream<std::optional<Profile>> watchActiveNavigationState(std::string profileId);
  Stream<std::optional<Profile>> watchPendingActiveNavigation(std::string profileId);
  // Writes nothing when kind, project and section are already stored.
  Task<NavigationWrite> setActiveNavigation(std::string profileId, std::optional<std::string> itemKind,
                                            std::optional<std::string> projectId, std::string profileSection,
                                            std::optional<std::string> installationId, bool pending);
  // Opens the profile pane: always a change, the active project kept.
  Task<NavigationWrite> setProfileNavigation(std::string profileId, std::string profileSection,
                                             std::optional<std::string> installationId, bool pending);
  Task<void> acknowledgeActiveNavigation(std::string profileId, std::int64_t revision, std::int64_t serverVersion);
  // Rows changed: none once the revision has moved on.
  Task<std::int64_t> markActiveNavigationSyncFailed(std::string profileId, std::int64_t revision,
                                                    std::string error);
  // True when the server row was adopted.
  Task<bool> applyRemoteActiveNavigation(RemoteActiveNavigation remote);
  Task<void> recordActiveServerVersion(std::string profileId, std::int64_t serverVersion);
  Task<void> markActiveNavigationPending(std::string profileId, std::string installationId);
  // False when the project is not one of the profile's live account projects;
  // then an active navigation to a project that is not one either is cleared.
  Task<bool> guardNavigationProject(std::string profileId, std::string projectId);
  Task<bool> isAccountProject(std::string profileId, std::string projectId);
  // Gives a profile without a row the signed-out navigation, which is reset.
  Task<bool> seedNavigationProfile(std::string profileId);
  // Drops every pending mark of the profile; nothing else changes.
  Task<void> clearNavigationPending(std::string profileId);

  // -- Project navigation -----------------------------------------------------
  Task<std::optional<NavigationProjectState>> projectNavigationState(std::string profileId, std::string projectId);
  // Skips an emission equal to the one before it.
  Stream<std::optional<NavigationProjectState>> watchProjectNavigationState(std::string profileId,
                                                                            std::string projectId);
  Task<std::vector<NavigationProjectState>> navigationProjectRows(std::string profileId);
  // A session id without a kind, or a kind without an id, stores neither.
  Task<NavigationWrite> setProjectNavigation(std::string profileId, std::string projectId,
                                             std::optional<std::string> sessionKind,
                                             std::optional<std::string> sessionId,
                                             std::optional<std::string> installationId, bool pending);
  // While the project's selection is still the launcher draft `draftId`
  // (kind "new"), puts `sessionId` there as an agent session, or nothing
  // without one; false, writing nothing, once the selection has moved on.
  Task<bool> replaceNewSessionDraft(std::string profileId, std::string projectId, std::string draftId,
                                    std::optional<std::string> sessionId, std::optional<std::string> installationId,
                                    bool pending);
  // Every call is a change, even with the stored text.
  Task<void> setFileBrowserState(std::string profileId, std::string projectId, std::optional<std::string> stateJson,
                                 std::optional<std::string> installationId, bool pending);
  // Device-only columns: no revision, no pending mark.
  Task<void> setLocalFileBrowserPresentation(std::string profileId, std::string projectId, bool open,
                                             std::optional<bool> fullscreen, std::optional<FileDockGeometry> geometry);
  // `synced` puts the idea in the uploaded marker, else in the device-only one.
  Task<void> setCreatingSessionIdea(std::string profileId, std::string projectId, std::optional<std::string> ideaId,
                                    std::optional<std::string> installationId, bool synced);
  Task<void> setPinnedExpanded(std::string profileId, std::string projectId, bool expanded);
  Task<void> setSessionListFilter(std::string profileId, std::string projectId, std::string filter);
  // Pending rows of the profile's live account projects, by project id.
  Stream<std::vector<NavigationProjectState>> watchPendingProjectNavigation(std::string profileId);
  Task<void> acknowledgeProjectNavigation(std::string profileId, std::string projectId, std::int64_t revision,
                                          std::int64_t serverVersion);
  Task<std::int64_t> markProjectNavigationSyncFailed(std::string profileId, std::string projectId,
                                                     std::int64_t revision, std::string error);
  Task<bool> applyRemoteProjectNavigation(RemoteProjectNavigation remote);
  Task<void> recordProjectServerVersion(std::string profileId, std::string projectId, std::int64_t serverVersion);
  // Re-marks for upload the rows this installation wrote for the projects of
  // `machineId`, so their file-browser states are sealed again.
  Task<void> markAllLocalNavigationPending(std::string machineId = "local");

 private:
  friend class AppDatabase;  // the only class that derives from this
  NavigationQueries() = default;
  AppDatabase& database();
  // The account-project test without waiting for readiness, for use inside
  // this group's transactions.
  Task<bool> accountProjectTest(std::string profileId, std::string projectId);
  Task<void> setLocalProjectColumn(std::string profileId, std::string projectId,
                                   NavigationProjectStatesCompanion change);
};

}  // namespace vessa
