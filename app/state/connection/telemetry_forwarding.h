#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "state/connection/telemetry_upload.h"

namespace vessa {

class SshHandle;

// The whole exchange of one forwarded call, and the hello that asks a
// machine whether it forwards at all.
inline constexpr Duration kTelemetryExchangeLimit = seconds(12);
inline constexpr Duration kTelemetryHelloLimit = seconds(2);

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

// The signed request that asks `targetHost` to call the remote procedure
// `rpc` with `params` for this device: version, user_id,
// source_installation, target_host, a fresh request_id, payload_hash,
// payload (the JSON text of {"rpc", "params"}) and the standard Base64
// Ed25519 signature of telemetryForwardProof, in that order.
// KeyTypeArgumentError ("Ed25519 required") for a key of another type.
Json signTelemetryEnvelope(const Json& params, std::string_view privatePem, std::string_view rpc,
                           std::string_view sourceInstallation, std::string_view targetHost, std::string_view userId);

// Runs the machine's forwarding command over `handle`, writes `object` to
// it as JSON and reads its reply object. TelemetryForwardException
// "unavailable" for a request over the size limit, a handle that is not an
// SSH session, or a reply that is no JSON object; "invalid_ack" for a reply
// over the size limit; TimeoutError once `limit` passes. The channel is
// closed however the exchange ends.
Task<Json> telemetryExec(std::shared_ptr<SshHandle> handle, Json object, Duration limit = kTelemetryExchangeLimit);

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
