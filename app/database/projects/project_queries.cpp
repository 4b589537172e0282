/*
 * Answers project reads, applies local edits and merges changes from the account's backend or from
 * another device, all on the same `projects` rows. Most profile-scoped reads go through one
 * membership join, so a row becomes visible to a profile only once a matching `account_projects`
 * row exists. Local changes and writebacks mark a row pending; the pending streams hand such rows
 * out, and `clearPendingSync` ends the cycle for the version that was sent. Cloud merges store a
 * new project with empty name and path beside its sealed metadata; `lockedSealedProjects` finds
 * such rows and `hydrateRemoteProjectSemantics` fills them in. Steps that read a version and then
 * write one run as a unit.
 */
#include "database/projects/project_queries.h"

#include <algorithm>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "domain/projects/project_rules.h"

namespace vessa {
namespace {

// Used both as a user id, for rows made while signed out, and as a machine id, for projects of
// this computer. The SQL texts below spell the same value out as a literal, so the two must stay
// equal.
constexpr const char* kThisComputer = "local";

// The profile's projects: linked to it by a membership row.
const std::string kMemberProjects =
    "SELECT projects.* FROM projects INNER JOIN account_projects ON account_projects.project_id = projects.id "
    "AND account_projects.profile_id = ? ";

// Matches by id alone, whatever the owner, membership or deletion state; callers that care about
// ownership test it on the row they get back.
Query projectWithId(const std::string& projectId) { return matching("id = ?", {SqlValue(projectId)}); }

// A row with no user id or with "local" belongs to nobody yet and may be claimed. For profile
// "u1", a row of "u2" is foreign, while rows of "u1", "local" or null are not.
bool ownedByAnotherAccount(const Project& row, const std::string& profileId) {
  return row.userId && *row.userId != kThisComputer && *row.userId != profileId;
}

// One project record as the backend lists it.
struct CloudProject {
  std::string id;
  // Stays empty when the record names no machine.
  std::string machineId;
  std::int64_t version = 1;
  Instant updatedAt = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::optional<Instant> createdAt;
  std::optional<Instant> deletedAt;
  std::optional<double> pinRank;
  // Tells a record that leaves the field out from one that sends null: the first keeps the stored
  // column on an update, the second clears it.
  bool carriesSealedMeta = false;
  std::optional<std::string> sealedMeta;
  bool carriesKeyVersion = false;
  std::optional<std::int64_t> sealedKeyVersion;
};

// Treats an absent key and a JSON null alike, as nullptr. The result points into `record`, so it
// must not outlive it.
const Json* member(const Json& record, const char* key) {
  auto found = record.find(key);
  return found == record.end() || found->is_null() ? nullptr : &*found;
}

// Lenient on purpose of the callers' fallbacks: a missing, non-string or unparsable time yields
// nothing instead of failing the record.
std::optional<Instant> timeAt(const Json& record, const char* key) {
  const Json* value = member(record, key);
  if (!value || !value->is_string()) return std::nullopt;
  auto parsed = Instant::parseIso8601(value->get<std::string>());
  if (!parsed) return std::nullopt;
  return parsed->toUtc();
}

[[noreturn]] void mistyped(const char* key) {
  throw FormatError(std::string("cloud project: ") + key + " has the wrong type");
}

// Absent or null gives nothing, but a value of another type, such as the string "3" or the number
// 2.5, throws. Versions decide which side wins a merge, so they are not guessed.
std::optional<std::int64_t> integerAt(const Json& record, const char* key) {
  const Json* value = member(record, key);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) mistyped(key);
  return value->get<std::int64_t>();
}

// The whole record is read before anything is stored, so a mistyped field fails it without leaving
// half of it in the database. `now` stands in for a missing change time.
CloudProject readCloudProject(const Json& record, const Instant& now) {
  if (!record.is_object()) throw FormatError("cloud project: not an object");
  CloudProject project;
  const Json* id = member(record, "id");
  if (!id || !id->is_string()) mistyped("id");
  project.id = id->get<std::string>();
  if (const Json* machine = member(record, "machine_installation_id")) {
    if (!machine->is_string()) mistyped("machine_installation_id");
    project.machineId = machine->get<std::string>();
  }
  // A record without a version counts as version 1, which loses against a stored row at 2 or
  // above.
  project.version = integerAt(record, "version").value_or(1);
  project.updatedAt = timeAt(record, "updated_at").value_or(now);
  project.createdAt = timeAt(record, "created_at");
  project.deletedAt = timeAt(record, "deleted_at");
  if (const Json* rank = member(record, "pin_rank")) {
    if (!rank->is_number()) mistyped("pin_rank");
    project.pinRank = rank->get<double>();
  }
  // `member` hides the difference between null and absent, so presence is asked for separately.
  project.carriesSealedMeta = record.contains("sealed_meta");
  if (const Json* meta = member(record, "sealed_meta")) {
    // The metadata may arrive as a nested object or as already serialised text; both end up as
    // text in one column. Any other type leaves the value empty.
    if (meta->is_object()) project.sealedMeta = toJsonText(*meta);
    if (meta->is_string()) project.sealedMeta = meta->get<std::string>();
  }
  project.carriesKeyVersion = record.contains("sealed_key_version");
  project.sealedKeyVersion = integerAt(record, "sealed_key_version");
  return project;
}

std::vector<Project> projectRows(const ProjectsTable& table, const std::vector<ResultRow>& rows) {
  std::vector<Project> projects;
  projects.reserve(rows.size());
  for (const auto& row : rows) projects.push_back(table.map(row));
  return projects;
}

// Assigning an empty optional writes NULL, whereas not assigning the field leaves the column
// alone. Hence the two presence flags rather than a test of the values.
void carrySealedColumns(const CloudProject& record, ProjectsCompanion& change) {
  if (record.carriesSealedMeta) change.sealedMeta = record.sealedMeta;
  if (record.carriesKeyVersion) change.sealedKeyVersion = record.sealedKeyVersion;
}

}  // namespace

