#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/devices/device_semantics.h"

namespace vessa {

// This computer's name and SSH login as the environment gives them: the
// host name without ".local" and the login USER on port 22.
struct LocalDeviceIdentity {
  std::string displayName;
  std::optional<DeviceSemantics> semantics;

  bool operator==(const LocalDeviceIdentity&) const = default;
};

LocalDeviceIdentity localDeviceIdentityFromEnvironment();

extern const Provider<const LocalDeviceIdentity> localDeviceIdentityProvider;

// The backend removed this installation from the account for good.
bool isRetiredDeviceError(const std::exception_ptr& error);
// The backend ended this device's membership or sign-in session.
bool isTerminalDeviceSessionError(const std::exception_ptr& error);

// Reports this device to the signed-in account (report_device) and turns
// the backend's terminal answers into a sign-out, and for a retired device
// a new installation id. Every report is tied to the user and sign-in
// session current when it started: it is abandoned with DownlinkCancelled
// when either changes before its answer is used. Main loop only.
class OwnDeviceReporter : public std::enable_shared_from_this<OwnDeviceReporter> {
 public:
  static constexpr Duration kReportLimit = seconds(15);
  static constexpr Duration kInitialReportLimit = seconds(30);
  static constexpr Duration kSetupChecksLimit = seconds(5);

  explicit OwnDeviceReporter(Ref ref);
  OwnDeviceReporter(const OwnDeviceReporter&) = delete;
  OwnDeviceReporter& operator=(const OwnDeviceReporter&) = delete;

  // StateError "No authenticated user" or "Authenticated account changed",
  // DownlinkCancelled when abandoned, else the backend's error. A report
  // accepted with a push token this installation has not uploaded yet logs
  // "push_token_uploaded"; one made while the host checks pass logs
  // "host_ready" once per installation.
  Task<void> reportOwnDevice(std::optional<std::string> expectedUserId = std::nullopt,
                             std::function<bool()> proceed = {});
  // The first report of this account while the reporter lives: callers
  // share it while it runs and after it succeeded.
  Future<void> ensureOwnDeviceReported(const std::string& userId);
  // Signs the account out once; concurrent callers share it.
  Future<void> signOutRetiredSession(const std::string& userId);
  // After a change of the signed-in user.
  void forgetInitialReports() { initialReports_.clear(); }
  void dispose() { disposed_ = true; }

  // A terminal answer about this installation, user and sign-in session (and
  // no other) signs out; a retired device also gets a new installation id.
  Task<void> handleSessionError(std::exception_ptr error, std::string userId, std::string installationId,
                                std::string sessionId);

 private:
  struct Tracked {
    Future<void> future;
    std::uint64_t id = 0;
  };

  Ref ref_;
  bool disposed_ = false;
  std::uint64_t nextId_ = 0;
  std::map<std::string, Tracked> initialReports_;
  std::map<std::string, Future<void>> retiredSignOuts_;
  std::optional<std::string> lastUploadedPushToken_;
};

extern const Provider<OwnDeviceReporter> ownDeviceReporterProvider;

// This device is revoked: a stale revocation (`restore`) is undone by
// refreshing the seal mode and reporting again within 15 s, else the account
// signs out within 10 s. Failures are logged; answers whether it was
// restored.
Task<bool> handleOwnDeviceRevocation(bool restore, std::function<Task<void>()> refreshSealMode,
                                     std::function<Task<void>()> report, std::function<Task<void>()> signOut);

}  // namespace vessa
