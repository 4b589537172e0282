#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/account_composer_drafts.h"
#include "domain/composer/composer_draft_reconcile.h"

namespace vessa {

class AppDatabase;

// Which composer's draft: the profile (a user id, or "local" while signed
// out), the machine of the composer's project (this installation's id for
// this computer) and the draft key.
struct ComposerDraftKey {
  std::string profileId;
  std::string machineId;
  std::string draftKey;
};

// A draft as the server holds it; `text` is nothing when its sealed content
// was not opened.
struct RemoteComposerDraft {
  ComposerDraftKey key;
  std::optional<std::string> text;
  std::optional<std::string> originInstallationId;
  std::int64_t updatedAtMs = 0;
  std::int64_t version = 0;
  std::optional<std::string> contentSealed;
  std::optional<std::int64_t> sealedKeyVersion;
  // Adopt even over a pending local draft or a stored version as high.
  bool remoteWins = false;
};

// Composer drafts that follow the user across devices. Each local edit
// raises `local_revision`; an upload is acknowledged only for the revision it
// carried. A newer server text that meets unsent local changes is kept as a
// candidate and merged three ways against `local_base_text`, the last text
// both sides agreed on; when both changed, the row waits in conflict.
class ComposerDraftQueries {
 public:
  Task<std::optional<ComposerDraftRow>> composerDraftRow(ComposerDraftKey key);
  // The profile's drafts, oldest change first.
  Task<std::vector<ComposerDraftRow>> composerDraftRows(std::string profileId);
  Stream<std::optional<ComposerDraftRow>> watchComposerDraftRow(ComposerDraftKey key);
  // Pending drafts that are not in conflict, oldest change first.
  Stream<std::vector<ComposerDraftRow>> watchPendingComposerDrafts(std::string profileId);
  // A local edit; typing over a conflict rebases the text onto the candidate.
  Task<void> setComposerDraft(ComposerDraftKey key, std::string text, std::int64_t updatedAtMs,
                              std::optional<std::string> originInstallationId, bool pending);
  // Gives the pending revision its idempotency id, reused by retries of that
  // revision; the row as stored afterwards.
  Task<std::optional<ComposerDraftRow>> ensureComposerDraftMutation(ComposerDraftKey key);
  Task<void> acknowledgeComposerDraft(ComposerDraftKey key, std::int64_t revision, std::string uploadedText,
                                      std::int64_t serverVersion);
  Task<void> recordComposerDraftServerVersion(ComposerDraftKey key, std::int64_t serverVersion);
  // False, writing nothing, for a pending row or one of this version or
  // newer, unless the remote wins.
  Task<bool> applyRemoteComposerDraft(RemoteComposerDraft remote);
  Task<void> storeComposerDraftCandidate(ComposerDraftKey key, std::optional<std::string> text, std::int64_t version,
                                         std::optional<std::string> contentSealed = std::nullopt,
                                         std::optional<std::int64_t> sealedKeyVersion = std::nullopt);
  // Nothing while there is no candidate or its text is still sealed.
  Task<std::optional<ComposerDraftReconcileDecision>> reconcileComposerDraftCandidate(ComposerDraftKey key);
  // Keeps the local text over the candidate, to be uploaded on its version.
  Task<void> dismissComposerDraftCandidate(ComposerDraftKey key);
  // Queues again the drafts this installation wrote for `machineId` (by
  // default this installation), so they are sealed under a new key.
  Task<void> markAllLocalComposerDraftsPending(std::string profileId,
                                               std::optional<std::string> machineId = std::nullopt);
  Task<std::vector<ComposerDraftRow>> lockedComposerDrafts(std::string profileId);
  Task<void> unlockComposerDraftText(ComposerDraftKey key, std::string text);
  Task<void> unlockComposerDraftCandidateText(ComposerDraftKey key, std::string text);

 private:
  friend class AppDatabase;  // the only class that derives from this
  ComposerDraftQueries() = default;
  AppDatabase& database();
};

}  // namespace vessa
