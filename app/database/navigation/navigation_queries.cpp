/*
 * Stores where a profile is in the app, as one active target in its profiles row and a selection
 * with view state per project in navigation_project_states, and tracks how both sync with a
 * server. A local write raises the row's local revision and sets its pending mark as the caller
 * asks; the pending watches then emit the row, and an acknowledgement or failure report comes back
 * with the revision that was uploaded. Server versions are counted apart from local revisions and
 * decide whether a remote row is taken. Rules that depend on the stored row run in a transaction
 * or through decideOnRow.
 */
#include "database/navigation/navigation_queries.h"

#include <utility>

#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

// These strings are compared with, or written to, stored columns, so changing one would stop
// existing rows from matching.
constexpr const char* kProjectKind = "project";
constexpr const char* kLocalProfile = "local";
constexpr const char* kNewSessionKind = "new";
constexpr const char* kAgentKind = "agent";

Query profileRow(const std::string& profileId) { return matching("id = ?", {SqlValue(profileId)}); }

Query profileProjectRows(const std::string& profileId) { return matching("profile_id = ?", {SqlValue(profileId)}); }

// A project's state is kept per profile, so both ids are needed to reach one row.
Query projectRow(const std::string& profileId, const std::string& projectId) {
  return matching("profile_id = ? AND project_id = ?", {SqlValue(profileId), SqlValue(projectId)});
}

// The bookkeeping of a local change of the active navigation.
ProfilesCompanion localChange(const std::string& profileId, const NavigationWrite& write,
                              const std::optional<std::string>& installationId, bool pending) {
  // The caller adds the navigation target itself. The revision and time come from the same
  // NavigationWrite that is returned, so the caller holds the values that were stored.
  auto change = ProfilesCompanion::insert(profileId);
  change.navOriginInstallationId = installationId;
  change.navUpdatedAt = std::optional<Instant>(write.updatedAt);
  change.localRevision = write.revision;
  change.localPendingSync = pending;
  // An assigned empty optional writes NULL and so drops the old error, while a field left
  // unassigned is not part of the change.
  change.lastSyncError = std::optional<std::string>();
  return change;
}

// Clears the pending mark and the error only when the upload carried the
// latest revision, in the same statement that reads it.
constexpr char kAcknowledgeColumns[] =
    "local_pending_sync = CASE WHEN ? >= local_revision THEN 0 ELSE local_pending_sync END, "
    "last_sync_error = CASE WHEN ? >= local_revision THEN NULL ELSE last_sync_error END";

// The signed-out profile's project rows for a profile that has none of its
// own for the project; the idea markers and file-browser state stay behind.
const std::string kCopyLocalProjectRows =
    "INSERT OR IGNORE INTO navigation_project_states (profile_id, project_id, selected_session_kind, "
    "selected_session_id, origin_installation_id, version, updated_at, local_session_list_filter, "
    "local_pinned_expanded, local_revision, local_pending_sync, last_sync_error) SELECT ?, project_id, "
    "selected_session_kind, selected_session_id, origin_installation_id, version, updated_at, "
    "local_session_list_filter, local_pinned_expanded, local_revision, local_pending_sync, last_sync_error "
    "FROM navigation_project_states WHERE profile_id = ?";

// A new selection of the project, one revision past the row's.
Task<NavigationWrite> writeSelection(SqlStore& store, const NavigationProjectStatesTable& table,
                                     const std::optional<NavigationProjectState>& row, const std::string& profileId,
                                     const std::string& projectId, const std::optional<std::string>& sessionKind,
                                     const std::optional<std::string>& sessionId,
                                     const std::optional<std::string>& installationId, bool pending) {
  // One clock reading serves both the row and the result, so the returned time equals the stored
  // one.
  const Instant now = utcNow();
  // A missing row starts at 1 and a row at 6 moves to 7, so a late acknowledgement of 6 no longer
  // clears the pending mark.
  const std::int64_t revision = row ? row->localRevision + 1 : 1;
  auto change = NavigationProjectStatesCompanion::insert(profileId, projectId, now);
  change.selectedSessionKind = sessionKind;
  change.selectedSessionId = sessionId;
  change.localRevision = revision;
  change.originInstallationId = installationId;
  change.localPendingSync = pending;
  change.lastSyncError = std::optional<std::string>();
  // The file-browser state, idea markers and local view columns are not set in this change; it
  // concerns the selection and its sync bookkeeping.
  co_await store.insert(table, change, InsertMode::insertOrUpdate);
  co_return NavigationWrite{revision, now};
}

}  // namespace

