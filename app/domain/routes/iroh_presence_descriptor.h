#pragma once

#include <string>

#include "core/text/json.h"

namespace vessa {

// A device's verified peer-to-peer presence, kept as route presence handed
// it over; only the peer-to-peer transport reads inside it.
struct IrohPresenceDescriptor {
  std::string installationId;
  Json descriptor;

  bool operator==(const IrohPresenceDescriptor&) const = default;
};

}  // namespace vessa
