#pragma once

// What this device tells the relay about a session waiting at a menu: no
// prompt text leaves the device, only an opaque menu signature.

#include <string>
#include <string_view>

#include "core/async/clock.h"

namespace vessa {

struct AgentPromptMenu;

struct NeedsInputReport {
  // "pending" or "resolved".
  std::string event;
  std::string machineId;
  // Random, kept for as long as the same menu stays up.
  std::string menuSig;
  std::string projectId;
  // Digest of the menu's text; stays on the device.
  std::string promptSig;
  std::string sessionId;

  bool operator==(const NeedsInputReport&) const = default;

  // The key a report shares with the local notification of the session.
  std::string tag() const;
  NeedsInputReport withEvent(std::string newEvent) const;
};

// Lowercase SHA-1 hex of the trimmed question (an empty line without one)
// and the trimmed option labels, one per line.
std::string needsInputMenuDigest(const AgentPromptMenu& menu);

// 10 s doubled per failed attempt, at most 300 s.
Duration needsInputRetryWait(int failedAttempts);

// The JSON body of a delivery: machineId, sessionId, event, projectId and
// menuSig in that order; the digest is never sent.
std::string encodeNeedsInputReportBody(const NeedsInputReport& report);

}  // namespace vessa
