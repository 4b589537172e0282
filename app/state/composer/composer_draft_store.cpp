#include "state/composer/composer_draft_store.h"

#include <utility>

#include "core/errors.h"
#include "core/json.h"
#include "core/log.h"
#include "database/app_database.h"
#include "domain/composer/composer_draft_payload.h"
#include "state/app/core_providers.h"

namespace vessa {

ComposerDraftStore::ComposerDraftStore(Ref ref) : ref_(std::move(ref)) {}

Task<void> ComposerDraftStore::flush(Duration) { co_return; }

void ComposerDraftStore::useProfile(std::optional<std::string> profileId) { profileId_ = std::move(profileId); }

bool ComposerDraftStore::isLeased(const std::string&) const { return false; }

Task<bool> ComposerDraftStore::applyRemote(RemoteComposerDraft draft) {
  const std::string profileId = draft.key.profileId;
  if (profileId_ != profileId) co_return false;
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  const auto local = co_await database->composerDraftRow(draft.key);
  if (profileId_ != profileId) co_return false;
  const bool leased = isLeased(draft.key.draftKey);
  if (!local || local->version >= draft.version || (!leased && !local->localPendingSync)) {
    co_await database->applyRemoteComposerDraft(std::move(draft));
    co_return true;
  }
  ComposerDraftKey key = draft.key;
  co_await database->storeComposerDraftCandidate(key, std::move(draft.text), draft.version,
                                                 std::move(draft.contentSealed), draft.sealedKeyVersion);
  if (!isLeased(key.draftKey)) co_await database->reconcileComposerDraftCandidate(std::move(key));
  co_return true;
}

Task<void> ComposerDraftStore::rehydrateLocked(KeyLookup lookup) {
  if (!profileId_) co_return;
  const std::string profileId = *profileId_;
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  const auto rows = co_await database->lockedComposerDrafts(profileId);
  for (const auto& row : rows) {
    if (profileId_ != profileId) co_return;
    if (!row.contentSealed || !row.sealedKeyVersion) continue;
    const auto key = co_await lookup(row.machineId);
    if (!key || key->version != *row.sealedKeyVersion) continue;
    std::optional<std::string> text;
    try {
      const Json sealed = parseJson(*row.contentSealed);
      if (!sealed.is_object()) continue;
      const auto opened = unsealJson(sealed, key->key);
      if (!opened) continue;
      text = decodeComposerDraftPayload(*opened);
    } catch (const FormatError& error) {
      logLine(std::string("Composer draft left locked: ") + error.what());
      continue;
    }
    if (!text || text->empty() || profileId_ != profileId) continue;
    ComposerDraftKey draftKey{profileId, row.machineId, row.draftKey};
    // A candidate still sealed means the sealed content is the candidate's,
    // not the row's own text.
    if (!row.localCandidateVersion || row.localCandidateText) {
      co_await database->unlockComposerDraftText(std::move(draftKey), std::move(*text));
    } else {
      co_await database->unlockComposerDraftCandidateText(draftKey, std::move(*text));
      if (!isLeased(row.draftKey)) co_await database->reconcileComposerDraftCandidate(std::move(draftKey));
    }
  }
}

}  // namespace vessa