// The cast holds only while this object is the base part of an AppDatabase; a NavigationQueries
// standing alone would make it undefined behaviour.
AppDatabase& NavigationQueries::database() { return static_cast<AppDatabase&>(*this); }

// True when the project is linked to the profile's account and not marked deleted. It does not
// wait for readiness itself, so callers do that first and can then use it inside their own
// transactions.
Task<bool> NavigationQueries::accountProjectTest(std::string profileId, std::string projectId) {
  // The first placeholder sits in the join and takes the profile; the second, in the WHERE clause,
  // takes the project.
  std::vector<SqlValue> params = {SqlValue(std::move(profileId)), SqlValue(std::move(projectId))};
  auto rows = co_await database().store().customSelect(
      "SELECT 1 FROM projects INNER JOIN account_projects ON account_projects.project_id = projects.id "
      "AND account_projects.profile_id = ? WHERE projects.id = ? AND projects.deleted_at IS NULL LIMIT 1",
      std::move(params));
  co_return !rows.empty();
}

Task<bool> NavigationQueries::isAccountProject(std::string profileId, std::string projectId) {
  co_await database().ready();
  co_return co_await accountProjectTest(std::move(profileId), std::move(projectId));
}

// -- Active navigation ----------------------------------------------------------

Task<std::optional<Profile>> NavigationQueries::activeNavigationState(std::string profileId) {
  co_await database().ready();
  co_return firstRow(co_await database().store().select(database().profiles(), profileRow(profileId)));
}

// A missing profile row is emitted as an empty optional. Unlike the one-time read above, this
// returns the stream without awaiting readiness.
Stream<std::optional<Profile>> NavigationQueries::watchActiveNavigationState(std::string profileId) {
  return database().store().watch(database().profiles(), profileRow(profileId)).map(firstRow<Profile>);
}

Stream<std::optional<Profile>> NavigationQueries::watchPendingActiveNavigation(std::string profileId) {
  // The pending mark is part of the query, so the stream turns empty once an acknowledgement
  // clears it, just as it does when the profile has no row.
  auto pending = matching("id = ? AND local_pending_sync = 1", {SqlValue(std::move(profileId))});
  return database().store().watch(database().profiles(), std::move(pending)).map(firstRow<Profile>);
}

Task<NavigationWrite> NavigationQueries::setActiveNavigation(std::string profileId,
                                                             std::optional<std::string> itemKind,
                                                             std::optional<std::string> projectId,
                                                             std::string profileSection,
                                                             std::optional<std::string> installationId,
                                                             bool pending) {
  co_await database().ready();
  auto& store = database().store();
  const auto& profiles = database().profiles();
  auto decide = [&](auto row) -> Task<NavigationWrite> {
    // Setting the same target again writes nothing and returns the stored revision, so repeated
    // navigation queues no new upload. In that case the pending argument and installation id are
    // not used.
    if (row && row->activeNavItemKind == itemKind && row->activeProjectId == projectId &&
        row->activeProfileSection == profileSection) {
      // A row can match and still have no navigation time; the current time then fills the result
      // but is not stored.
      co_return NavigationWrite{row->localRevision, row->navUpdatedAt.value_or(utcNow())};
    }
    // The first write of a profile gets revision 1, later ones the stored revision plus 1.
    const NavigationWrite write{row ? row->localRevision + 1 : 1, utcNow()};
    auto change = localChange(profileId, write, installationId, pending);
    change.activeNavItemKind = itemKind;
    change.activeProjectId = projectId;
    change.activeProfileSection = profileSection;
    co_await store.insert(profiles, change, InsertMode::insertOrUpdate);
    co_return write;
  };
  // The lambda holds references to this coroutine's parameters and locals, so the call has to be
  // awaited here, while they still exist.
  co_return co_await decideOnRow(store, profiles, profileRow(profileId), std::move(decide));
}

