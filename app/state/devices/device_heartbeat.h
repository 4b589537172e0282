#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/timer.h"

namespace vessa {

// Reports this device every 300 s while someone is signed in, 600 s after
// one failure and 900 s after more, and at once when its push token or its
// telemetry profile changes; the first report of an account is the one the
// device pull shares.
class DeviceHeartbeat : public std::enable_shared_from_this<DeviceHeartbeat> {
 public:
  static constexpr Duration kBaseDelay = seconds(300);
  static constexpr Duration kMaxDelay = seconds(900);

  explicit DeviceHeartbeat(Ref ref);
  DeviceHeartbeat(const DeviceHeartbeat&) = delete;
  DeviceHeartbeat& operator=(const DeviceHeartbeat&) = delete;

  void followUser(std::optional<std::string> userId);
  // What the account knows of this device changed: report now.
  void reportSoon();
  void dispose();
  int failureCount() const { return failures_; }

 private:
  Task<bool> report(bool initial);
  Task<void> run();
  void scheduleRun(Duration delay);

  Ref ref_;
  Timer timer_;
  bool disposed_ = false;
  int failures_ = 0;
  std::optional<std::string> userId_;
};

// Alive while the frame's service host keeps it.
extern const Provider<DeviceHeartbeat> hostProjectrterProvider;

}  // namespace vessa
