#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

class DownlinkRound;
class DraftOutbox;
class IdeasOutbox;
class NavOutbox;
class NavigationRemoteMerges;
class RealtimeChannel;
class SupabaseRuntime;

// Keeps the signed-in user's navigation, composer drafts and ideas in step
// with the account and the user's other devices: moves the signed-out
// navigation to the account profile, pulls the "navigation" and "ideas"
// stages of the downlink sync, listens for change notices on the private
// channel "nav:" + user id, and drives the three outboxes. Uploads start only
// after the first navigation download of a start has merged the account's
// rows, which win over local changes that were not sent yet. Work of an
// older start, another user or a disposed sync stops at its next check.
// Main loop only.
class NavigationRemoteSync : public std::enable_shared_from_this<NavigationRemoteSync> {
 public:
  static constexpr Duration kBootstrapLimit = seconds(12);

  explicit NavigationRemoteSync(Ref ref);
  NavigationRemoteSync(const NavigationRemoteSync&) = delete;
  NavigationRemoteSync& operator=(const NavigationRemoteSync&) = delete;

  // Dropped while another start runs. Navigation and drafts sync only when
  // `navigationEnabled` and a user is given; ideas whenever a user is.
  Task<void> start(bool navigationEnabled, std::optional<std::string> userId);
  // The application went to the background: everything keeps running.
  void pause() {}
  // Back in the foreground: a sync that lost its channel starts again,
  // otherwise the outboxes retry and the downlink resumes.
  Task<void> resume();
  // Before the account goes away: running work is discarded and nothing
  // more is written for the old user, notices included.
  void suspendForAccountChange();
  void dispose();

  const std::optional<std::string>& activeUserId() const { return userId_; }
  std::uint64_t generation() const { return generation_; }
  bool navigationEnabled() const { return navigationEnabled_; }
  bool isSubscribed() const { return channel_ != nullptr; }
  // Armed by a start with navigation, run by the first navigation stage.
  bool bootstrapArmed() const { return bootstrap_ != nullptr; }
  NavigationRemoteMerges& merges() { return *merges_; }

  // What the channel does with the payload of a "nav" broadcast heard under
  // `generation` for `userId`. A notice with a field of the wrong type
  // fails only its own merge, which is logged.
  void applyBroadcast(const Json& payload, std::uint64_t generation, const std::string& userId);

 private:
  using Bootstrap = std::function<Task<void>()>;
  struct StageRun;

  bool current(std::uint64_t generation, const std::string& userId) const;
  void suspendOutboxes();
  void registerNavigationStage();
  void registerIdeasStage();
  Task<void> runNavigationStage(DownlinkRound round);
  Task<void> pullNavigation(DownlinkRound round, std::shared_ptr<StageRun> run);
  void startBootstrap(const std::shared_ptr<StageRun>& run, const DownlinkRound& round);
  void bailOut(const std::shared_ptr<StageRun>& run, DownlinkRound& round);
  Task<void> requeueUnknownProjects(std::shared_ptr<StageRun> run);
  Task<void> subscribe(std::string userId);
  Task<void> stopChannel();
  void hint();

  Ref ref_;
  // Filled by the first start; the merges check currency through it.
  std::shared_ptr<std::weak_ptr<NavigationRemoteSync>> weakSelf_;
  std::shared_ptr<SupabaseRuntime> backend_;
  std::shared_ptr<NavOutbox> navigationOutbox_;
  std::shared_ptr<DraftOutbox> draftOutbox_;
  std::shared_ptr<IdeasOutbox> ideasOutbox_;
  std::shared_ptr<NavigationRemoteMerges> merges_;
  std::shared_ptr<RealtimeChannel> channel_;
  std::optional<std::string> userId_;
  std::optional<std::string> installationId_;
  bool navigationEnabled_ = false;
  bool disposed_ = false;
  bool starting_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<const Bootstrap> bootstrap_;
  bool remoteWins_ = false;
};

// Runs `action` bounded by NavigationRemoteSync::kBootstrapLimit without
// waiting for it: `onSuccess` when it completes, `onFailure` when it fails
// or times out.
void startNavigationBootstrapDetached(std::function<Task<void>()> action, std::function<void()> onSuccess,
                                      std::function<void(std::exception_ptr)> onFailure);

// One sync per signed-in user and cross-device setting: either change
// disposes it and starts a new one after the current turn.
extern const Provider<NavigationRemoteSync> navigationSyncProvider;

}  // namespace vessa