Task<NavigationWrite> NavigationQueries::setProfileNavigation(std::string profileId, std::string profileSection,
                                                              std::optional<std::string> installationId,
                                                              bool pending) {
  co_await database().ready();
  auto& store = database().store();
  const auto& profiles = database().profiles();
  auto decide = [&](auto row) -> Task<NavigationWrite> {
    // There is no check for an unchanged target as in setActiveNavigation, so opening the same
    // section twice takes two revisions.
    const NavigationWrite write{row ? row->localRevision + 1 : 1, utcNow()};
    auto change = localChange(profileId, write, installationId, pending);
    // The active project is left out of this change; only the item kind and the section are set as
    // the target.
    change.activeNavItemKind = std::optional<std::string>("profile");
    change.activeProfileSection = profileSection;
    co_await store.insert(profiles, change, InsertMode::insertOrUpdate);
    co_return write;
  };
  co_return co_await decideOnRow(store, profiles, profileRow(profileId), std::move(decide));
}

Task<void> NavigationQueries::acknowledgeActiveNavigation(std::string profileId, std::int64_t revision,
                                                          std::int64_t serverVersion) {
  co_await database().ready();
  // The revision is bound twice because the acknowledgement columns compare it once for the
  // pending mark and once for the error.
  std::vector<SqlValue> params = {SqlValue(serverVersion), SqlValue(revision), SqlValue(revision),
                                  SqlValue(std::move(profileId))};
  std::vector<std::string> touched = {"profiles"};
  // With local revision 5, acknowledging 4 still raises nav_version but leaves the row pending,
  // because a newer change has yet to be uploaded. Acknowledging 5 clears the mark. MAX keeps a
  // late reply from lowering the version.
  co_await database().store().customStatement(
      std::string("UPDATE profiles SET nav_version = MAX(nav_version, ?), ") + kAcknowledgeColumns + " WHERE id = ?",
      std::move(params), std::move(touched));
}

Task<std::int64_t> NavigationQueries::markActiveNavigationSyncFailed(std::string profileId, std::int64_t revision,
                                                                     std::string error) {
  ProfilesCompanion change;
  change.localPendingSync = true;
  change.lastSyncError = std::optional<std::string>(std::move(error));
  // The failure is recorded only on the revision that was uploaded. If the user has navigated
  // since, no row matches, the result is 0, and the newer change does not get an error that
  // belongs to the older one.
  auto sameRevision = matching("id = ? AND local_revision = ?", {SqlValue(std::move(profileId)), SqlValue(revision)});
  co_return co_await database().store().update(database().profiles(), change, std::move(sameRevision));
}

Task<bool> NavigationQueries::applyRemoteActiveNavigation(RemoteActiveNavigation remote) {
  co_await database().ready();
  auto& store = database().store();
  auto body = [&]() -> Task<bool> {
    if (remote.itemKind == kProjectKind) {
      // A remote project target is refused if it has no id, or if its project is deleted or not
      // linked to the profile's account. This holds even when remoteWins is set.
      if (!remote.projectId || !co_await accountProjectTest(remote.profileId, *remote.projectId)) co_return false;
    }
    auto row = firstRow(co_await store.select(database().profiles(), profileRow(remote.profileId)));
    // Without remoteWins, a pending local change is kept, and so is a row at the same or a higher
    // version: stored version 7 refuses 7 and takes 8. A missing row takes any version.
    const bool adopt = !row || remote.remoteWins || (!row->localPendingSync && row->navVersion < remote.version);
    if (!adopt) co_return false;
    auto change = ProfilesCompanion::insert(remote.profileId);
    change.activeNavItemKind = remote.itemKind;
    change.activeProjectId = remote.projectId;
    change.activeProfileSection = remote.profileSection;
    change.navOriginInstallationId = remote.originInstallationId;
    // The version is assigned as it comes, not through MAX, so with remoteWins it can also go
    // down. The local revision is not part of the change.
    change.navVersion = remote.version;
    change.navUpdatedAt = std::optional<Instant>(remote.updatedAt.value_or(utcNow()));
    // The row now holds the server's state, so a pending mark or error from the replaced local
    // change must not remain.
    change.localPendingSync = false;
    change.lastSyncError = std::optional<std::string>();
    co_await store.insert(database().profiles(), change, InsertMode::insertOrUpdate);
    co_return true;
  };
  // The project test, the version check and the write share one transaction, so the decision still
  // fits the row when it is written.
  co_return co_await store.transaction(std::move(body));
}

