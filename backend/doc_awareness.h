#pragma once

// The awareness messages of the live documents as the service reads them:
// it passes them on unchanged, remembers which clients each socket speaks
// for, and says those clients are gone when the socket closes.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/vessa_crdt/y_protocol.h"

namespace vessa::backend {

struct AwarenessEntry {
  std::uint64_t clientId = 0;
  std::uint64_t clock = 0;
  // The state's JSON as sent: an object, or "null" once the client left.
  std::string stateJson;

  bool removed() const { return stateJson == "null"; }
  friend bool operator==(const AwarenessEntry&, const AwarenessEntry&) = default;
};

// The entries of an awareness message's body. FormatError when it does not
// read to its end, or a state is not a JSON object or null.
std::vector<AwarenessEntry> readAwarenessEntries(ByteView body);

// A whole awareness message of these entries, ready to send.
Bytes awarenessMessage(const std::vector<AwarenessEntry>& entries);

}  // namespace vessa::backend
