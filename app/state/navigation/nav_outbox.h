#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/async/clock.h"
#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// The wait before the next upload after `attempts` failed ones: 1 s doubling
// up to 32 s, then 60 s; shared by the account outboxes.
Duration navigationRetryDelay(int attempts);

// True for no project and for a UUID in either letter case: only such
// projects are the account's to know.
bool isSyncableNavigationProjectId(const std::optional<std::string>& projectId);

// The key that seals what names paths on `machineId`: this computer's own
// key for "local" and this installation, else the cached copy; none when
// there is none or it cannot be read.
Task<std::optional<SemanticKey>> machineSemanticKey(Ref ref, std::string machineId);
// The key of the machine that holds the project; none without its row.
Task<std::optional<SemanticKey>> projectSemanticKey(Ref ref, std::string profileId, std::string projectId);

// One project's navigation as the account table `navigation_project_states`
// receives it.
struct ProjectNavigationUpload {
  std::optional<std::string> creatingSessionIdeaId;
  // The decoded file browser state, a JSON object.
  std::optional<Json> fileBrowserState;
  std::optional<std::string> originInstallationId;
  std::string profileId;
  std::string projectId;
  std::optional<std::string> selectedSessionId;
  std::optional<std::string> selectedSessionKind;
};

// The upsert body. The file browser keys are sent only with both a state and
// a key, so an account row keeps its sealed state rather than losing it to a
// device that cannot seal.
Json buildProjectNavigationUpsertPayload(const ProjectNavigationUpload& upload,
                                         const std::optional<SemanticKey>& semanticKey);

// Uploads the navigation rows that the writer marked pending, for one account
// profile at a time: the active navigation as an update of `profiles`, each
// project's row as an upsert into `navigation_project_states`. A failed
// upload keeps its row pending and is retried after navigationRetryDelay.
// Main loop only.
class NavOutbox : public std::enable_shared_from_this<NavOutbox> {
 public:
  // Awaited after each acknowledged upload with its key: "active:<profile>"
  // or "project:<profile>:<project>".
  using Acknowledged = std::function<Task<void>(std::string key)>;

  explicit NavOutbox(Ref ref);
  NavOutbox(const NavOutbox&) = delete;
  NavOutbox& operator=(const NavOutbox&) = delete;

  // Drains the profile's pending rows from now on; for the profile already
  // drained it only retries at once.
  void resume(std::string profileId);
  // Stops everything; a running upload still lands in the store, then stops.
  void suspend();
  // Drops the waiting retries and drains everything pending at once.
  void retryNow();
  void onAcknowledged(Acknowledged callback);

  const std::optional<std::string>& currentProfile() const { return profile_; }

 private:
  Task<void> drainActive(std::string profileId);
  Task<void> drainProject(std::string profileId, std::string projectId);
  Task<void> drainPendingProjects(std::string profileId);
  // False once the profile is no longer drained; a row that changed during
  // its upload first waits a second, then goes up once more.
  Task<bool> nextPass(std::string profileId, bool changedDuringUpload);
  // Stores the failure's text on the row; the row stays pending.
  Task<void> recordFailure(std::string key, std::exception_ptr failure,
                           std::function<Task<std::int64_t>(std::string error)> mark);
  void scheduleRetry(const std::string& key, std::function<void()> action);
  void startDrainActive(const std::string& profileId);
  void startDrainProject(const std::string& profileId, const std::string& projectId);

  Ref ref_;
  std::optional<std::string> profile_;
  StreamSubscription activeSubscription_;
  StreamSubscription projectSubscription_;
  std::set<std::string> inFlight_;
  std::map<std::string, Timer> retryTimers_;
  std::map<std::string, int> attempts_;
  Acknowledged onAcknowledged_;
};

extern const Provider<NavOutbox> navigationOutboxProvider;

}  // namespace vessa