// Raises the known server version without touching the target, revision or pending mark. A later
// remote row at or below this version is then refused unless remoteWins is set.
Task<void> NavigationQueries::recordActiveServerVersion(std::string profileId, std::int64_t serverVersion) {
  std::vector<SqlValue> params = {SqlValue(serverVersion), SqlValue(std::move(profileId))};
  std::vector<std::string> touched = {"profiles"};
  co_await database().store().customStatement("UPDATE profiles SET nav_version = MAX(nav_version, ?) WHERE id = ?",
                                              std::move(params), std::move(touched));
}

Task<void> NavigationQueries::markActiveNavigationPending(std::string profileId, std::string installationId) {
  std::vector<SqlValue> params = {SqlValue(std::move(installationId)), SqlValue(std::move(profileId))};
  std::vector<std::string> touched = {"profiles"};
  // Queues the stored target again under this installation. Raising the revision matters: if
  // revision 4 is being uploaded, the row moves to 5 and the acknowledgement of 4 cannot clear the
  // new mark. A profile without a row stays without one.
  co_await database().store().customStatement(
      "UPDATE profiles SET nav_origin_installation_id = ?, local_revision = local_revision + 1, "
      "local_pending_sync = 1 WHERE id = ?",
      std::move(params), std::move(touched));
}

Task<bool> NavigationQueries::guardNavigationProject(std::string profileId, std::string projectId) {
  co_await database().ready();
  auto& store = database().store();
  auto body = [&]() -> Task<bool> {
    // The result is about the requested project alone. The stored target is looked at only when
    // that project is not available.
    if (co_await accountProjectTest(profileId, projectId)) co_return true;
    auto row = firstRow(co_await store.select(database().profiles(), profileRow(profileId)));
    // The stored project can differ from the requested one, so it gets its own test. A target that
    // is still available stays, even though the answer is false.
    if (row && row->activeNavItemKind == kProjectKind && row->activeProjectId &&
        !co_await accountProjectTest(profileId, *row->activeProjectId)) {
      ProfilesCompanion cleared;
      cleared.activeNavItemKind = std::optional<std::string>();
      cleared.activeProjectId = std::optional<std::string>();
      // The cleared target is not queued for upload, and the revision stays as it was.
      cleared.localPendingSync = false;
      cleared.lastSyncError = std::optional<std::string>();
      co_await store.update(database().profiles(), cleared, profileRow(profileId));
    }
    co_return false;
  };
  co_return co_await store.transaction(std::move(body));
}

