#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/projects.h"
#include "domain/projects/project_config.h"

namespace vessa {

class AppDatabase;

// A change another device sent to one of this computer's own projects.
struct ProjectWriteback {
  std::string projectId;
  std::string profileId;
  std::string name;
  std::string path;
  Instant createdAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::optional<Instant> deletedAt;
  // Written only when the request carried a pin rank (a null one unpins).
  bool hasPinRank = false;
  std::optional<double> pinRank;
  std::int64_t version = 0;
};

// A name and path of this computer's own project, from the host's catalog.
struct LocalProjectEntry {
  std::string id;
  std::string name;
  std::string path;
};

// Projects and their membership in profiles. A project is visible to a
// profile (a user id, or "local" while signed out) while `account_projects`
// links them and it is not soft-deleted; no operation here removes a
// membership. A local change raises `version` and marks the row pending; an
// upload is acknowledged only at the version it sent.
class ProjectQueries {
 public:
  // The profile's visible projects, oldest first, once ready and after every
  // change of projects or memberships.
  Stream<std::vector<ProjectConfig>> watchProjects(std::string profileId);
  Task<std::optional<Project>> projectRow(std::string profileId, std::string projectId);
  // Inserts or updates the project (a new id when it has none) and adds the
  // membership; reviving a deleted one. Fails with StateError "Project
  // belongs to another account" when another user owns the row.
  Task<ProjectConfig> upsertProject(ProjectConfig project, std::string profileId, bool syncs);
  Task<void> softDeleteProject(std::string projectId);
  // Every project of this computer, deleted ones included; with `bumpVersion`
  // also a new version and change time, so the upload seals them again.
  Task<void> markAllLocalProjectsPending(bool bumpVersion = false);
  // Visible projects of other machines still waiting for their sealed name or
  // path to be opened.
  Task<std::vector<Project>> lockedSealedProjects(std::string profileId,
                                                  std::optional<std::string> machineId = std::nullopt);
  // Fills in only a name or path that is still empty.
  Task<void> hydrateRemoteProjectSemantics(std::string projectId, std::string machineId, std::string name,
                                           std::string path);

  // Merges the account's projects as the backend lists them, each record in
  // a transaction of its own. `accountDevices` is the installation ids of a
  // complete device list, if the round has one: a deletion from a machine
  // outside it is applied whatever the local state. This computer's own
  // projects are never overwritten. A record with a mistyped field fails the
  // call; the records before it stay merged.
  Task<void> mergeCloudProjects(std::string profileId, std::vector<Json> records,
                                std::optional<std::set<std::string>> accountDevices, std::string installationId);
  Task<std::set<std::string>> accountProjectIds(std::string profileId);
  // Fails with StateError "Project writeback account mismatch" or "Project id
  // belongs to another host"; a stale change is ignored.
  Task<void> applyProjectWriteback(ProjectWriteback writeback);
  Task<void> hydrateLocalProjects(std::vector<LocalProjectEntry> entries);
  Task<bool> hasLiveLocalProjects();
  // This computer's pending projects owned by and visible to the profile.
  Stream<std::vector<Project>> watchPendingProjects(std::string profileId);
  // Other machines' pending projects visible to the profile: owned by it, or
  // unowned on a saved SSH host.
  Stream<std::vector<Project>> watchPendingRemoteProjects(std::string profileId);
  Task<std::optional<Project>> projectWritebackRow(std::string profileId, std::string projectId);
  // Clears the pending mark only while the row still has the version sent.
  Task<void> clearPendingSync(std::string projectId, std::int64_t sentVersion);
  // Every project of every account, deleted ones too, oldest first.
  Stream<std::vector<Project>> watchHostProjectEntities();
  Task<std::optional<Project>> projectRowUnscoped(std::string projectId);
  Task<bool> hasLiveProject(std::string projectId);
  Task<void> setProjectPinRank(std::string projectId, std::optional<double> pinRank);
  // Pins the profile's General project below every pinned one and, in the
  // same transaction, unpins the profile's other pinned General projects, so
  // two never hold the slot. A project without a General path, or not
  // visible to the profile, changes nothing; answers whether it moved in.
  Task<bool> setGeneralSlot(std::string profileId, std::string projectId);
  // Device-only: no version change, nothing to upload.
  Task<void> setProjectRazuLayout(std::string projectId, std::optional<std::string> layout);
  // Points the active navigation at another project without uploading it as
  // the user's choice; open settings stay open and only remember it.
  Task<void> repairActiveProject(std::string profileId, std::optional<std::string> projectId);

  static ProjectConfig toProjectConfig(const Project& row);

 private:
  friend class AppDatabase;  // the only class that derives from this
  ProjectQueries() = default;
  AppDatabase& database();
  Task<void> mergeCloudProject(const std::string& profileId, const Json& record,
                               const std::optional<std::set<std::string>>& accountDevices,
                               const std::string& installationId);
};

}  // namespace vessa
