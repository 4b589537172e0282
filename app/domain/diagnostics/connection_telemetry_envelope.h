#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/json.h"

namespace vessa {

// A device's request to a host that forwards its telemetry, and the host's
// check of it. Both sides sign and verify the same proof bytes.
inline constexpr std::size_t kTelemetryForwardLimit = 65536;
inline constexpr std::size_t kTelemetryForwardReports = 10;
inline constexpr char kTelemetryForwardCommand[] = "~/.vessalink/telemetry-forward-v1";

// The compact JSON array ["vessalink.telemetry.forward", version, user_id,
// source_installation, target_host, request_id, payload_hash] of the
// envelope, as UTF-8: what the device key signs.
std::string telemetryForwardProof(const Json& envelope);

// Whether a host may forward this envelope: within the size limit, for this
// user and this host, its payload hash over the payload text as sent, one of
// the two allowed procedures with only its own parameters (every report
// valid and from the source installation), and signed by the source
// device's ssh-ed25519 key `publicKeyLine`. Never throws.
bool validateTelemetryEnvelope(const Json& envelope, std::string_view publicKeyLine,
                               std::string_view hostInstallationId, std::string_view userId) noexcept;

}  // namespace vessa
