/*
 * Merges a row of the account into the local store in two steps. A merge method builds a chain key
 * from the row's identity and queues an apply method on that chain. The apply method reads the
 * local row, lets a rule function choose between keeping, queueing, recording the version and
 * applying, and then writes. Between its waits it asks isCurrent_ again, because the user or the
 * start may have changed meanwhile. Semantic keys are looked up under a time limit, so a slow
 * lookup does not hold its chain for long.
 */
#include "state/navigation_sync/navigation_remote_merges.h"

#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/instant.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/composer/composer_draft_payload.h"
#include "domain/files/file_browser_nav_state.h"
#include "domain/navigation/navigation_remote_rules.h"
#include "state/app_core/core_providers.h"
#include "state/composer/composer_draft_store.h"
#include "state/navigation/navigation_remote_signals.h"

namespace vessa {
namespace {

// Awaits `settled()` and not the future itself, so a failed predecessor does not throw here and
// this action still runs. `action` is a parameter and so lives in this coroutine's frame until its
// task ends; a task made by a lambda may still read the lambda's captures.
Task<void> runAfter(std::optional<Future<void>> previous, std::function<Task<void>()> action) {
  if (previous) co_await previous->settled();
  Task<void> task = action();
  co_await std::move(task);
}

std::optional<Instant> timeOf(const Json& row, const char* key) {
  const auto found = row.find(key);
  if (found == row.end() || !found->is_string()) return std::nullopt;
  return Instant::parseIso8601(found->get_ref<const std::string&>());
}

}  // namespace

// Turns an AppError into "no key"; other exception types still reach the caller. Callers cannot
// tell a key that does not exist from one that came too late, and treat both alike.
Task<std::optional<SemanticKey>> boundedNavigationSemanticKey(Task<std::optional<SemanticKey>> pending) {
  try {
    std::string what = "semantic key lookup";
    Task<std::optional<SemanticKey>> bounded =
        withTimeout(std::move(pending), kNavigationSemanticKeyLimit, what);
    co_return co_await std::move(bounded);
  } catch (const AppError& error) {
    // Without the key the sealed part stays closed, which the merge allows for.
    logLine(std::string("navigation: semantic key not available: ") + error.what());
  }
  co_return std::nullopt;
}

NavigationRemoteMerges::NavigationRemoteMerges(Ref ref, IsCurrent isCurrent, MachineKey machineKey,
                                               ProjectKey projectKey)
    : ref_(std::move(ref)),
      isCurrent_(std::move(isCurrent)),
      machineKey_(std::move(machineKey)),
      projectKey_(std::move(projectKey)),
      chains_(std::make_shared<std::map<std::string, Future<void>>>()) {}

// The map holds the last future of a chain. With A running under "active:u1", B waits for A and
// takes its place in the map, and C then waits for B. Nothing is awaited between the lookup and
// the insert, so two callers on the main loop do not pick the same predecessor.
Future<void> NavigationRemoteMerges::serial(const std::string& key, std::function<Task<void>()> action) {
  std::optional<Future<void>> previous;
  if (const auto found = chains_->find(key); found != chains_->end()) previous = found->second;
  Future<void> chained = runAfter(std::move(previous), std::move(action)).start();
  chains_->insert_or_assign(key, chained);
  std::weak_ptr<std::map<std::string, Future<void>>> weak = chains_;
  // Drops the key when its last action ends, so the map does not grow with the rows seen. The
  // comparison protects a longer chain: if A ends after B was queued, the map holds B's future,
  // and erasing that would let C start beside B.
  chained.onCompleteWith([weak, key](const FutureBase& done) {
    const auto chains = weak.lock();
    if (!chains) return;
    const auto found = chains->find(key);
    if (found != chains->end() && FutureBase(found->second) == done) chains->erase(found);
  });
  return chained;
}

// The key names the user but not the generation, so a merge left from an older start and one of
// the new start still run in order. The lambda holds `self`, which keeps this object alive while
// the merge waits.
Task<void> NavigationRemoteMerges::mergeActive(Json row, NavigationMergeScope scope) {
  auto self = shared_from_this();
  const std::string key = "active:" + scope.userId;
  Future<void> done = serial(key, [self, row = std::move(row), scope]() { return self->applyActive(row, scope); });
  co_await done;
}

Task<void> NavigationRemoteMerges::mergeProject(std::string projectId, Json row, NavigationMergeScope scope) {
  auto self = shared_from_this();
  const std::string key = "project:" + scope.userId + ":" + projectId;
  Future<void> done = serial(key, [self, projectId, row = std::move(row), scope]() {
    return self->applyProject(projectId, row, scope);
  });
  co_await done;
}

// The identity is checked before queueing because the chain key is built from it. A row without a
// string machine_id, a string draft_key or an integer version is dropped without an error; the
// remaining fields are read in applyDraft.
Task<void> NavigationRemoteMerges::mergeDraft(Json row, NavigationMergeScope scope) {
  if (!row.is_object()) co_return;
  const auto machine = row.find("machine_id");
  const auto draft = row.find("draft_key");
  const auto version = row.find("version");
  if (machine == row.end() || !machine->is_string() || draft == row.end() || !draft->is_string() ||
      version == row.end() || !version->is_number_integer()) {
    co_return;
  }
  std::string machineId = machine->get<std::string>();
  std::string draftKey = draft->get<std::string>();
  const std::int64_t remoteVersion = version->get<std::int64_t>();
  auto self = shared_from_this();
  const std::string key = "draft:" + machineId + ":" + draftKey;
  Future<void> done = serial(key, [self, machineId, draftKey, remoteVersion, row = std::move(row), scope]() {
    return self->applyDraft(machineId, draftKey, remoteVersion, row, scope);
  });
  co_await done;
}

Task<void> NavigationRemoteMerges::applyActive(Json row, NavigationMergeScope scope) {
  auto self = shared_from_this();
  const std::string& user = scope.userId;
  if (!isCurrent_(scope.generation, user)) co_return;
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  const auto local = co_await database->activeNavigationState(user);
  // The read let other work run on the loop, an account change for example, so the scope is asked
  // again before anything is written.
  if (!isCurrent_(scope.generation, user)) co_return;

  const RemoteRowStamp stamp = activeRowStamp(row);
  const JsonObjectReader reader(row, "active navigation");
  const auto kind = reader.optionalString("active_nav_item_kind");
  const auto projectId = reader.optionalString("active_project_id");
  const auto section = reader.optionalString("active_profile_section");

  std::optional<LocalActiveNavigation> localActive;
  if (local) {
    localActive = LocalActiveNavigation{local->activeNavItemKind, local->activeProjectId, local->activeProfileSection,
                                        local->localPendingSync, local->navVersion};
  }
  // queueLocal marks the local navigation for upload instead of taking the row. recordVersion
  // stores the account's version number and leaves the local navigation as it is. Only apply goes
  // on to the code below the switch.
  switch (activeNavigationMergeAction(scope.installationId, localActive, stamp.origin, stamp.version,
                                      scope.remoteWins)) {
    case NavigationMergeAction::keep:
      co_return;
    case NavigationMergeAction::queueLocal:
      co_await database->markActiveNavigationPending(user, scope.installationId);
      co_return;
    case NavigationMergeAction::recordVersion:
      co_await database->recordActiveServerVersion(user, stamp.version);
      co_return;
    case NavigationMergeAction::apply:
      break;
  }
  if (kind == "project") {
    // The guard may also reset a local navigation to a project that left
    // the account.
    bool accepted = false;
    // A project row without active_project_id leaves `accepted` false, like a project the guard
    // refuses. In both cases the version alone is recorded, and the navigation is not pointed at
    // that project.
    if (projectId) accepted = co_await database->guardNavigationProject(user, *projectId);
    if (!accepted) {
      if (isCurrent_(scope.generation, user)) co_await database->recordActiveServerVersion(user, stamp.version);
      co_return;
    }
  }
  if (!isCurrent_(scope.generation, user)) co_return;

  RemoteActiveNavigation remote;
  remote.profileId = user;
  remote.itemKind = kind;
  remote.profileSection = section.value_or("devices");
  remote.projectId = projectId;
  remote.originInstallationId = stamp.origin;
  remote.updatedAt = timeOf(row, "nav_updated_at");
  remote.version = stamp.version;
  remote.remoteWins = scope.remoteWins;
  const bool applied = co_await database->applyRemoteActiveNavigation(std::move(remote));
  // Signals a pointer only when it was stored and came from another installation; the echo of a
  // change made here would otherwise pass for a remote move.
  if (applied && projectId && stamp.origin != scope.installationId && isCurrent_(scope.generation, user)) {
    ref_.read(navigationRemoteSignalsProvider.notifier())->recordProjectPointer(*projectId);
  }
}

Task<void> NavigationRemoteMerges::applyProject(std::string projectId, Json row, NavigationMergeScope scope) {
  auto self = shared_from_this();
  const std::string& user = scope.userId;
  if (!isCurrent_(scope.generation, user)) co_return;
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  const auto local = co_await database->projectNavigationState(user, projectId);
  if (!isCurrent_(scope.generation, user)) co_return;

  const RemoteRowStamp stamp = projectRowStamp(row);
  const JsonObjectReader reader(row, "project navigation");
  const auto sessionKind = reader.optionalString("selected_session_kind");
  const auto sessionId = reader.optionalString("selected_session_id");
  // Nested so that the store can tell a row that lacks the field (outer none) from one that has it
  // without a value (inner none).
  std::optional<std::optional<std::string>> creatingIdea;
  if (reader.has("creating_session_idea_id")) creatingIdea = reader.optionalString("creating_session_idea_id");

  std::optional<LocalNavigationStamp> localStamp;
  if (local) localStamp = LocalNavigationStamp{local->localPendingSync, local->version};
  switch (navigationMergeAction(scope.installationId, localStamp, stamp.origin, stamp.version, scope.remoteWins)) {
    case NavigationMergeAction::keep:
    // Unlike applyActive, a queueLocal result writes nothing here and leaves the pending flag as
    // it is.
    case NavigationMergeAction::queueLocal:
      co_return;
    case NavigationMergeAction::recordVersion:
      co_await database->recordProjectServerVersion(user, projectId, stamp.version);
      co_return;
    case NavigationMergeAction::apply:
      break;
  }

  // The store keeps what it is given: a row silent about the file browser
  // must hand the local state back.
  const std::optional<std::string> localState = local ? local->fileBrowserState : std::nullopt;
  std::optional<std::string> fileBrowserState = localState;
  if (remoteCarriesFileBrowserState(row)) {
    fileBrowserState = co_await fileBrowserStateToStore(projectId, row, localState, scope);
  }
  if (!isCurrent_(scope.generation, user)) co_return;

  RemoteProjectNavigation remote;
  remote.profileId = user;
  remote.projectId = projectId;
  remote.sessionKind = sessionKind;
  remote.sessionId = sessionId;
  remote.creatingSessionIdeaId = creatingIdea;
  remote.fileBrowserState = std::move(fileBrowserState);
  remote.originInstallationId = stamp.origin;
  remote.updatedAt = timeOf(row, "updated_at");
  remote.version = stamp.version;
  remote.remoteWins = scope.remoteWins;
  const bool applied = co_await database->applyRemoteProjectNavigation(std::move(remote));
  // The signal is for a session selected on another installation. The account check is one more
  // wait, hence the scope check after it.
  if (!applied || !sessionId || stamp.origin == scope.installationId) co_return;
  const bool accountProject = co_await database->isAccountProject(user, projectId);
  if (accountProject && isCurrent_(scope.generation, user)) {
    ref_.read(navigationRemoteSignalsProvider.notifier())->pulseSession(projectId);
  }
}

Task<void> NavigationRemoteMerges::applyDraft(std::string machineId, std::string draftKey, std::int64_t version,
                                              Json row, NavigationMergeScope scope) {
  auto self = shared_from_this();
  const std::string& user = scope.userId;
  if (!isCurrent_(scope.generation, user)) co_return;
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  std::shared_ptr<ComposerDraftStore> drafts = ref_.read(composerDraftStoreProvider);
  const ComposerDraftKey key{user, machineId, draftKey};
  const auto local = co_await database->composerDraftRow(key);
  if (!isCurrent_(scope.generation, user)) co_return;

  const JsonObjectReader reader(row, "composer draft");
  const auto origin = reader.optionalString("origin_installation_id");
  std::optional<LocalDraftStamp> localStamp;
  // The lease is read after the wait for the local row, so the rule sees whether the draft is held
  // now and not when the merge was queued.
  if (local) localStamp = LocalDraftStamp{local->localPendingSync, local->version, drafts->isLeased(draftKey)};
  switch (draftMergeAction(scope.installationId, localStamp, origin, version, scope.remoteWins)) {
    case NavigationMergeAction::keep:
    case NavigationMergeAction::queueLocal:
      co_return;
    case NavigationMergeAction::recordVersion:
      co_await database->recordComposerDraftServerVersion(key, version);
      co_return;
    case NavigationMergeAction::apply:
      break;
  }

  std::optional<std::string> sealedText;
  std::optional<std::int64_t> keyVersion;
  const auto sealed = row.find("content_sealed");
  const bool hasSealed = sealed != row.end() && !sealed->is_null();
  if (hasSealed) sealedText = toJsonText(*sealed);
  if (const auto found = row.find("sealed_key_version"); found != row.end() && found->is_number_integer()) {
    keyVersion = found->get<std::int64_t>();
  }

  // `text` has two kinds of empty. An empty string means the account's draft has no content, as
  // the row has nothing sealed; none means there is content that could not be opened. Mixing them
  // up would show a locked draft as an empty one. The sealed text is handed on in both sealed
  // cases, opened or not.
  std::optional<std::string> text;
  if (!hasSealed) {
    text = std::string();
  } else {
    Task<std::optional<SemanticKey>> lookup = machineKey_(machineId);
    const auto machineKey = co_await boundedNavigationSemanticKey(std::move(lookup));
    if (!isCurrent_(scope.generation, user)) co_return;
    // Without the key of the sealing version the draft stays locked until
    // the key arrives and the sync opens it.
    if (machineKey) text = openComposerDraftContent(*sealed, keyVersion, *machineKey);
  }

  RemoteComposerDraft received;
  received.key = key;
  received.contentSealed = std::move(sealedText);
  received.sealedKeyVersion = keyVersion;
  received.text = std::move(text);
  received.originInstallationId = origin;
  const auto updatedAt = timeOf(row, "updated_at");
  // A row without a usable time counts as changed now, by the loop's clock.
  received.updatedAtMs = (updatedAt ? *updatedAt : EventLoop::current().clock().now()).millisecondsSinceEpoch();
  received.version = version;
  received.remoteWins = scope.remoteWins;
  co_await drafts->applyRemote(std::move(received));
}

// Combines the local state with the row's plain and sealed parts into the JSON text to store. The
// reference parameters stay valid across the wait because applyProject awaits this call directly
// and its frame owns what they refer to. A result of none goes to the store as it is, with no
// return to the local text.
Task<std::optional<std::string>> NavigationRemoteMerges::fileBrowserStateToStore(
    const std::string& projectId, const Json& row, const std::optional<std::string>& localState,
    const NavigationMergeScope& scope) {
  std::optional<Json> local;
  if (localState) {
    try {
      Json parsed = parseJson(*localState);
      if (parsed.is_object()) local = std::move(parsed);
    } catch (const FormatError&) {
      // An unreadable local state has no paths to keep.
    }
  }
  // Keeps an absent key (none) apart from a key present with null (a JSON null), so the decoder
  // can tell them apart.
  auto part = [&row](const char* key) -> std::optional<Json> {
    const auto found = row.find(key);
    if (found == row.end()) return std::nullopt;
    return *found;
  };
  const auto plain = part("file_browser_state");
  const auto sealed = part("file_browser_state_sealed");
  Task<std::optional<SemanticKey>> lookup = projectKey_(scope.userId, projectId);
  const auto key = co_await boundedNavigationSemanticKey(std::move(lookup));
  const auto decoded = decodeFileBrowserStateFromCloud(local, plain, sealed, key);
  if (!decoded) co_return std::nullopt;
  co_return toJsonText(*decoded);
}

}  // namespace vessa