// Hands the signed-out navigation over to a profile seen for the first time: copy, delete, then
// reset. True means the profile was created here; an existing profile gives false and leaves both
// sides as they are.
Task<bool> NavigationQueries::seedNavigationProfile(std::string profileId) {
  co_await database().ready();
  auto& store = database().store();
  auto body = [&]() -> Task<bool> {
    if (firstRow(co_await store.select(database().profiles(), profileRow(profileId)))) co_return false;
    auto local = firstRow(co_await store.select(database().profiles(), profileRow(kLocalProfile)));
    auto seeded = ProfilesCompanion::insert(profileId);
    // Without a signed-out row the new profile is still inserted, with no more than its id set.
    if (local) {
      seeded.activeNavItemKind = local->activeNavItemKind;
      seeded.activeProjectId = local->activeProjectId;
      seeded.navOriginInstallationId = local->navOriginInstallationId;
      seeded.navUpdatedAt = local->navUpdatedAt;
      seeded.lastSyncError = local->lastSyncError;
      seeded.activeProfileSection = local->activeProfileSection;
      // Version, revision and pending mark move together, so a change not yet uploaded stays
      // pending under the new profile and can be acknowledged by the same revision.
      seeded.navVersion = local->navVersion;
      seeded.localRevision = local->localRevision;
      seeded.localPendingSync = local->localPendingSync;
    }
    co_await store.insert(database().profiles(), seeded);
    std::vector<SqlValue> params = {SqlValue(profileId), SqlValue(kLocalProfile)};
    std::vector<std::string> touched = {"navigation_project_states"};
    // The new profile's id fills the SELECT list and the signed-out profile's id picks the source
    // rows, in that order. This must run before the delete below, which removes those source rows.
    co_await store.customStatement(kCopyLocalProjectRows, std::move(params), std::move(touched));
    co_await store.deleteWhere(database().navigationProjectStates(), profileProjectRows(kLocalProfile));
    // The signed-out row is emptied rather than deleted. With its counters back at 0, its next
    // local change gets revision 1 and has no tie to the navigation just handed over.
    ProfilesCompanion reset;
    reset.activeNavItemKind = std::optional<std::string>();
    reset.activeProjectId = std::optional<std::string>();
    reset.navOriginInstallationId = std::optional<std::string>();
    reset.navUpdatedAt = std::optional<Instant>();
    reset.lastSyncError = std::optional<std::string>();
    reset.activeProfileSection = std::string("devices");
    reset.navVersion = 0;
    reset.localRevision = 0;
    reset.localPendingSync = false;
    co_await store.update(database().profiles(), reset, profileRow(kLocalProfile));
    co_return true;
  };
  // One transaction covers the handover, so a failure halfway leaves the signed-out navigation in
  // place and no half-seeded profile that would make the next call return false.
  co_return co_await store.transaction(std::move(body));
}

// Drops the pending marks and errors of the profile and its project rows together. Targets,
// revisions and versions stay, so the navigation itself is unchanged, but with the mark gone
// remote rows of a higher version are accepted again.
Task<void> NavigationQueries::clearNavigationPending(std::string profileId) {
  auto& store = database().store();
  auto body = [&]() -> Task<void> {
    ProfilesCompanion profile;
    profile.localPendingSync = false;
    profile.lastSyncError = std::optional<std::string>();
    co_await store.update(database().profiles(), profile, profileRow(profileId));
    NavigationProjectStatesCompanion projects;
    projects.localPendingSync = false;
    projects.lastSyncError = std::optional<std::string>();
    co_await store.update(database().navigationProjectStates(), projects, profileProjectRows(profileId));
  };
  co_await store.transaction(std::move(body));
}

// -- Project navigation ---------------------------------------------------------

Task<std::optional<NavigationProjectState>> NavigationQueries::projectNavigationState(std::string profileId,
                                                                                     std::string projectId) {
  co_await database().ready();
  co_return firstRow(
      co_await database().store().select(database().navigationProjectStates(), projectRow(profileId, projectId)));
}

Stream<std::optional<NavigationProjectState>> NavigationQueries::watchProjectNavigationState(std::string profileId,
                                                                                             std::string projectId) {
  return database()
      .store()
      .watch(database().navigationProjectStates(), projectRow(profileId, projectId), true)
      .map(firstRow<NavigationProjectState>);
}

Task<std::vector<NavigationProjectState>> NavigationQueries::navigationProjectRows(std::string profileId) {
  co_return co_await database().store().select(database().navigationProjectStates(), profileProjectRows(profileId));
}

Task<NavigationWrite> NavigationQueries::setProjectNavigation(std::string profileId, std::string projectId,
                                                              std::optional<std::string> sessionKind,
                                                              std::optional<std::string> sessionId,
                                                              std::optional<std::string> installationId,
                                                              bool pending) {
  // Kind and id are stored as a pair. A kind without an id, or the reverse, counts as no
  // selection, and doing this before the comparison below lets it match a row that is already
  // cleared.
  if (!sessionKind || !sessionId) {
    sessionKind.reset();
    sessionId.reset();
  }
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().navigationProjectStates();
  auto decide = [&](auto row) -> Task<NavigationWrite> {
    // An unchanged selection keeps its revision and time, so selecting the same session again
    // queues nothing.
    if (row && row->selectedSessionKind == sessionKind && row->selectedSessionId == sessionId) {
      co_return NavigationWrite{row->localRevision, row->updatedAt};
    }
    co_return co_await writeSelection(store, table, row, profileId, projectId, sessionKind, sessionId, installationId,
                                      pending);
  };
  co_return co_await decideOnRow(store, table, projectRow(profileId, projectId), std::move(decide));
}

