#pragma once

#include <optional>
#include <string_view>

#include "core/base/instant.h"

namespace vessa {

// What a host tile shows about whether the host can be worked on.
enum class HostAvailability { connected, connecting, recentlySeen, unavailable, unknown };

// What the live connection says about a host.
enum class HostLinkEvidence { live, attempting, failed, none };

// "HostAvailability.connected", "HostLinkEvidence.live", ...
std::string_view hostAvailabilityText(HostAvailability availability);
std::string_view hostLinkEvidenceText(HostLinkEvidence evidence);

// The account facts and the link evidence of one host, resolved into what its
// tile shows. A live connection outranks every account fact; without one, a
// machine seen less than 600 s before `now` counts as recent, and the
// presence flag, when the machine has one, decides how far to trust that.
HostAvailability resolveHostAvailability(bool canHost, bool isThisDevice, bool known,
                                         const std::optional<Instant>& lastSeen, HostLinkEvidence evidence,
                                         Instant now, std::optional<bool> presence);

// When a resolution that leans on `lastSeen` goes stale: 600 s after it (in
// UTC), for a known machine other than this device that can host and has no
// link evidence; none when the resolution does not depend on the time.
std::optional<Instant> hostAvailabilityExpiry(bool canHost, bool isThisDevice, bool known,
                                              const std::optional<Instant>& lastSeen, HostLinkEvidence evidence);

}  // namespace vessa
