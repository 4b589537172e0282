/*
 * Uploads pending navigation rows and marks them acknowledged with the version the account
 * answers. Store watches, retry timers and retryNow all lead into a drain, one for the active
 * navigation and one for each project. A drain reads the row, notes its local revision, sends it,
 * acknowledges that revision and repeats while the row is still pending. Drains suspend at many
 * points, so profile_ is compared again before each pass and before a retry is scheduled. A key in
 * inFlight_ or retryTimers_ turns further drains of that row away, which keeps uploads of one row
 * from overlapping and keeps the retry delay intact.
 */
#include "state/navigation/nav_outbox.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "database/app_database.h"
#include "domain/files/file_browser_nav_state.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"
#include "state/sync/in_flight_key.h"

namespace vessa {
namespace {

constexpr const char* kArea = "navOutbox";
// Between two uploads of one row that changed again during the first.
constexpr Duration kRepeatDelay = seconds(1);

// The same key indexes inFlight_, retryTimers_ and attempts_ and is handed to the acknowledged
// callback, so its form cannot change in one place alone.
std::string activeKey(const std::string& profileId) { return "active:" + profileId; }

std::string projectKey(const std::string& profileId, const std::string& projectId) {
  return "project:" + profileId + ":" + projectId;
}

// An absent value goes up as an explicit null, which clears the account's column; a key left out
// of the body leaves the column as it was.
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The profile pane leaves `active_project_id` out, so the account keeps the
// project the user returns to.
Json activeNavigationBody(const Profile& row) {
  Json body = Json::object();
  body["active_nav_item_kind"] = textOrNull(row.activeNavItemKind);
  body["active_profile_section"] = row.activeProfileSection;
  body["nav_origin_installation_id"] = textOrNull(row.navOriginInstallationId);
  // A row with no kind at all also differs from "profile", so its project id is sent too, as null
  // when there is none.
  if (row.activeNavItemKind != "profile") body["active_project_id"] = textOrNull(row.activeProjectId);
  return body;
}

constexpr std::string_view kNavVersion = "nav_version";
constexpr std::string_view kVersion = "version";
constexpr std::string_view kNoProfileRow = "Navigation profile update returned no row";
constexpr std::string_view kNoProjectRow = "Navigation project update returned no row";

// Names nav_version as the column to get back, because the acknowledgement needs the version the
// account gave the row.
TableUpdate activeNavigationUpdate(const std::string& profileId, const Profile& row) {
  return TableUpdate{"profiles", {{"id", "eq." + profileId}}, activeNavigationBody(row), {std::string(kNavVersion)}};
}

// The user and project ids together identify the row, so a second upload for the same project
// replaces the first instead of adding a row.
TableUpsert projectNavigationUpsert(const ProjectNavigationUpload& upload, const std::optional<SemanticKey>& key) {
  return TableUpsert{"navigation_project_states",
                     buildProjectNavigationUpsertPayload(upload, key),
                     {"user_id", "project_id"},
                     {std::string(kVersion)}};
}

// The version of the one row a write must answer with.
std::int64_t writtenVersion(const Json& rows, std::string_view column, std::string_view noRow) {
  // An empty array fails here just like two rows would. The drain then treats the upload as failed
  // and keeps the row pending, rather than acknowledging a write that matched nothing.
  if (!rows.is_array() || rows.size() != 1 || !rows[0].is_object()) throw FormatError(std::string(noRow));
  return JsonObjectReader(rows[0], "the written row").requireInt(column);
}

// Text that is no JSON at all goes up as an empty state, replacing the
// account's copy; JSON that is not an object is no state and leaves it.
std::optional<Json> storedFileBrowserState(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Json decoded;
  try {
    decoded = parseJson(*text);
  } catch (const FormatError&) {
    return Json::object();
  }
  // For example, no text and `[1]` both give none, so the upload leaves the file browser keys out,
  // while the broken text `{` has already returned an empty object above.
  if (!decoded.is_object()) return std::nullopt;
  return decoded;
}

}  // namespace

Duration navigationRetryDelay(int attempts) {
  // Bounding the exponent keeps the shift valid for any count. Five failed attempts give 32 s; six
  // or more give 64 s, which the next line cuts to 60 s.
  const int exponent = std::clamp(attempts, 0, 6);
  return std::clamp<Duration>(seconds(1LL << exponent), seconds(1), seconds(60));
}

bool isSyncableNavigationProjectId(const std::optional<std::string>& projectId) {
  return !projectId || isUuid(*projectId);
}

Task<std::optional<SemanticKey>> machineSemanticKey(Ref ref, std::string machineId) {
  auto database = ref.read(databaseProvider);
  auto ownKeyFile = ref.read(ownSemanticKeyFileProvider);
  auto cache = ref.read(semanticKeyCacheProvider);
  // Reading the installation id is inside the try as well, so a failure there also ends in no key
  // rather than in a failed upload.
  try {
    const std::string installationId = co_await database->installationId();
    co_return co_await semanticKeyForMachine(std::move(machineId), installationId, *ownKeyFile, *cache);
  } catch (const std::exception& error) {
    // Without a key the row goes up without its file browser state.
    logFailure(kArea, "semantic key unavailable", error.what());
  }
  co_return std::nullopt;
}

Task<std::optional<SemanticKey>> projectSemanticKey(Ref ref, std::string profileId, std::string projectId) {
  auto database = ref.read(databaseProvider);
  // This read is not caught here: a store failure reaches the drain and counts as a failed upload,
  // unlike a key that cannot be read.
  const auto project = co_await database->projectRow(std::move(profileId), std::move(projectId));
  if (!project) co_return std::nullopt;
  co_return co_await machineSemanticKey(std::move(ref), project->machineId);
}

Json buildProjectNavigationUpsertPayload(const ProjectNavigationUpload& upload,
                                         const std::optional<SemanticKey>& semanticKey) {
  Json payload = Json::object();
  payload["user_id"] = upload.profileId;
  payload["project_id"] = upload.projectId;
  payload["selected_session_kind"] = textOrNull(upload.selectedSessionKind);
  payload["selected_session_id"] = textOrNull(upload.selectedSessionId);
  payload["creating_session_idea_id"] = textOrNull(upload.creatingSessionIdeaId);
  // Both columns are written together. When the encoder returns nothing sealed, the sealed column
  // is set to null so that an older sealed copy does not remain beside the new plain part.
  if (upload.fileBrowserState && semanticKey) {
    FileBrowserCloudState cloud = encodeFileBrowserStateForCloud(*upload.fileBrowserState, *semanticKey);
    payload["file_browser_state"] = std::move(cloud.plain);
    payload["file_browser_state_sealed"] = cloud.sealed ? std::move(*cloud.sealed) : Json(nullptr);
  }
  payload["origin_installation_id"] = textOrNull(upload.originInstallationId);
  return payload;
}

NavOutbox::NavOutbox(Ref ref) : ref_(std::move(ref)) {}

void NavOutbox::resume(std::string profileId) {
  // Being subscribed already means new changes arrive by themselves, so only waiting retries need
  // a push. A subscription that is no longer listening is set up again below.
  if (profile_ == profileId && activeSubscription_.isListening()) {
    retryNow();
    return;
  }
  // Must come before the assignment, because suspend resets profile_. It also drops the previous
  // profile's timers and failure counts.
  suspend();
  profile_ = profileId;
  auto database = ref_.read(databaseProvider);
  // The outbox owns the subscriptions, so a strong pointer in their listeners would keep it alive
  // through itself.
  std::weak_ptr<NavOutbox> weak = weak_from_this();
  activeSubscription_ =
      database->watchPendingActiveNavigation(profileId).listen([weak, profileId](const std::optional<Profile>& row) {
        auto self = weak.lock();
        // A waiting retry keeps its delay: storing the failure text touches the row, and an
        // emission caused by that must not start the upload again at once.
        if (!self || !row || self->retryTimers_.contains(activeKey(profileId))) return;
        self->startDrainActive(profileId);
      });
  projectSubscription_ = database->watchPendingProjectNavigation(profileId).listen(
      [weak, profileId](const std::vector<NavigationProjectState>& rows) {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& row : rows) {
          // The emission lists every pending project, including ones whose upload is running;
          // drainProject turns those away by their in-flight key.
          if (!self->retryTimers_.contains(projectKey(profileId, row.projectId))) {
            self->startDrainProject(profileId, row.projectId);
          }
        }
      });
}