// The downcast is valid only because the private constructor and the friend declaration let no
// class but AppDatabase derive from this one.
AppDatabase& ProjectQueries::database() { return static_cast<AppDatabase&>(*this); }

// The layout is stored by name, the form `upsertProject` writes with `valueName`; a row without
// one yields an empty layout.
ProjectConfig ProjectQueries::toProjectConfig(const Project& row) {
  std::optional<RazuLayoutMode> layout;
  if (row.localRazuLayout) layout = valueByName<RazuLayoutMode>(*row.localRazuLayout);
  return ProjectConfig{row.id, row.name, row.machineId, row.path, row.pinRank, layout};
}

// The query's only placeholder is the one inside the membership join, so the profile id is the
// sole parameter. `read` names the tables whose changes should run the query again; a table the
// SQL uses but the list omits would leave watchers with old results. The map step holds a plain
// pointer to the table, which must stay alive as long as the stream delivers.
Stream<std::vector<ProjectConfig>> ProjectQueries::watchProjects(std::string profileId) {
  std::vector<SqlValue> params = {SqlValue(std::move(profileId))};
  std::vector<std::string> read = {"projects", "account_projects"};
  const auto* table = &database().projects();
  auto configs =
      database()
          .store()
          .watchCustomSelect(kMemberProjects + "WHERE projects.deleted_at IS NULL ORDER BY projects.created_at ASC",
                             std::move(params), std::move(read))
          .map([table](const std::vector<ResultRow>& rows) {
            std::vector<ProjectConfig> projects;
            projects.reserve(rows.size());
            for (const auto& row : rows) projects.push_back(toProjectConfig(table->map(row)));
            return projects;
          });
  return afterReady(database().ready(), std::move(configs));
}

// The join's placeholder comes first in the SQL text, so the profile id has to precede the project
// id. A project that exists but is deleted or not linked to the profile gives nothing.
Task<std::optional<Project>> ProjectQueries::projectRow(std::string profileId, std::string projectId) {
  co_await database().ready();
  std::vector<SqlValue> params = {SqlValue(std::move(profileId)), SqlValue(std::move(projectId))};
  auto rows = co_await database().store().customSelect(
      kMemberProjects + "WHERE projects.id = ? AND projects.deleted_at IS NULL", std::move(params));
  if (rows.empty()) co_return std::nullopt;
  co_return database().projects().map(rows.front());
}

