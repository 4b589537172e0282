#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "database/tables/account_starred_sessions.h"
#include "domain/session_list/project_starred_session_ids.h"
#include "domain/host_sessions/session_list_role.h"

namespace vessa {

class SessionStarQueries;

// The sessions the user gave a role, marked done or hid, in the current
// profile; one empty list while there is no profile.
Stream<std::vector<StarredSession>> watchProfileStarredSessions(Ref ref);
extern const StreamProvider<std::vector<StarredSession>> starredSessionsProvider;

// One session as a mark addresses it: an agent session by its id ("agent"),
// a tmux session by its name ("tmux", no agent, the name as title).
struct SessionRoleKey {
  std::optional<std::string> agent;
  std::string hostId;
  std::string projectId;
  std::optional<std::string> projectPath;
  std::string sessionId;
  std::string sessionKind;
  std::optional<std::string> title;

  bool operator==(const SessionRoleKey&) const = default;
};

enum class SetSessionRoleResult { applied };

// The marks of the profile sessions are stored under at the moment of the
// call. Without a profile nothing is written and every read answers "no
// mark". Database errors reach the caller.
class StarredSessionsWriter {
 public:
  explicit StarredSessionsWriter(Ref ref) : ref_(std::move(ref)) {}

  Task<SetSessionRoleResult> setRole(SessionRoleKey key, SessionListRole role);
  Task<void> setDone(SessionRoleKey key, bool done);
  Task<void> setHidden(SessionRoleKey key, bool hidden);
  Task<SessionListRole> roleOf(SessionRoleKey key);
  Task<bool> isDone(SessionRoleKey key);
  Task<bool> isHidden(SessionRoleKey key);

 private:
  std::optional<std::string> profile() const;
  template <class T>
  using MarkQuery = Task<T> (SessionStarQueries::*)(std::string, std::string, std::string, std::string);
  template <class T>
  Task<T> readMark(SessionRoleKey key, T withoutProfile, MarkQuery<T> query);

  Ref ref_;
};

extern const Provider<StarredSessionsWriter> starredSessionsWriterProvider;

struct ProjectStarredSessionsKey {
  std::optional<std::string> profileId;
  std::string projectId;

  bool operator==(const ProjectStarredSessionsKey&) const = default;
  std::size_t hash() const { return hashValues(profileId.value_or(""), profileId.has_value(), projectId); }
};

// The project's roles from the profile's marks, in the order the marks are
// listed (pinned most recently first).
ProjectStarredSessionIds projectStarredSessionIdsOf(const std::vector<StarredSession>& marks,
                                                    const std::string& projectId);

Stream<ProjectStarredSessionIds> watchProjectStarredSessionIds(Ref ref, const ProjectStarredSessionsKey& key);
extern const ProviderFamily<StreamProvider<ProjectStarredSessionIds>, ProjectStarredSessionsKey> projectStarredSessionIdsProvider;

}  // namespace vessa
