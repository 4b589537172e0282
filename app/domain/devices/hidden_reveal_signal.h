#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// The short signals two devices of one account exchange to approve showing
// hidden sessions on one of them, broadcast on the account's route presence
// channel.
enum class HiddenRevealSignalKind { request, approve, decline };

inline constexpr char kHiddenRevealEvent[] = "hidden-reveal-v1";

struct HiddenRevealSignal {
  HiddenRevealSignalKind kind = HiddenRevealSignalKind::request;
  std::string request_id;
  std::string from_installation_id;
  std::string to_installation_id;
  std::int64_t issued_at_ms = 0;
  // Trimmed, 1 to 64 UTF-16 units; only ever shown, never trusted.
  std::optional<std::string> from_device_name;

  bool operator==(const HiddenRevealSignal&) const = default;

  Json toJson() const;
  // None for anything but a well-formed signal of version 1 with no other
  // member.
  static std::optional<HiddenRevealSignal> tryParse(const Json& object);
};

// The signal inside a broadcast as the channel delivers it: its `payload`
// object, else the message itself without the broadcast's own `event` and
// `type` members.
Json hiddenRevealSignalObject(const Json& message);

// 24 characters of a-z and 0-9, each drawn uniformly from the secure
// generator.
std::string hiddenRevealRequestId();

// A request lives 120 s from its issue time, and one from a clock running
// ahead no longer than that.
bool hiddenRevealRequestExpired(Instant now, std::int64_t issuedAtMs);
// The local time a request stops being shown.
Instant hiddenRevealRequestExpiresAt(std::int64_t issuedAtMs);

bool shouldPromptForHiddenReveal(const std::string& ownInstallationId, Instant now, const HiddenRevealSignal& signal);
bool hiddenRevealDeclineMatches(const std::string& askedDeviceId, const std::string& ownInstallationId,
                                const std::optional<std::string>& pendingRequestId, const HiddenRevealSignal& signal);
// Counted on this device's own clock from the start of its request, never
// from the time the signal claims.
bool hiddenRevealApprovalAccepted(const std::string& askedDeviceId, const std::string& ownInstallationId, Instant now,
                                  const std::optional<std::string>& pendingRequestId,
                                  const std::optional<Instant>& requestStartedAt, const HiddenRevealSignal& signal);

}  // namespace vessa