// An empty id makes a new project; an id that is not stored yet is inserted under that id. The
// returned config is the one passed in, with the id filled in, not a fresh read of the row.
Task<ProjectConfig> ProjectQueries::upsertProject(ProjectConfig project, std::string profileId, bool syncs) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().projects();
  const Instant now = utcNow();
  // The version written follows the one read, so both sit in one transaction.
  auto body = [&]() -> Task<ProjectConfig> {
    std::optional<Project> row;
    if (!project.id.empty()) row = firstRow(co_await store.select(table, projectWithId(project.id)));
    if (!row) {
      if (project.id.empty()) project.id = uuidV4();
      ProjectsCompanion optional;
      // Without sync the row stays unowned, so a later syncing upsert or a cloud merge can claim
      // it.
      optional.userId = syncs ? std::optional<std::string>(profileId) : std::nullopt;
      optional.localPendingSync = syncs;
      optional.pinRank = project.pinRank;
      if (project.razuLayout) optional.localRazuLayout = std::optional<std::string>(valueName(*project.razuLayout));
      co_await store.insert(table, ProjectsCompanion::insert(project.id, project.hostId, project.name, project.path,
                                                             now, now, optional));
    } else {
      // Thrown before any write, so neither the row nor a membership changes.
      if (ownedByAnotherAccount(*row, profileId)) throw StateError("Project belongs to another account");
      ProjectsCompanion change;
      change.machineId = project.hostId;
      change.name = project.name;
      change.path = project.path;
      change.updatedAt = now;
      change.version = row->version + 1;
      // An empty optional that is assigned writes NULL, which revives a soft-deleted project.
      // Leaving the field out would keep it deleted.
      change.deletedAt = std::optional<Instant>();
      change.localPendingSync = syncs;
      // Only an unowned row is claimed; a row that gets here with another owner value already
      // belongs to this profile.
      if (syncs && (!row->userId || *row->userId == kThisComputer)) {
        change.userId = std::optional<std::string>(profileId);
      }
      co_await store.update(table, change, projectWithId(project.id));
    }
    // Runs for new and existing rows alike. Ignoring a conflict lets the same profile upsert a
    // project repeatedly without failing on its existing membership.
    co_await store.insert(database().accountProjects(), AccountProjectsCompanion::insert(profileId, project.id),
                          InsertMode::insertOrIgnore);
    co_return project;
  };
  // The body refers to this coroutine's parameters and locals, so the transaction has to be
  // awaited here, while the frame still exists.
  co_return co_await store.transaction(std::move(body));
}

// The row remains as a pending tombstone so that the deletion can be uploaded;
// `watchPendingProjects` does not filter deleted rows for this reason. One instant fills both time
// columns. Raising the version also keeps an acknowledgement of an earlier upload from clearing
// the new mark.
Task<void> ProjectQueries::softDeleteProject(std::string projectId) {
  const Instant now = utcNow();
  std::vector<SqlValue> params = {column_codec::write(now), column_codec::write(now), SqlValue(std::move(projectId))};
  std::vector<std::string> touched = {"projects"};
  co_await database().store().customStatement(
      "UPDATE projects SET deleted_at = ?, updated_at = ?, version = version + 1, local_pending_sync = 1 "
      "WHERE id = ?",
      std::move(params), std::move(touched));
}

// Selects by machine id only, so rows of every profile are marked. Without the bump, version and
// change time stay as they are.
Task<void> ProjectQueries::markAllLocalProjectsPending(bool bumpVersion) {
  co_await database().ready();
  std::vector<std::string> touched = {"projects"};
  if (!bumpVersion) {
    co_await database().store().customStatement("UPDATE projects SET local_pending_sync = 1 WHERE machine_id = 'local'",
                                                {}, std::move(touched));
    co_return;
  }
  std::vector<SqlValue> params = {column_codec::write(utcNow())};
  co_await database().store().customStatement(
      "UPDATE projects SET local_pending_sync = 1, version = version + 1, updated_at = ? WHERE machine_id = 'local'",
      std::move(params), std::move(touched));
}

// An empty name or path is the mark of a row still locked, as `mergeCloudProject` inserts it. Rows
// without sealed metadata are left out, since there is nothing to open.
Task<std::vector<Project>> ProjectQueries::lockedSealedProjects(std::string profileId,
                                                                std::optional<std::string> machineId) {
  co_await database().ready();
  std::string sql = kMemberProjects +
                    "WHERE projects.deleted_at IS NULL AND projects.sealed_meta IS NOT NULL "
                    "AND (projects.name = '' OR projects.path = '')";
  std::vector<SqlValue> params = {SqlValue(std::move(profileId))};
  // The extra condition and its parameter are appended together and last, which keeps placeholders
  // and values in the same order.
  if (machineId) {
    sql += " AND projects.machine_id = ?";
    params.emplace_back(std::move(*machineId));
  }
  auto rows = co_await database().store().customSelect(std::move(sql), std::move(params));
  co_return projectRows(database().projects(), rows);
}

