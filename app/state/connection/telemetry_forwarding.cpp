#include "state/connection/telemetry_forwarding.h"

#include <utility>

namespace vessa {

TelemetryForwardException::TelemetryForwardException(std::string code)
    : AppError("forwarded telemetry call failed: " + code), code_(std::move(code)) {}

Task<std::optional<TelemetryUploadRoute>> telemetryHostRoute(std::shared_ptr<SshHandle> /*handle*/,
                                                            std::function<Task<bool>()> /*stillActive*/,
                                                            std::function<Task<std::string>()> /*privateKeyPem*/,
                                                            std::function<bool()> /*reportsAllowed*/,
                                                            std::string /*sourceInstallationId*/,
                                                            std::string /*targetHostInstallationId*/,
                                                            std::string /*userId*/) {
  // Forwarding through a host is not offered yet: with no host route every
  // upload goes to the backend directly.
  co_return std::nullopt;
}

}  // namespace vessa
