#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"

namespace vessa {

// Carries the signed-in user's pending changes of other machines' projects
// to those machines over SSH, into their project inbox. A project stops
// being pending only once its machine accepted exactly the version sent.
// Main loop only.
class RemoteProjectSync : public std::enable_shared_from_this<RemoteProjectSync> {
 public:
  static constexpr Duration kPassInterval = seconds(30);
  static constexpr Duration kConnectWait = seconds(15);
  static constexpr Duration kSendLimit = seconds(35);

  explicit RemoteProjectSync(Ref ref);
  RemoteProjectSync(const RemoteProjectSync&) = delete;
  RemoteProjectSync& operator=(const RemoteProjectSync&) = delete;

  // Stops what ran for the previous user, then follows `userId`.
  void follow(std::optional<std::string> userId);
  void stop() { follow(std::nullopt); }
  const std::optional<std::string>& followed() const { return user_; }
  bool passing() const { return running_; }
  // One pass for `userId`; nothing while another pass runs.
  Task<void> pass(std::string userId);

 private:
  void requestPass();
  Task<void> runPass(std::string userId);

  Ref ref_;
  std::optional<std::string> user_;
  StreamSubscription pending_;
  StreamSubscription devices_;
  StreamSubscription hosts_;
  Timer timer_;
  bool running_ = false;
};

// Runs the sync for the life of the provider behind `ref`.
void startRemoteProjectSync(Ref ref);

}  // namespace vessa