void NavOutbox::suspend() {
  // Running drains are not cancelled; they stop when they next compare their profile with this
  // one. inFlight_ is left as it is because those drains still hold their keys.
  profile_.reset();
  activeSubscription_.cancel();
  projectSubscription_.cancel();
  retryTimers_.clear();
  attempts_.clear();
}

void NavOutbox::retryNow() {
  if (!profile_) return;
  // Timers have to go before the drains start, since a drain refuses a key that still has one.
  // Clearing the counts makes the next failure wait 1 s again.
  retryTimers_.clear();
  attempts_.clear();
  startDrainActive(*profile_);
  // The project watch reports when rows change, and rows that merely wait for a retry have not, so
  // the pending ones are read afresh.
  spawn(drainPendingProjects(*profile_), "navigation upload");
}

void NavOutbox::onAcknowledged(Acknowledged callback) { onAcknowledged_ = std::move(callback); }

Task<void> NavOutbox::drainPendingProjects(std::string profileId) {
  auto self = shared_from_this();
  auto database = ref_.read(databaseProvider);
  const Stream<std::vector<NavigationProjectState>> pending = database->watchPendingProjectNavigation(profileId);
  const auto rows = co_await pending.first();
  // The profile may have been switched or suspended while the rows were being read.
  if (profile_ != profileId) co_return;
  for (const auto& row : rows) startDrainProject(profileId, row.projectId);
}