// Name and path are filled by separate statements because either may already be known: a row with
// a name but no path gets only the path. The machine id must still match, so content opened for
// one machine does not land on a row now listed under another. Version and pending mark stay
// untouched, as opening content is not a change to upload.
Task<void> ProjectQueries::hydrateRemoteProjectSemantics(std::string projectId, std::string machineId,
                                                         std::string name, std::string path) {
  co_await database().ready();
  auto& store = database().store();
  auto body = [&]() -> Task<void> {
    const std::vector<std::string> touched = {"projects"};
    std::vector<SqlValue> named = {SqlValue(name), SqlValue(projectId), SqlValue(machineId)};
    co_await store.customStatement("UPDATE projects SET name = ? WHERE id = ? AND machine_id = ? AND name = ''",
                                   std::move(named), touched);
    std::vector<SqlValue> placed = {SqlValue(path), SqlValue(projectId), SqlValue(machineId)};
    co_await store.customStatement("UPDATE projects SET path = ? WHERE id = ? AND machine_id = ? AND path = ''",
                                   std::move(placed), touched);
  };
  co_await store.transaction(std::move(body));
}

Task<void> ProjectQueries::mergeCloudProjects(std::string profileId, std::vector<Json> records,
                                              std::optional<std::set<std::string>> accountDevices,
                                              std::string installationId) {
  co_await database().ready();
  // Each record is awaited before the next begins, so a record that throws stops the loop there.
  for (const auto& record : records) co_await mergeCloudProject(profileId, record, accountDevices, installationId);
}

// Order matters here: ownership is tested first, then the membership is added and an unowned row
// claimed, and only then is it decided whether the record's content applies. Even a record that
// ends up changing no content can therefore make a project visible to the profile.
Task<void> ProjectQueries::mergeCloudProject(const std::string& profileId, const Json& record,
                                             const std::optional<std::set<std::string>>& accountDevices,
                                             const std::string& installationId) {
  const CloudProject cloud = readCloudProject(record, utcNow());
  auto& store = database().store();
  const auto& table = database().projects();
  auto decide = [&](auto row) -> Task<void> {
    if (row && ownedByAnotherAccount(*row, profileId)) {
      logLine("AppDatabase Ignored cloud project " + cloud.id + " because it belongs to another account");
      co_return;
    }
    co_await store.insert(database().accountProjects(), AccountProjectsCompanion::insert(profileId, cloud.id),
                          InsertMode::insertOrIgnore);
    if (!row) {
      ProjectsCompanion optional;
      optional.userId = std::optional<std::string>(profileId);
      optional.version = cloud.version;
      optional.deletedAt = cloud.deletedAt;
      optional.pinRank = cloud.pinRank;
      optional.sealedMeta = cloud.sealedMeta;
      optional.sealedKeyVersion = cloud.sealedKeyVersion;
      // Name and path start empty because the cloud record carries them only sealed. The creation
      // time falls back to the change time when the record has none.
      auto inserted = ProjectsCompanion::insert(cloud.id, cloud.machineId, "", "",
                                                cloud.createdAt.value_or(cloud.updatedAt), cloud.updatedAt, optional);
      co_await store.insert(table, inserted, InsertMode::insertOrIgnore);
      co_return;
    }
    if (!row->userId || *row->userId == kThisComputer) {
      ProjectsCompanion claimed;
      claimed.userId = std::optional<std::string>(profileId);
      co_await store.update(table, claimed, projectWithId(cloud.id));
    }
    // A deletion from a machine no longer on the account. With devices {A, B}, a deleted project
    // of C qualifies; with no device list nothing does, since absence then proves nothing.
    const bool orphanDeletion =
        cloud.deletedAt && accountDevices && !accountDevices->contains(cloud.machineId);
    // For this computer's own projects the local row is the authority, so the merge stops after
    // membership and claim.
    if (!orphanDeletion && cloud.machineId == installationId) co_return;
    const bool sameVersion = cloud.version == row->version;
    // Runs before the pending check, so sealed columns arrive even for a row with an unsent local
    // change. At equal versions a stored time of 10:00 accepts a record of 10:00 or later but not
    // one of 09:59.
    if (sameVersion && !earlierStoredInstant(cloud.updatedAt, row->updatedAt) &&
        (cloud.carriesSealedMeta || cloud.carriesKeyVersion)) {
      ProjectsCompanion sealed;
      carrySealedColumns(cloud, sealed);
      co_await store.update(table, sealed, projectWithId(cloud.id));
    }
    // An unsent local change wins over the record; only an orphan deletion passes, because its
    // machine will not settle the matter any more.
    if (!orphanDeletion && row->localPendingSync) co_return;
    // The version decides first and time only breaks a tie. Against a stored version 3 of 10:00,
    // version 4 of 09:00 is newer and so is version 3 of 10:01, but version 3 of 10:00 is not.
    const bool newer =
        cloud.version > row->version || (sameVersion && earlierStoredInstant(row->updatedAt, cloud.updatedAt));
    if (!orphanDeletion && !newer) co_return;
    // Name, path and the pending mark are not part of the change, so content already opened stays
    // readable.
    ProjectsCompanion change;
    change.machineId = cloud.machineId;
    change.updatedAt = cloud.updatedAt;
    change.version = cloud.version;
    change.deletedAt = cloud.deletedAt;
    change.pinRank = cloud.pinRank;
    carrySealedColumns(cloud, change);
    co_await store.update(table, change, projectWithId(cloud.id));
  };
  co_await decideOnRow(store, table, projectWithId(cloud.id), std::move(decide));
}