// Moves a project's selection from a new-session draft to the session that came of it, or clears
// it when there is no session id.
Task<bool> NavigationQueries::replaceNewSessionDraft(std::string profileId, std::string projectId,
                                                     std::string draftId, std::optional<std::string> sessionId,
                                                     std::optional<std::string> installationId, bool pending) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().navigationProjectStates();
  auto decide = [&](auto row) -> Task<bool> {
    // The swap happens only while this very draft is still selected. If the user has moved to
    // another session meanwhile, the result is false and that choice stays.
    if (!row || row->selectedSessionKind != kNewSessionKind || row->selectedSessionId != draftId) co_return false;
    // The kind follows the id, so the two are either both set or both empty, as in
    // setProjectNavigation.
    const std::optional<std::string> kind = sessionId ? std::optional<std::string>(kAgentKind) : std::nullopt;
    co_await writeSelection(store, table, row, profileId, projectId, kind, sessionId, installationId, pending);
    co_return true;
  };
  co_return co_await decideOnRow(store, table, projectRow(profileId, projectId), std::move(decide));
}

Task<void> NavigationQueries::setFileBrowserState(std::string profileId, std::string projectId,
                                                  std::optional<std::string> stateJson,
                                                  std::optional<std::string> installationId, bool pending) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().navigationProjectStates();
  auto decide = [&](auto row) -> Task<void> {
    auto change = NavigationProjectStatesCompanion::insert(profileId, projectId, utcNow());
    change.fileBrowserState = stateJson;
    change.originInstallationId = installationId;
    // File-browser state shares its revision and pending mark with the selection. An
    // acknowledgement of an earlier selection upload therefore does not hide this change. An equal
    // state is not detected, so each call raises the revision.
    change.localRevision = row ? row->localRevision + 1 : 1;
    change.localPendingSync = pending;
    change.lastSyncError = std::optional<std::string>();
    co_await store.insert(table, change, InsertMode::insertOrUpdate);
  };
  co_await decideOnRow(store, table, projectRow(profileId, projectId), std::move(decide));
}

// Writes view columns that belong to this device. Revision, pending mark and update time are not
// touched on an existing row, so these changes queue no upload.
Task<void> NavigationQueries::setLocalProjectColumn(std::string profileId, std::string projectId,
                                                    NavigationProjectStatesCompanion change) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().navigationProjectStates();
  // The count of updated rows tells whether the row exists; at 0 a new row is inserted with the
  // same column values.
  if (co_await store.update(table, change, projectRow(profileId, projectId)) > 0) co_return;
  auto row = NavigationProjectStatesCompanion::insert(profileId, projectId, utcNow(), change);
  co_await store.insert(table, row);
}

Task<void> NavigationQueries::setLocalFileBrowserPresentation(std::string profileId, std::string projectId, bool open,
                                                              std::optional<bool> fullscreen,
                                                              std::optional<FileDockGeometry> geometry) {
  NavigationProjectStatesCompanion change;
  change.localFileBrowserOpen = open;
  // A fullscreen flag or geometry that is not given stays out of the change, so the stored value
  // remains.
  if (fullscreen) change.localFileBrowserFullscreen = *fullscreen;
  // Geometry is stored as a number, 1 for stack and 0 for the other case; code that reads the
  // column must use the same mapping.
  if (geometry) change.localFileBrowserGeometry = std::int64_t{*geometry == FileDockGeometry::stack ? 1 : 0};
  co_await setLocalProjectColumn(std::move(profileId), std::move(projectId), std::move(change));
}

Task<void> NavigationQueries::setPinnedExpanded(std::string profileId, std::string projectId, bool expanded) {
  NavigationProjectStatesCompanion change;
  change.localPinnedExpanded = expanded;
  co_await setLocalProjectColumn(std::move(profileId), std::move(projectId), std::move(change));
}