// The drain runs on after this call returns, so it takes its ids by value.
void NavOutbox::startDrainActive(const std::string& profileId) {
  spawn(drainActive(profileId), "navigation upload");
}

void NavOutbox::startDrainProject(const std::string& profileId, const std::string& projectId) {
  spawn(drainProject(profileId, projectId), "navigation upload");
}

Task<bool> NavOutbox::nextPass(std::string profileId, bool changedDuringUpload) {
  if (profile_ != profileId) co_return false;
  // The first pass goes up without delay; only a repeat waits, which gathers quick successive
  // changes into one upload.
  if (!changedDuringUpload) co_return true;
  co_await sleep(kRepeatDelay);
  // Checked a second time because the outbox may have been suspended during the sleep.
  co_return profile_ == profileId;
}

Task<void> NavOutbox::drainActive(std::string profileId) {
  // Holds the outbox alive across the awaits, even if its provider lets go of it meanwhile.
  auto self = shared_from_this();
  const std::string key = activeKey(profileId);
  // Nothing suspends between this test and taking the key, so on the main loop two drains of one
  // row cannot both get through.
  if (retryTimers_.contains(key) || inFlight_.contains(key)) co_return;
  InFlightKey running(inFlight_, key);
  auto database = ref_.read(databaseProvider);
  // The drain ends as soon as an acknowledgement leaves nothing pending, so
  // the next change starts a drain of its own without waiting.
  for (bool changed = false;; changed = true) {
    if (!co_await nextPass(profileId, changed)) co_return;
    const auto row = co_await database->activeNavigationState(profileId);
    if (!row || !row->localPendingSync) co_return;
    // The acknowledgement names the revision that was sent. If the row is read at revision 7 and
    // edited to 8 during the upload, acknowledging 7 leaves it pending and the next pass sends 8.
    const std::int64_t revision = row->localRevision;
    if (row->activeNavItemKind == "project") {
      // The guard has already reset a navigation whose project is gone.
      if (!row->activeProjectId || !co_await database->guardNavigationProject(profileId, *row->activeProjectId)) {
        attempts_.erase(key);
        co_return;
      }
      if (!isSyncableNavigationProjectId(row->activeProjectId)) {
        // A project id that is no UUID is never sent. Acknowledging with the version the row
        // already has settles it without pretending the account answered.
        co_await database->acknowledgeActiveNavigation(profileId, revision, row->navVersion);
        attempts_.erase(key);
        co_return;
      }
    }
    // co_await is not allowed inside a catch handler, so the exception is carried out of it and
    // dealt with below.
    std::exception_ptr failure;
    try {
      std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
      TableUpdate update = activeNavigationUpdate(profileId, *row);
      const Json rows = co_await client->updateRows(std::move(update));
      const std::int64_t version = writtenVersion(rows, kNavVersion, kNoProfileRow);
      co_await database->acknowledgeActiveNavigation(profileId, revision, version);
      attempts_.erase(key);
      if (onAcknowledged_) co_await callKeepingAlive(onAcknowledged_, key);
      // Read after the callback has finished, so a change made while it ran also leads to another
      // pass.
      const auto after = co_await database->activeNavigationState(profileId);
      if (!after || !after->localPendingSync) co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Named: a temporary closure inside the await is destroyed twice by GCC.
      std::function<Task<std::int64_t>(std::string)> mark = [database, profileId, revision](std::string error) {
        return database->markActiveNavigationSyncFailed(profileId, revision, std::move(error));
      };
      // The in-flight key is still held here, so a store emission caused by recording the failure
      // cannot start a second drain before the timer exists.
      co_await recordFailure(key, failure, std::move(mark));
      std::weak_ptr<NavOutbox> weak = weak_from_this();
      // After a suspend or a profile switch the failure is still recorded on the row, but no timer
      // is left behind for a profile that is no longer drained.
      if (profile_ == profileId) {
        scheduleRetry(key, [weak, profileId] {
          if (auto outbox = weak.lock()) outbox->startDrainActive(profileId);
        });
      }
      co_return;
    }
  }
}