// Covers projects of every machine, as long as they are linked to the profile and not deleted.
Task<std::set<std::string>> ProjectQueries::accountProjectIds(std::string profileId) {
  co_await database().ready();
  std::vector<SqlValue> params = {SqlValue(std::move(profileId))};
  auto rows = co_await database().store().customSelect(kMemberProjects + "WHERE projects.deleted_at IS NULL",
                                                       std::move(params));
  std::set<std::string> ids;
  for (const auto& row : rows) ids.insert(column_codec::readText(row.at("id")));
  co_return ids;
}

// The change is stored as this computer's own and marked pending, so `watchPendingProjects` offers
// it for upload like a local edit. The incoming version is kept as sent rather than raised.
Task<void> ProjectQueries::applyProjectWriteback(ProjectWriteback writeback) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().projects();
  const Instant updatedAt = writeback.updatedAt.toUtc();
  // The staleness test reads the version it then replaces: one transaction.
  auto decide = [&](auto row) -> Task<void> {
    if (!row) {
      ProjectsCompanion optional;
      optional.userId = std::optional<std::string>(writeback.profileId);
      optional.version = writeback.version;
      optional.deletedAt = writeback.deletedAt;
      // With no pin rank in the request, a new row starts unpinned; an existing row keeps its rank
      // further down.
      optional.pinRank = writeback.hasPinRank ? writeback.pinRank : std::nullopt;
      optional.localPendingSync = true;
      auto inserted = ProjectsCompanion::insert(writeback.projectId, kThisComputer, writeback.name, writeback.path,
                                                writeback.createdAt.toUtc(), updatedAt, optional);
      co_await store.insert(table, inserted, InsertMode::insertOrIgnore);
      co_await store.insert(database().accountProjects(),
                            AccountProjectsCompanion::insert(writeback.profileId, writeback.projectId),
                            InsertMode::insertOrIgnore);
      co_return;
    }
    auto membership = matching("profile_id = ? AND project_id = ?",
                               {SqlValue(writeback.profileId), SqlValue(writeback.projectId)});
    const auto member = co_await store.select(database().accountProjects(), std::move(membership));
    // Both the owner and the membership have to match, and these tests come before the staleness
    // test, so a mismatched request fails even when it is also out of date.
    if (row->userId != writeback.profileId || member.empty()) throw StateError("Project writeback account mismatch");
    if (row->machineId != kThisComputer) throw StateError("Project id belongs to another host");
    // An equal version is accepted only with a strictly later time, so delivering the same change
    // twice has no second effect. Stored version 5 ignores 4, accepts 6, and accepts 5 only if its
    // time is later.
    if (writeback.version < row->version ||
        (writeback.version == row->version && !earlierStoredInstant(row->updatedAt, updatedAt))) {
      co_return;
    }
    ProjectsCompanion change;
    // A deletion leaves the stored name and path as they were.
    if (!writeback.deletedAt) {
      change.name = writeback.name;
      change.path = writeback.path;
    }
    change.updatedAt = updatedAt;
    change.version = writeback.version;
    change.deletedAt = writeback.deletedAt;
    if (writeback.hasPinRank) change.pinRank = writeback.pinRank;
    change.localPendingSync = true;
    co_await store.update(table, change, projectWithId(writeback.projectId));
  };
  co_await decideOnRow(store, table, projectWithId(writeback.projectId), std::move(decide));
}

