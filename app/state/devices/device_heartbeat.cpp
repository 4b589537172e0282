#include "state/devices/device_heartbeat.h"

#include <utility>

#include "core/base/log.h"
#include "services/connection/backoff.h"
#include "state/app_core/push_token.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_nudges.h"
#include "state/devices/own_device_report.h"
#include "state/sync/downlink_log.h"

namespace vessa {

DeviceHeartbeat::DeviceHeartbeat(Ref ref) : ref_(std::move(ref)) {}

void DeviceHeartbeat::followUser(std::optional<std::string> userId) {
  timer_.cancel();
  ref_.read(ownDeviceReporterProvider)->forgetInitialReports();
  userId_ = std::move(userId);
  failures_ = 0;
  if (!userId_ || disposed_) return;
  spawn(report(true), "device heartbeat");
  scheduleRun(kBaseDelay);
}

void DeviceHeartbeat::reportSoon() {
  if (userId_ && !disposed_) scheduleRun(Duration(0));
}

void DeviceHeartbeat::dispose() {
  disposed_ = true;
  timer_.cancel();
}

Task<bool> DeviceHeartbeat::report(bool initial) {
  auto self = shared_from_this();
  try {
    auto reporter = ref_.read(ownDeviceReporterProvider);
    if (initial && userId_) {
      co_await reporter->ensureOwnDeviceReported(*userId_);
    } else {
      co_await reporter->reportOwnDevice();
    }
    co_return true;
  } catch (...) {
    logLine("hostProjectrter: projectrt failed: " + downlinkErrorText(std::current_exception()));
  }
  co_return false;
}

Task<void> DeviceHeartbeat::run() {
  auto self = shared_from_this();
  if (disposed_ || !userId_) co_return;
  const bool succeeded = co_await report(false);
  failures_ = succeeded ? 0 : failures_ + 1;
  if (!disposed_ && userId_) scheduleRun(backoffDelay(kBaseDelay, failures_, kMaxDelay));
}

void DeviceHeartbeat::scheduleRun(Duration delay) {
  timer_.cancel();
  std::weak_ptr<DeviceHeartbeat> weak = weak_from_this();
  timer_ = Timer::oneShot(delay, [weak] {
    if (auto heartbeat = weak.lock()) spawn(heartbeat->run(), "device heartbeat");
  });
}

const Provider<DeviceHeartbeat> hostProjectrterProvider("hostProjectrter", [](Ref ref) {
  auto heartbeat = std::make_shared<DeviceHeartbeat>(ref);
  std::weak_ptr<DeviceHeartbeat> weak = heartbeat;
  ref.listen(
      authUserProvider,
      [weak](const auto&, const AsyncValue<std::optional<AuthUser>>& user) {
        auto alive = weak.lock();
        if (!alive) return;
        const auto* known = user.valueOrNull();
        // While loading, the previous user stays.
        if (known == nullptr) return;
        alive->followUser(*known ? std::optional<std::string>((*known)->id) : std::nullopt);
      },
      true);
  // Both keep their value's identity while it is equal, so each call is a
  // change.
  ref.listen(pushTokenProvider, [weak](const auto&, const auto& next) {
    auto alive = weak.lock();
    if (alive && *next && !(*next)->empty()) alive->reportSoon();
  });
  ref.listen(connectionTelemetryHostRevisionProvider, [weak](const auto&, const auto&) {
    if (auto alive = weak.lock()) alive->reportSoon();
  });
  ref.onDispose([heartbeat] { heartbeat->dispose(); });
  return heartbeat;
});

}  // namespace vessa