Task<void> NavigationQueries::setSessionListFilter(std::string profileId, std::string projectId, std::string filter) {
  NavigationProjectStatesCompanion change;
  change.localSessionListFilter = std::move(filter);
  co_await setLocalProjectColumn(std::move(profileId), std::move(projectId), std::move(change));
}

// Keeps the idea a session is being created from in one of two columns, a synced or a device-only
// one. Writing one empties the other, so a row does not hold both markers after this call.
Task<void> NavigationQueries::setCreatingSessionIdea(std::string profileId, std::string projectId,
                                                     std::optional<std::string> ideaId,
                                                     std::optional<std::string> installationId, bool synced) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().navigationProjectStates();
  const std::optional<std::string> syncedMarker = synced ? ideaId : std::nullopt;
  const std::optional<std::string> localMarker = synced ? std::nullopt : ideaId;
  auto decide = [&](auto row) -> Task<void> {
    const std::optional<std::string> storedSynced = row ? row->creatingSessionIdeaId : std::nullopt;
    // The write is skipped only when both columns already match; comparing one alone would miss a
    // marker that moves from one column to the other.
    if (row && storedSynced == syncedMarker && row->localCreatingSessionIdeaId == localMarker) co_return;
    auto change = NavigationProjectStatesCompanion::insert(profileId, projectId, utcNow());
    change.creatingSessionIdeaId = syncedMarker;
    change.localCreatingSessionIdeaId = localMarker;
    // Only a change of the synced column counts for upload. Going from synced "a" to device-only
    // "a" empties that column, so it raises the revision and sets the pending mark; going from
    // device-only "a" to "b" does neither.
    if (storedSynced != syncedMarker) {
      change.localRevision = row ? row->localRevision + 1 : 1;
      change.originInstallationId = installationId;
      change.localPendingSync = true;
    }
    co_await store.insert(table, change, InsertMode::insertOrUpdate);
  };
  co_await decideOnRow(store, table, projectRow(profileId, projectId), std::move(decide));
}

Stream<std::vector<NavigationProjectState>> NavigationQueries::watchPendingProjectNavigation(std::string profileId) {
  // The profile is bound twice, once for the account link and once for the state rows.
  std::vector<SqlValue> params = {SqlValue(profileId), SqlValue(profileId)};
  // The stream also depends on the two joined tables, so linking or deleting a project can change
  // the result without a write to the navigation rows.
  std::vector<std::string> read = {"navigation_project_states", "account_projects", "projects"};
  // The mapping below runs after this function has returned, so it captures a pointer to the
  // database's table and no local reference. The table must outlive the stream.
  const auto* table = &database().navigationProjectStates();
  return database()
      .store()
      .watchCustomSelect(
          "SELECT navigation_project_states.* FROM navigation_project_states INNER JOIN account_projects "
          "ON account_projects.project_id = navigation_project_states.project_id AND account_projects.profile_id = ? "
          "INNER JOIN projects ON projects.id = navigation_project_states.project_id AND projects.deleted_at IS NULL "
          "WHERE navigation_project_states.profile_id = ? AND navigation_project_states.local_pending_sync = 1 "
          "ORDER BY navigation_project_states.project_id ASC",
          std::move(params), std::move(read))
      .map([table](const std::vector<ResultRow>& rows) {
        std::vector<NavigationProjectState> mapped;
        mapped.reserve(rows.size());
        for (const auto& row : rows) mapped.push_back(table->map(row));
        return mapped;
      });
}

Task<void> NavigationQueries::acknowledgeProjectNavigation(std::string profileId, std::string projectId,
                                                           std::int64_t revision, std::int64_t serverVersion) {
  co_await database().ready();
  // The order follows the statement: version, the revision for both CASE tests, then the two row
  // keys.
  std::vector<SqlValue> params = {SqlValue(serverVersion), SqlValue(revision), SqlValue(revision),
                                  SqlValue(std::move(profileId)), SqlValue(std::move(projectId))};
  std::vector<std::string> touched = {"navigation_project_states"};
  // Works as for the active target: the version can only rise, and the pending mark and error go
  // only if no newer local revision exists. Since selection and file-browser state share the
  // revision, a change to either keeps the row pending.
  co_await database().store().customStatement(std::string("UPDATE navigation_project_states SET version = "
                                                           "MAX(version, ?), ") +
                                                  kAcknowledgeColumns + " WHERE profile_id = ? AND project_id = ?",
                                              std::move(params), std::move(touched));
}

