#include "domain/hosts/host_availability.h"

#include <chrono>

namespace vessa {

namespace {

constexpr std::chrono::seconds kRecentWindow{600};

}  // namespace

std::string_view hostAvailabilityText(HostAvailability availability) {
  switch (availability) {
    case HostAvailability::connected:
      return "HostAvailability.connected";
    case HostAvailability::connecting:
      return "HostAvailability.connecting";
    case HostAvailability::recentlySeen:
      return "HostAvailability.recentlySeen";
    case HostAvailability::unavailable:
      return "HostAvailability.unavailable";
    case HostAvailability::unknown:
      return "HostAvailability.unknown";
  }
  return "HostAvailability.unknown";
}

std::string_view hostLinkEvidenceText(HostLinkEvidence evidence) {
  switch (evidence) {
    case HostLinkEvidence::live:
      return "HostLinkEvidence.live";
    case HostLinkEvidence::attempting:
      return "HostLinkEvidence.attempting";
    case HostLinkEvidence::failed:
      return "HostLinkEvidence.failed";
    case HostLinkEvidence::none:
      return "HostLinkEvidence.none";
  }
  return "HostLinkEvidence.none";
}

HostAvailability resolveHostAvailability(bool canHost, bool isThisDevice, bool known,
                                         const std::optional<Instant>& lastSeen, HostLinkEvidence evidence,
                                         Instant now, std::optional<bool> presence) {
  if (isThisDevice) return HostAvailability::connected;
  switch (evidence) {
    case HostLinkEvidence::live:
      return HostAvailability::connected;
    case HostLinkEvidence::attempting:
      return HostAvailability::connecting;
    case HostLinkEvidence::failed:
      return HostAvailability::unavailable;
    case HostLinkEvidence::none:
      break;
  }
  if (!known || !canHost) return HostAvailability::unknown;
  // A last-seen instant in the future (clock skew) counts as recent.
  bool recent = lastSeen && now - *lastSeen < kRecentWindow;
  if (!presence) return recent ? HostAvailability::recentlySeen : HostAvailability::unknown;
  if (*presence) return HostAvailability::recentlySeen;
  return recent ? HostAvailability::unknown : HostAvailability::unavailable;
}

std::optional<Instant> hostAvailabilityExpiry(bool canHost, bool isThisDevice, bool known,
                                              const std::optional<Instant>& lastSeen, HostLinkEvidence evidence) {
  if (isThisDevice || !known || !canHost || evidence != HostLinkEvidence::none || !lastSeen) return std::nullopt;
  return lastSeen->toUtc() + kRecentWindow;
}

}  // namespace vessa