// Follows the same steps as drainActive, but checks the project on every pass, since this row
// always belongs to one, and needs the sealing key of the project's machine.
Task<void> NavOutbox::drainProject(std::string profileId, std::string projectId) {
  auto self = shared_from_this();
  const std::string key = projectKey(profileId, projectId);
  if (retryTimers_.contains(key) || inFlight_.contains(key)) co_return;
  InFlightKey running(inFlight_, key);
  auto database = ref_.read(databaseProvider);
  for (bool changed = false;; changed = true) {
    if (!co_await nextPass(profileId, changed)) co_return;
    const auto row = co_await database->projectNavigationState(profileId, projectId);
    if (!row || !row->localPendingSync) co_return;
    const std::int64_t revision = row->localRevision;
    // A project the account no longer has keeps its row pending, unsent.
    if (!co_await database->guardNavigationProject(profileId, projectId)) {
      attempts_.erase(key);
      co_return;
    }
    if (!isSyncableNavigationProjectId(projectId)) {
      // As with the active navigation, a project that is not the account's is settled locally with
      // its present version.
      co_await database->acknowledgeProjectNavigation(profileId, projectId, revision, row->version);
      attempts_.erase(key);
      co_return;
    }
    std::exception_ptr failure;
    try {
      const auto semanticKey = co_await projectSemanticKey(ref_, profileId, projectId);
      // The values go by position in the struct's order. Neighbouring fields share a type, so
      // swapping the session id and kind would still compile.
      ProjectNavigationUpload upload{row->creatingSessionIdeaId, storedFileBrowserState(row->fileBrowserState),
                                     row->originInstallationId,  profileId,
                                     projectId,                  row->selectedSessionId,
                                     row->selectedSessionKind};
      std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
      TableUpsert upsert = projectNavigationUpsert(upload, semanticKey);
      const Json rows = co_await client->upsertRows(std::move(upsert));
      const std::int64_t version = writtenVersion(rows, kVersion, kNoProjectRow);
      co_await database->acknowledgeProjectNavigation(profileId, projectId, revision, version);
      attempts_.erase(key);
      if (onAcknowledged_) co_await callKeepingAlive(onAcknowledged_, key);
      const auto after = co_await database->projectNavigationState(profileId, projectId);
      if (!after || !after->localPendingSync) co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      std::function<Task<std::int64_t>(std::string)> mark = [database, profileId, projectId,
                                                             revision](std::string error) {
        return database->markProjectNavigationSyncFailed(profileId, projectId, revision, std::move(error));
      };
      co_await recordFailure(key, failure, std::move(mark));
      std::weak_ptr<NavOutbox> weak = weak_from_this();
      if (profile_ == profileId) {
        scheduleRetry(key, [weak, profileId, projectId] {
          if (auto outbox = weak.lock()) outbox->startDrainProject(profileId, projectId);
        });
      }
      co_return;
    }
  }
}

Task<void> NavOutbox::recordFailure(std::string key, std::exception_ptr failure,
                                    std::function<Task<std::int64_t>(std::string)> mark) {
  const std::string error = describeError(failure);
  logFailure(kArea, "upload of " + key + " failed", error);
  // An exception must not escape from here, because the caller schedules the retry only after this
  // returns.
  try {
    co_await callKeepingAlive(std::move(mark), error);
  } catch (const std::exception& markError) {
    // The row stays pending either way; only its error text is missing.
    logFailure(kArea, "could not record the failure of " + key, markError.what());
  }
}

void NavOutbox::scheduleRetry(const std::string& key, std::function<void()> action) {
  // The count is read before it is raised, so the first failure waits 1 s, the second 2 s and the
  // third 4 s. It lasts until an upload succeeds or the retries are reset.
  const int attempts = attempts_[key]++;
  // emplace would keep an existing entry and discard the new timer.
  retryTimers_.erase(key);
  std::weak_ptr<NavOutbox> weak = weak_from_this();
  retryTimers_.emplace(key, Timer::oneShot(navigationRetryDelay(attempts), [weak, key, action = std::move(action)] {
                         auto outbox = weak.lock();
                         if (!outbox) return;
                         // Erasing the timer may destroy this callback: copy what it holds first.
                         const std::string ownKey = key;
                         auto run = action;
                         // The timer must be out of the map before the action runs, or the drain
                         // it starts would see its own key as still waiting and end at once.
                         outbox->retryTimers_.erase(ownKey);
                         run();
                       }));
}

const Provider<NavOutbox> navigationOutboxProvider("navigationOutbox", [](Ref ref) {
  auto outbox = std::make_shared<NavOutbox>(ref);
  // Suspending on disposal cancels the watches and timers, and lets running drains end at their
  // next profile check.
  ref.onDispose([outbox] { outbox->suspend(); });
  return outbox;
});

}  // namespace vessa