Task<std::int64_t> NavigationQueries::markProjectNavigationSyncFailed(std::string profileId, std::string projectId,
                                                                      std::int64_t revision, std::string error) {
  NavigationProjectStatesCompanion change;
  change.localPendingSync = true;
  change.lastSyncError = std::optional<std::string>(std::move(error));
  // The revision in the condition keeps an old upload's error off a newer change; the result is
  // then 0 rows.
  auto sameRevision = matching("profile_id = ? AND project_id = ? AND local_revision = ?",
                               {SqlValue(std::move(profileId)), SqlValue(std::move(projectId)), SqlValue(revision)});
  co_return co_await database().store().update(database().navigationProjectStates(), change, std::move(sameRevision));
}

Task<bool> NavigationQueries::applyRemoteProjectNavigation(RemoteProjectNavigation remote) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().navigationProjectStates();
  auto decide = [&](auto row) -> Task<bool> {
    // This is the refusal side of the rule for the active target: without remoteWins, a pending
    // row stays, and a row at version 3 refuses 3 and takes 4. A missing row is always filled.
    if (row && !remote.remoteWins && (row->localPendingSync || row->version >= remote.version)) co_return false;
    auto change =
        NavigationProjectStatesCompanion::insert(remote.profileId, remote.projectId, remote.updatedAt.value_or(utcNow()));
    change.selectedSessionKind = remote.sessionKind;
    change.selectedSessionId = remote.sessionId;
    change.fileBrowserState = remote.fileBrowserState;
    change.originInstallationId = remote.originInstallationId;
    change.version = remote.version;
    // A remote row that carries no idea marker leaves the stored one out of the change. The
    // device-only marker is not set here in either case.
    if (remote.creatingSessionIdeaId) change.creatingSessionIdeaId = *remote.creatingSessionIdeaId;
    change.localPendingSync = false;
    change.lastSyncError = std::optional<std::string>();
    co_await store.insert(table, change, InsertMode::insertOrUpdate);
    co_return true;
  };
  // The local revision is not assigned when a remote row is taken, so later local writes go on
  // counting from the stored value.
  co_return co_await decideOnRow(store, table, projectRow(remote.profileId, remote.projectId), std::move(decide));
}

Task<void> NavigationQueries::recordProjectServerVersion(std::string profileId, std::string projectId,
                                                         std::int64_t serverVersion) {
  std::vector<SqlValue> params = {SqlValue(serverVersion), SqlValue(std::move(profileId)),
                                  SqlValue(std::move(projectId))};
  std::vector<std::string> touched = {"navigation_project_states"};
  // Only the version is raised. The pending mark stays, so a local change that still has to be
  // uploaded is not lost, and a project without a row gets none.
  co_await database().store().customStatement(
      "UPDATE navigation_project_states SET version = MAX(version, ?) WHERE profile_id = ? AND project_id = ?",
      std::move(params), std::move(touched));
}

Task<void> NavigationQueries::markAllLocalNavigationPending(std::string machineId) {
  const std::string installationId = co_await database().installationId();
  // One statement picks the machine's projects and marks the rows, so a
  // project added in between is either wholly in or wholly out.
  std::vector<SqlValue> params = {SqlValue(installationId), SqlValue(std::move(machineId))};
  std::vector<std::string> touched = {"navigation_project_states"};
  // The rows are limited to those this installation wrote last, for projects on the given machine.
  // Each gets its own revision step, from 2 to 3 or from 9 to 10, so acknowledgements of uploads
  // already under way cannot clear the new marks.
  co_await database().store().customStatement(
      "UPDATE navigation_project_states SET local_revision = local_revision + 1, local_pending_sync = 1, "
      "last_sync_error = NULL WHERE origin_installation_id = ? AND project_id IN (SELECT id FROM projects WHERE "
      "machine_id = ?)",
      std::move(params), std::move(touched));
}

}  // namespace vessa
