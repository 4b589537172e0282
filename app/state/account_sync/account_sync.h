#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

class DevicePull;
class DownlinkRound;
class DownlinkSync;

// The account's stages of the downlink sync: devices, then projects, then the
// features that keep their own account rows. Wakes their uploads when the
// application shows again and forgets what it held of an account when
// another signs in. Lives as long as the application.
class AccountSync : public std::enable_shared_from_this<AccountSync> {
 public:
  static constexpr const char* kStageKeys[] = {"devices",           "projects",    "starredSessions", "pinnedPaths",
                                               "browserNavigation", "pinnedLinks", "newSessionDefaults"};

  explicit AccountSync(Ref ref);
  AccountSync(const AccountSync&) = delete;
  AccountSync& operator=(const AccountSync&) = delete;

  void start();
  void dispose();

 private:
  Task<void> pullDevices(DownlinkRound round);
  Task<void> pullProjects(DownlinkRound round);
  void accountChanged(const std::optional<std::string>& previous, const std::optional<std::string>& next);
  void visibilityChanged();

  Ref ref_;
  bool disposed_ = false;
  bool wasVisible_ = false;
  std::shared_ptr<DevicePull> devicePull_;
  std::shared_ptr<DownlinkSync> downlink_;
  ListenerRegistration visibility_;
};

extern const Provider<AccountSync> accountSyncProvider;

}  // namespace vessa