// Touches a row only while both name and path are empty, so a catalog entry does not overwrite
// names already known; an id that is not stored changes nothing. The row is also assigned to this
// computer and marked pending, with its version unchanged.
Task<void> ProjectQueries::hydrateLocalProjects(std::vector<LocalProjectEntry> entries) {
  co_await database().ready();
  for (auto& entry : entries) {
    std::vector<SqlValue> params = {SqlValue(std::move(entry.name)), SqlValue(std::move(entry.path)),
                                    SqlValue(std::move(entry.id))};
    std::vector<std::string> touched = {"projects"};
    co_await database().store().customStatement(
        "UPDATE projects SET machine_id = 'local', name = ?, path = ?, local_pending_sync = 1 "
        "WHERE id = ? AND name = '' AND path = ''",
        std::move(params), std::move(touched));
  }
}

// Asks across all profiles and stops at the first match, since only existence counts.
Task<bool> ProjectQueries::hasLiveLocalProjects() {
  co_await database().ready();
  auto rows = co_await database().store().customSelect(
      "SELECT 1 FROM projects WHERE machine_id = 'local' AND deleted_at IS NULL LIMIT 1");
  co_return !rows.empty();
}

Stream<std::vector<Project>> ProjectQueries::watchPendingProjects(std::string profileId) {
  // The profile id is bound twice: once for the membership join and once for the owner condition.
  std::vector<SqlValue> params = {SqlValue(profileId), SqlValue(profileId)};
  std::vector<std::string> read = {"projects", "account_projects"};
  const auto* table = &database().projects();
  auto rows = database()
                  .store()
                  .watchCustomSelect(kMemberProjects +
                                         "WHERE projects.local_pending_sync = 1 AND projects.machine_id = 'local' "
                                         "AND projects.user_id = ?",
                                     std::move(params), std::move(read))
                  .map([table](const std::vector<ResultRow>& found) { return projectRows(*table, found); });
  return afterReady(database().ready(), std::move(rows));
}

Stream<std::vector<Project>> ProjectQueries::watchPendingRemoteProjects(std::string profileId) {
  std::vector<SqlValue> params = {SqlValue(profileId), SqlValue(profileId)};
  // `ssh_hosts` belongs in the list because saving or removing a host can change which unowned
  // projects qualify.
  std::vector<std::string> read = {"projects", "account_projects", "ssh_hosts"};
  const auto* table = &database().projects();
  // The outer join keeps owned projects whose machine is not a saved SSH host; an inner join would
  // drop them. For unowned rows a matched `ssh_hosts.id` is then required.
  auto rows = database()
                  .store()
                  .watchCustomSelect(
                      kMemberProjects +
                          "LEFT OUTER JOIN ssh_hosts ON ssh_hosts.id = projects.machine_id "
                          "WHERE projects.local_pending_sync = 1 AND projects.machine_id != 'local' "
                          "AND (projects.user_id = ? OR (projects.user_id IS NULL AND ssh_hosts.id IS NOT NULL))",
                      std::move(params), std::move(read))
                  .map([table](const std::vector<ResultRow>& found) { return projectRows(*table, found); });
  return afterReady(database().ready(), std::move(rows));
}

// Takes the first result of the pending stream as a snapshot, so it follows exactly that stream's
// rules. A project that is no longer pending gives nothing.
Task<std::optional<Project>> ProjectQueries::projectWritebackRow(std::string profileId, std::string projectId) {
  auto pending = co_await watchPendingRemoteProjects(std::move(profileId)).first();
  for (auto& row : pending) {
    if (row.id == projectId) co_return std::move(row);
  }
  co_return std::nullopt;
}

// If version 4 was sent and an edit has since raised the row to 5, the condition matches no row
// and the mark stays for the next upload.
Task<void> ProjectQueries::clearPendingSync(std::string projectId, std::int64_t sentVersion) {
  co_await database().ready();
  ProjectsCompanion change;
  change.localPendingSync = false;
  auto sameVersion = matching("id = ? AND version = ?", {SqlValue(std::move(projectId)), SqlValue(sentVersion)});
  co_await database().store().update(database().projects(), change, std::move(sameVersion));
}

