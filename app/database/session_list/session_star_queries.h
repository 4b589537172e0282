#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/account_starred_sessions.h"
#include "domain/host_sessions/host_session_registry.h"
#include "domain/host_sessions/session_list_role.h"

namespace vessa {

class AppDatabase;

// The session a local role change is about, with what a new record stores.
struct SessionStarTarget {
  std::string profileId;
  std::string projectId;
  std::string sessionKind;  // "agent" or "tmux"
  std::string sessionId;
  std::string hostId;
  std::optional<std::string> agent;
  std::optional<std::string> projectPath;
  std::optional<std::string> title;
};

// A session a project's navigation may select.
struct SessionSelection {
  std::string projectId;
  std::string sessionId;
  std::string sessionKind;
};

// What the user made of sessions in the lists: role, done, hidden. Each
// record's `starred_at` is its change stamp, moved at least one second
// forward by every local write; it orders records against those of hosts
// and the backend, and an acknowledgement clears a pending flag only while
// the record still has the stamp that was sent. Two pending flags, one per
// channel: the host's registry and the backend (never for the signed-out
// profile "local"). Every operation but `watchStarredSessions` waits for
// readiness.
class SessionStarQueries {
 public:
  Task<void> setSessionHidden(SessionStarTarget target, bool hidden);
  Task<void> setSessionDone(SessionStarTarget target, bool done);
  // Done and hidden keep their stored values; the target's agent, path and
  // title replace the stored ones, null included.
  Task<void> setSessionListRole(SessionStarTarget target, SessionListRole role);
  // Answers how many records were hidden.
  Task<std::int64_t> unhideAllSessions(std::string profileId);

  Task<bool> isSessionHidden(std::string profileId, std::string projectId, std::string sessionKind,
                             std::string sessionId);
  Task<bool> isSessionDone(std::string profileId, std::string projectId, std::string sessionKind,
                           std::string sessionId);
  Task<SessionListRole> sessionListRole(std::string profileId, std::string projectId, std::string sessionKind,
                                        std::string sessionId);

  // Records with a role, done or hidden, newest change first.
  Stream<std::vector<StarredSession>> watchStarredSessions(std::string profileId);
  Stream<std::int64_t> watchHiddenSessionCount(std::string profileId);
  Stream<std::vector<StarredSession>> watchPendingCloudSessionStars(std::string profileId);

  // The backend channel.
  Task<std::vector<StarredSession>> pendingCloudSessionStars(std::string profileId);
  Task<void> acknowledgeCloudSessionStars(std::string profileId, std::vector<StarredSession> uploaded);
  // Pulled records, each on its own; malformed ones are skipped. A record
  // waiting for upload wins over any pulled one.
  Task<void> mergeCloudSessionStars(std::string profileId, std::vector<Json> records);

  // The host registry channel.
  Task<std::vector<StarredSession>> pendingSessionStars(std::string hostId, std::string profileId,
                                                        std::string projectId);
  Task<void> acknowledgeSessionStars(std::string profileId, std::vector<StarredSession> pushed);
  // Adopts the project's host records that are strictly newer than the local
  // ones and meet no local change waiting for the host. ArgumentError at a
  // star whose time lies outside the range of instants.
  Task<void> mergeHostSessionStars(std::string hostId, std::string profileId, std::string projectId,
                                   std::string projectPath, std::vector<HostSessionStar> stars);

  // The profile's projects whose navigation selects one of `sessions`, in
  // stored order.
  Task<std::vector<std::string>> projectsSelectingSessions(std::string profileId,
                                                           std::vector<SessionSelection> sessions);

 private:
  friend class AppDatabase;  // the only class that derives from this
  SessionStarQueries() = default;
  AppDatabase& database();
  Task<std::optional<StarredSession>> starRecord(const std::string& profileId, const std::string& projectId,
                                                 const std::string& sessionKind, const std::string& sessionId);
  // Now, or a second after the stored stamp when now is not in a later
  // second: stamps only move forward, whatever the clock does.
  static Instant nextSessionStarredAt(const std::optional<StarredSession>& stored);
  // Hidden or done, by `hidden`.
  Task<void> setSessionFlag(SessionStarTarget target, bool hidden, bool value);
};

}  // namespace vessa
