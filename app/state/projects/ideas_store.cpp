/*
 * Carries out the user's actions on ideas in the local database and then asks the outbox to
 * upload. Typed text takes two steps: scheduleBodyEdit remembers the newest body and, after a
 * pause, writes it without marking it for upload; flushEdits writes it again with the mark. Text
 * that is only scheduled therefore stays on this device until flushEdits or updateBody runs.
 * pendingBodies_ holds what still awaits the marked write, editTimers_ the pauses under way. The
 * stream builders at the end watch the same tables, so changes return to the screen through the
 * database.
 */
#include "state/projects/ideas_store.h"

#include <algorithm>
#include <utility>

#include "core/async/async.h"
#include "core/text/utf16.h"
#include "database/app_database.h"
#include "domain/projects/idea_content.h"
#include "state/app_core/core_providers.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "state/projects/ideas_outbox.h"

namespace vessa {
namespace {

constexpr const char* kLocalHost = "local";
constexpr const char* kSyncLimit = "sync_limit";

// A text that yields no title is stored with none, not with an empty string.
std::optional<std::string> storedTitle(std::string_view text) {
  std::string title = ideaTitleFrom(text);
  if (title.empty()) return std::nullopt;
  return title;
}

}  // namespace

IdeasStore::IdeasStore(Ref ref) : ref_(std::move(ref)), database_(ref_.read(databaseProvider)) {}

// Read afresh on each call, so a change of account applies from the next one. save and deleteIdea
// take it once, so that all their steps concern the same profile.
std::string IdeasStore::profile() const { return *ref_.read(navigationProfileIdProvider); }

// The store's methods keep it alive across their waits, so the provider may be gone by now; the
// check prevents a read through a dead ref. retryNow also ends the back-off of other waiting
// ideas.
void IdeasStore::retryUploads() {
  if (ref_.mounted()) ref_.read(ideasOutboxProvider)->retryNow();
}

Task<IdeaRow> IdeasStore::save(std::string text, std::string hostId, std::string projectId) {
  auto self = shared_from_this();
  requireIdeaTextFits(text);
  const std::string profileId = profile();
  // Strictly below the limit: the idea that fills the last slot still syncs, the one after it is
  // saved on this device only, with the reason in syncError.
  const bool syncable = co_await database_->countSyncableIdeas(profileId, projectId) < IdeaQueries::kSyncableIdeaLimit;
  const std::string installationId = co_await database_->installationId();
  NewIdea idea;
  idea.userId = profileId;
  idea.projectId = std::move(projectId);
  // "local" means something different on every device, so the row names this installation instead.
  // The outbox later looks up the sealing key by this id.
  idea.keyMachineId = hostId == kLocalHost ? installationId : hostId;
  idea.originInstallationId = installationId;
  // The title has to be derived before the text is moved into the body.
  idea.title = storedTitle(text);
  idea.body = std::move(text);
  idea.pending = syncable;
  if (!syncable) idea.syncError = kSyncLimit;
  IdeaRow row = co_await database_->insertIdea(std::move(idea));
  if (syncable) retryUploads();
  co_return row;
}

Task<void> IdeasStore::updateBody(std::string body, std::string ideaId) {
  auto self = shared_from_this();
  requireIdeaTextFits(body);
  // Drops the pause under way, so that an older scheduled body is not written over this one
  // afterwards.
  editTimers_.erase(ideaId);
  co_await writeBody(std::move(ideaId), std::move(body), true);
}

void IdeasStore::scheduleBodyEdit(std::string body, std::string ideaId) {
  // Too long a text is ignored without an error, and the body remembered before it stays. Length
  // is counted in UTF-16 units, so an emoji beyond the basic plane counts as 2.
  if (utf16Length(body) > kIdeaTextLimit) return;
  const auto remembered = std::find_if(pendingBodies_.begin(), pendingBodies_.end(),
                                       [&](const auto& entry) { return entry.first == ideaId; });
  if (remembered == pendingBodies_.end()) {
    pendingBodies_.emplace_back(ideaId, std::move(body));
  } else {
    remembered->second = std::move(body);
  }
  std::weak_ptr<IdeasStore> weak = weak_from_this();
  // Each call replaces the idea's timer, so the write happens only once the typing has paused for
  // kEditDelay.
  editTimers_.insert_or_assign(ideaId, Timer::oneShot(kEditDelay, [weak, ideaId] {
                                 auto self = weak.lock();
                                 if (!self) return;
                                 // Erasing the timer destroys this callback: copy what it holds first.
                                 const std::string id = ideaId;
                                 self->editTimers_.erase(id);
                                 // The body is looked up when the timer fires, not captured, so
                                 // the newest one is written. The entry stays in the list, because
                                 // this write does not mark the idea for upload.
                                 for (const auto& [pendingId, body] : self->pendingBodies_) {
                                   if (pendingId != id) continue;
                                   spawn(self->writeBody(id, body, false), "idea edit");
                                   break;
                                 }
                               }));
}

Task<void> IdeasStore::flushEdits() {
  auto self = shared_from_this();
  editTimers_.clear();
  // The list is taken out before the first wait: a body scheduled during a write goes into the
  // new, empty list and cannot disturb this loop.
  auto bodies = std::exchange(pendingBodies_, {});
  for (auto& [ideaId, body] : bodies) co_await writeBody(ideaId, std::move(body), true);
}

Task<void> IdeasStore::writeBody(std::string ideaId, std::string body, bool markPending) {
  auto self = shared_from_this();
  auto title = storedTitle(body);
  co_await database_->updateIdeaPlaintext(profile(), ideaId, body, std::move(title), markPending);
  if (!markPending) co_return;
  // A body scheduled during the write is newer and waits for the next flush.
  std::erase_if(pendingBodies_, [&](const auto& entry) { return entry.first == ideaId && entry.second == body; });
  retryUploads();
}

Task<void> IdeasStore::deleteIdea(std::string ideaId) {
  auto self = shared_from_this();
  const std::string profileId = profile();
  // Read before the deletion, since a hard delete leaves no row from which to learn the project.
  const auto row = co_await database_->ideaRow(profileId, ideaId);
  const bool removed = co_await database_->hardDeleteNeverSyncedIdea(profileId, ideaId);
  // An idea that the hard delete did not remove is marked instead, so that the outbox can send the
  // deletion.
  if (!removed) co_await database_->markIdeaDeleted(profileId, ideaId);
  if (row) {
    const auto navigation = co_await database_->projectNavigationState(profileId, row->projectId);
    // Either field may still point at this idea; the reference is cleared so that it does not name
    // a deleted one.
    if (navigation &&
        (navigation->creatingSessionIdeaId == ideaId || navigation->localCreatingSessionIdeaId == ideaId)) {
      co_await ref_.read(activeNavigationWriterProvider)->setCreatingSessionIdea(std::nullopt, row->projectId, true);
    }
  }
  std::int64_t promoted = 0;
  // A removed row can free a slot under the limit at once. For a marked deletion the outbox does
  // this after the server has accepted it.
  if (removed && row) promoted = co_await database_->promoteLocalOnlyIdeas(profileId, row->projectId);
  if (!removed || promoted > 0) retryUploads();
}

Task<SetIdeaPinnedResult> IdeasStore::setPinned(std::string ideaId, bool pinned) {
  auto self = shared_from_this();
  const SetIdeaPinnedResult result = co_await database_->setIdeaPinned(profile(), std::move(ideaId), pinned);
  if (result == SetIdeaPinnedResult::updated) retryUploads();
  co_return result;
}

Task<void> IdeasStore::claimLocal(std::string userId) {
  auto self = shared_from_this();
  const auto moved = co_await database_->claimLocalIdeas(std::move(userId));
  if (moved > 0) retryUploads();
}

const Provider<IdeasStore> ideasStoreProvider("ideasStore", [](Ref ref) { return std::make_shared<IdeasStore>(ref); });

Stream<std::vector<IdeaRow>> buildProjectIdeas(Ref ref, const std::string& projectId) {
  const auto profileId = ref.watch(navigationProfileIdProvider);
  auto database = ref.watch(databaseProvider);
  // The mapping changes nothing; its capture keeps the database alive as long as the stream.
  return database->watchIdeas(*profileId, projectId).map([database](const std::vector<IdeaRow>& rows) { return rows; });
}

Stream<std::optional<std::string>> buildCreatingSessionIdea(Ref ref, const std::string& projectId) {
  const auto profileId = ref.watch(navigationProfileIdProvider);
  auto database = ref.watch(databaseProvider);
  return database->watchProjectNavigationState(*profileId, projectId)
      .map([database](const std::optional<NavigationProjectState>& row) -> std::optional<std::string> {
        if (!row) return std::nullopt;
        // The first field wins; the local one counts only when that is empty.
        return row->creatingSessionIdeaId ? row->creatingSessionIdeaId : row->localCreatingSessionIdeaId;
      });
}

const ProviderFamily<StreamProvider<std::vector<IdeaRow>>, std::string> projectIdeasProvider(
    "projectIdeas", buildProjectIdeas, {.autoDispose = true});
const ProviderFamily<StreamProvider<std::optional<std::string>>, std::string> creatingSessionIdeaProvider(
    "creatingSessionIdea", buildCreatingSessionIdea, {.autoDispose = true});

}  // namespace vessa
