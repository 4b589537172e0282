#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "core/base/errors.h"
#include "state/connection/telemetry_upload.h"

namespace vessa {

class SshHandle;

// A forwarded telemetry call failed: "unavailable", "invalid_ack", or the
// code the forwarding machine rejected the request with (such as
// "consent_required" or "batch_too_large").
class TelemetryForwardException : public AppError {
 public:
  explicit TelemetryForwardException(std::string code);
  std::string_view kind() const noexcept override { return "telemetry-forward"; }
  const std::string& code() const noexcept { return code_; }

 protected:
  std::string_view prefix() const noexcept override { return "TelemetryForwardException"; }

 private:
  std::string code_;
};

// A route that hands telemetry calls to `targetHost` over the SSH
// connection `handle`, for the machine to call the backend on this
// device's behalf; none when the machine does not offer that.
// `stillActive` holds while the user, the connection and both device
// records are unchanged; `privateKeyPem` gives this device's key;
// `reportsAllowed` says whether reports may be sent at all.
Task<std::optional<TelemetryUploadRoute>> telemetryHostRoute(std::shared_ptr<SshHandle> handle,
                                                            std::function<Task<bool>()> stillActive,
                                                            std::function<Task<std::string>()> privateKeyPem,
                                                            std::function<bool()> reportsAllowed,
                                                            std::string sourceInstallationId,
                                                            std::string targetHostInstallationId, std::string userId);

}  // namespace vessa