Stream<std::vector<Project>> ProjectQueries::watchHostProjectEntities() {
  Query oldestFirst;
  oldestFirst.orderBy = "created_at ASC";
  auto rows = database().store().watch(database().projects(), std::move(oldestFirst));
  return afterReady(database().ready(), std::move(rows));
}

// No membership or deletion test: a deleted project, or one of another account, is returned too.
Task<std::optional<Project>> ProjectQueries::projectRowUnscoped(std::string projectId) {
  co_await database().ready();
  co_return firstRow(co_await database().store().select(database().projects(), projectWithId(projectId)));
}

Task<bool> ProjectQueries::hasLiveProject(std::string projectId) {
  auto live = matching("id = ? AND deleted_at IS NULL", {SqlValue(std::move(projectId))});
  co_return !(co_await database().store().select(database().projects(), std::move(live))).empty();
}

// An empty rank is bound as SQL NULL and unpins the project. Both pinning and unpinning count as
// changes to upload.
Task<void> ProjectQueries::setProjectPinRank(std::string projectId, std::optional<double> pinRank) {
  std::vector<SqlValue> params = {pinRank ? SqlValue(*pinRank) : SqlValue(), column_codec::write(utcNow()),
                                  SqlValue(std::move(projectId))};
  std::vector<std::string> touched = {"projects"};
  co_await database().store().customStatement(
      "UPDATE projects SET pin_rank = ?, updated_at = ?, version = version + 1, local_pending_sync = 1 WHERE id = ?",
      std::move(params), std::move(touched));
}

Task<bool> ProjectQueries::setGeneralSlot(std::string profileId, std::string projectId) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().projects();
  auto body = [&]() -> Task<bool> {
    std::vector<SqlValue> params = {SqlValue(profileId)};
    auto rows = co_await store.customSelect(kMemberProjects + "WHERE projects.deleted_at IS NULL", std::move(params));
    std::vector<ProjectConfig> projects;
    for (const auto& row : rows) projects.push_back(toProjectConfig(table.map(row)));
    // The target is looked up in the profile's visible projects, so a deleted or unlinked one is
    // refused before any write.
    auto target = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == projectId; });
    if (target == projects.end() || !project_rules::isGeneralProjectPath(target->path)) co_return false;
    // The rank is computed from the list as read, before the loop unpins anything, so the old slot
    // holders still count towards it.
    const double rank = project_rules::nextPinRank(projects);
    for (const auto& project : projects) {
      if (project.id == projectId || !project.pinRank || !project_rules::isGeneralProjectPath(project.path)) continue;
      // Goes through the same setter as a user's unpin, so each project that loses the slot gets a
      // new version and is uploaded as well.
      co_await setProjectPinRank(project.id, std::nullopt);
    }
    co_await setProjectPinRank(projectId, rank);
    co_return true;
  };
  co_return co_await store.transaction(std::move(body));
}

// An empty layout clears the stored one. Because the pending mark and change time are left alone
// too, sync sees no difference.
Task<void> ProjectQueries::setProjectRazuLayout(std::string projectId, std::optional<std::string> layout) {
  ProjectsCompanion change;
  change.localRazuLayout = std::move(layout);
  co_await database().store().update(database().projects(), change, projectWithId(projectId));
}

// With a project given, a 'project' view stays one and points at the new id; with none, its kind
// becomes NULL. Any other kind is kept, while `active_project_id` is replaced in every case.
// Clearing the pending mark and last error is what keeps the repair from being uploaded. The
// parameters follow the placeholders: kind, project, profile.
Task<void> ProjectQueries::repairActiveProject(std::string profileId, std::optional<std::string> projectId) {
  // Only a project view moves; the settings stay open and just let go of
  // the project they would go back to.
  std::vector<SqlValue> params = {projectId ? SqlValue(std::string("project")) : SqlValue(),
                                  projectId ? SqlValue(*projectId) : SqlValue(), SqlValue(std::move(profileId))};
  std::vector<std::string> touched = {"profiles"};
  co_await database().store().customStatement(
      "UPDATE profiles SET active_nav_item_kind = CASE WHEN active_nav_item_kind = 'project' THEN ? "
      "ELSE active_nav_item_kind END, active_project_id = ?, local_pending_sync = 0, last_sync_error = NULL "
      "WHERE id = ?",
      std::move(params), std::move(touched));
}

}  // namespace vessa
