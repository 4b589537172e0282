/*
 * Reads and writes the session marks of the current profile and sorts them into per-project lists.
 * Two streams follow the same database query: one passes the profile's marks on unchanged, the
 * other reduces them to one project. The writer goes the other way, looking up the profile at each
 * call and addressing a row by profile and session key. Without a profile, both streams deliver
 * one empty value and the writer leaves the database alone.
 */
#include "state/starred_sessions/starred_sessions.h"

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"

namespace vessa {

namespace {

// Takes the key by value and moves its strings out, so the key is spent afterwards.
SessionStarTarget targetOf(std::string profileId, SessionRoleKey key) {
  return {.profileId = std::move(profileId),
          .projectId = std::move(key.projectId),
          .sessionKind = std::move(key.sessionKind),
          .sessionId = std::move(key.sessionId),
          .hostId = std::move(key.hostId),
          .agent = std::move(key.agent),
          .projectPath = std::move(key.projectPath),
          .title = std::move(key.title)};
}

}  // namespace

Stream<std::vector<StarredSession>> watchProfileStarredSessions(Ref ref) {
  const auto profile = ref.watch(projectScopeProfileIdProvider);
  // Delivers one empty list instead of a silent stream, so listeners get a value rather than wait.
  // The watch above runs this again when the profile changes.
  if (!*profile) return Stream<std::vector<StarredSession>>::fromValues({{}});
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchStarredSessions(**profile).map(
      [database](const std::vector<StarredSession>& rows) { return rows; });
}

// Read, not watched: the writer picks up the profile of the moment and is not rebuilt when it
// changes.
std::optional<std::string> StarredSessionsWriter::profile() const {
  return *ref_.read(projectScopeProfileIdProvider);
}

// The result is `applied` even when there was no profile and nothing was written; a database error
// leaves as an exception instead.
Task<SetSessionRoleResult> StarredSessionsWriter::setRole(SessionRoleKey key, SessionListRole role) {
  if (auto profileId = profile()) {
    co_await ref_.read(databaseProvider)->setSessionListRole(targetOf(std::move(*profileId), std::move(key)), role);
  }
  co_return SetSessionRoleResult::applied;
}

Task<void> StarredSessionsWriter::setDone(SessionRoleKey key, bool done) {
  auto profileId = profile();
  if (!profileId) co_return;
  co_await ref_.read(databaseProvider)->setSessionDone(targetOf(std::move(*profileId), std::move(key)), done);
}

Task<void> StarredSessionsWriter::setHidden(SessionRoleKey key, bool hidden) {
  auto profileId = profile();
  if (!profileId) co_return;
  co_await ref_.read(databaseProvider)->setSessionHidden(targetOf(std::move(*profileId), std::move(key)), hidden);
}

// The shared path of the three reads: the caller gives the answer for a missing profile and the
// query to run as a member pointer. The local `database` holds the database until the awaited
// query has finished.
template <class T>
Task<T> StarredSessionsWriter::readMark(SessionRoleKey key, T withoutProfile, MarkQuery<T> query) {
  auto profileId = profile();
  if (!profileId) co_return withoutProfile;
  const auto database = ref_.read(databaseProvider);
  // The member pointers belong to SessionStarQueries, so the call goes through a reference to that
  // base.
  SessionStarQueries& marks = *database;
  co_return co_await (marks.*query)(std::move(*profileId), std::move(key.projectId), std::move(key.sessionKind),
                                    std::move(key.sessionId));
}

Task<SessionListRole> StarredSessionsWriter::roleOf(SessionRoleKey key) {
  return readMark(std::move(key), SessionListRole::none, &SessionStarQueries::sessionListRole);
}

Task<bool> StarredSessionsWriter::isDone(SessionRoleKey key) {
  return readMark(std::move(key), false, &SessionStarQueries::isSessionDone);
}

Task<bool> StarredSessionsWriter::isHidden(SessionRoleKey key) {
  return readMark(std::move(key), false, &SessionStarQueries::isSessionHidden);
}

// Role and hidden flag are sorted independently, so one mark can land in two lists: a pinned agent
// session that is also hidden goes into `pinned` and `hiddenAgentIds`. The incoming order is kept
// within each list.
ProjectStarredSessionIds projectStarredSessionIdsOf(const std::vector<StarredSession>& marks,
                                                    const std::string& projectId) {
  std::vector<std::string> starredAgentIds;
  std::vector<std::string> starredTmuxNames;
  ProjectSessionRoleLists others;
  for (const StarredSession& mark : marks) {
    if (mark.projectId != projectId) continue;
    const bool agent = mark.sessionKind == "agent";
    const bool tmux = mark.sessionKind == "tmux";
    switch (parseSessionListRole(Json(mark.listRole), mark.starred)) {
      case SessionListRole::starred:
        if (agent) starredAgentIds.push_back(mark.sessionId);
        if (tmux) starredTmuxNames.push_back(mark.sessionId);
        break;
      case SessionListRole::followUp:
        if (agent) others.followUpAgentIds.push_back(mark.sessionId);
        if (tmux) others.followUpTmuxNames.push_back(mark.sessionId);
        break;
      case SessionListRole::pinned:
        // Agent and tmux sessions share this one list, so each entry carries its kind, along with
        // its time.
        others.pinned.push_back({mark.starredAt, mark.sessionId, mark.sessionKind});
        break;
      case SessionListRole::none:
        break;
    }
    // Outside the switch on purpose: a session without a role can still be hidden.
    if (mark.hidden && agent) others.hiddenAgentIds.push_back(mark.sessionId);
    if (mark.hidden && tmux) others.hiddenTmuxNames.push_back(mark.sessionId);
  }
  return ProjectStarredSessionIds(std::move(starredAgentIds), std::move(starredTmuxNames), std::move(others));
}

// The profile comes with the key and is not watched here, so another profile means another member
// of the provider family.
Stream<ProjectStarredSessionIds> watchProjectStarredSessionIds(Ref ref, const ProjectStarredSessionsKey& key) {
  if (!key.profileId) return Stream<ProjectStarredSessionIds>::fromValues({ProjectStarredSessionIds()});
  auto database = ref.watch(databaseProvider);
  // `projectId` is copied into the lambda because `key` is a reference that may be gone when later
  // rows arrive; `database` is held for as long as the stream delivers.
  return database->watchStarredSessions(*key.profileId)
      .map([database, projectId = key.projectId](const std::vector<StarredSession>& marks) {
        return projectStarredSessionIdsOf(marks, projectId);
      });
}

const StreamProvider<std::vector<StarredSession>> starredSessionsProvider("starredSessions",
                                                                                 watchProfileStarredSessions);
const Provider<StarredSessionsWriter> starredSessionsWriterProvider(
    "starredSessionsWriter", [](Ref ref) { return std::make_shared<StarredSessionsWriter>(ref); });
const ProviderFamily<StreamProvider<ProjectStarredSessionIds>, ProjectStarredSessionsKey> projectStarredSessionIdsProvider("projectStarredSessionIds", watchProjectStarredSessionIds,
                                     {.autoDispose = true});

}  // namespace vessa
