#pragma once

#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "database/browser/pinned_link_queries.h"
#include "domain/sync/downlink_pages.h"
#include "domain/sync/downlink_round.h"
#include "domain/sync/downlink_values.h"

namespace vessa {

class AppDatabase;
class DeviceEnvelopeSync;
class DeviceSealContext;
class SupabaseRuntime;

// One pulled page of the account's pinned links: the rows as the backend
// listed them and, by link id, the content this device could open.
struct PinnedLinksPage {
  std::map<std::string, std::optional<PinnedLinkContent>> opened;
  Json rows;
};

// Carries the signed-in user's pinned links to the account sealed for the
// user's devices, and brings the account's back. Each link drains on its
// own: its waiting edits go up one push at a time, versioned, and a failed
// link waits for its own retry with a growing delay while the others go on.
// A conflict keeps the local edit and re-reads the dataset from the start,
// so that the retry pushes against the version the account now holds. In a
// round it pulls the dataset, opens the links sealed before this device
// could read them, queues a re-seal of the links whose recipients changed
// and pushes what waits. Links saved while signed out never go up. Main
// loop only.
class PinnedLinksRemoteSync : public std::enable_shared_from_this<PinnedLinksRemoteSync> {
 public:
  static constexpr const char* kUpsertRpc = "upsert_pinned_link";
  static constexpr const char* kDeleteRpc = "delete_pinned_link";
  static constexpr const char* kTable = "pinned_links";
  // Between two pushes of one link, so that quick edits go up together.
  static constexpr Duration kDrainSpacing = seconds(1);

  explicit PinnedLinksRemoteSync(Ref ref);
  PinnedLinksRemoteSync(const PinnedLinksRemoteSync&) = delete;
  PinnedLinksRemoteSync& operator=(const PinnedLinksRemoteSync&) = delete;

  // Follows the signed-in user through `ref` as long as its provider lives.
  void followSignedInUser(const Ref& ref);
  // Pushes the user's waiting links from now on; for the user already
  // served it only retries at once.
  void resume(const std::string& userId);
  // Stops pushing; a running drain ends at its next turn.
  void suspend();
  // Drops the waiting retries and pushes every waiting link at once.
  void retryNow();
  // Pulls the dataset, then opens, queues re-seals and pushes for the
  // round's user; failed when the pull or a push failed.
  Task<DownlinkDatasetStatus> reconcileForRound(DownlinkRound round);
  // Opens every locked link of the served user that this device can open now.
  Task<void> hydrateLockedRows();
  // Final: nothing more is pushed.
  void dispose();
  // One page of the user's links for the round, opened where this device can.
  Task<DownlinkPage<PinnedLinksPage>> fetchPage(std::string userId, DownlinkRound round,
                                                std::optional<std::string> filter);

  const std::optional<std::string>& currentUserId() const { return userId_; }
  bool isSubscribed() const { return pending_.isListening(); }
  std::size_t drainsInFlight() const { return inFlight_.size(); }
  std::size_t retriesWaiting() const { return retryTimers_.size(); }

 private:
  using LinkKey = std::pair<std::string, std::string>;

  bool serves(const std::string& userId) const { return !disposed_ && userId_ == userId; }
  std::shared_ptr<const DeviceSealContext> sealContextFor(const std::string& userId) const;
  void pushAll(const std::string& userId, const std::vector<PinnedLink>& rows, bool skipWaiting);
  Task<void> retryPending(std::string userId);
  // The running drain of the link, or a new one; true when nothing is left.
  Future<bool> push(const std::string& userId, const std::string& linkId);
  Task<bool> drain(std::string userId, std::string linkId);
  Task<bool> drainTurns(std::string userId, std::string linkId);
  Task<void> pushRow(PinnedLink row);
  Task<void> recordFailure(std::string userId, std::string linkId, std::exception_ptr error);
  void scheduleRetry(const LinkKey& key);
  Task<void> queueReseals(std::string userId);
  Task<bool> flushPending(std::string userId);

  Ref ref_;
  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<SupabaseRuntime> backend_;
  std::shared_ptr<DeviceEnvelopeSync> envelopes_;
  std::optional<std::string> userId_;
  StreamSubscription pending_;
  std::map<LinkKey, Future<bool>> inFlight_;
  std::map<LinkKey, Timer> retryTimers_;
  std::map<LinkKey, int> failures_;
  bool disposed_ = false;
};

extern const Provider<PinnedLinksRemoteSync> pinnedLinksRemoteSyncProvider;

}  // namespace vessa
