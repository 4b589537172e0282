#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "database/tables/account_composer_drafts.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// The body of `put_composer_draft` for one pending row: its text sealed with
// the machine's key (null content for an empty draft), the version this
// device last saw as the expected one and the row's mutation id.
Json composerDraftUploadParams(const ComposerDraftRow& row, const SemanticKey& key);

// Uploads one account profile's pending composer drafts with compare and
// swap: 7 s after a draft's last local revision, at once on retryNow. A
// refused upload hands the account's text to the draft store as a candidate;
// a failed one is retried after navigationRetryDelay. Main loop only.
class DraftOutbox : public std::enable_shared_from_this<DraftOutbox> {
 public:
  // Awaited after each accepted upload with the outbox key of the draft.
  using UploadHook = std::function<Task<void>(std::string outboxKey)>;

  static constexpr Duration kQuietTime = seconds(7);

  explicit DraftOutbox(Ref ref);
  DraftOutbox(const DraftOutbox&) = delete;
  DraftOutbox& operator=(const DraftOutbox&) = delete;

  // Uploads the profile's drafts from now on; for the profile already
  // followed it only retries at once.
  void resume(std::string profileId);
  // Stops everything; an answer still on its way is dropped.
  void suspend();
  // Drops the waits and uploads every pending draft at once.
  void retryNow();
  void onAcknowledged(UploadHook hook) { uploadHook_ = std::move(hook); }

  const std::optional<std::string>& currentProfile() const { return profile_; }

 private:
  void onPendingRows(const std::string& profileId, const std::vector<ComposerDraftRow>& rows);
  Task<void> drainAllPending(std::string profileId);
  void startDrain(const std::string& profileId, const std::string& machineId, const std::string& draftKey);
  Task<void> drain(std::string profileId, std::string machineId, std::string draftKey);
  // True when the loop goes on with the row's next revision.
  Task<bool> uploadOnce(std::string profileId, std::string machineId, std::string draftKey, SemanticKey key);
  void scheduleRetry(const std::string& profileId, const std::string& machineId, const std::string& draftKey);

  Ref ref_;
  std::optional<std::string> profile_;
  StreamSubscription pending_;
  std::set<std::string> inFlight_;
  std::map<std::string, Timer> uploadTimers_;
  std::map<std::string, Timer> retryTimers_;
  std::map<std::string, int> attempts_;
  std::map<std::string, std::int64_t> seenRevisions_;
  UploadHook uploadHook_;
};

extern const Provider<DraftOutbox> draftOutboxProvider;

}  // namespace vessa
