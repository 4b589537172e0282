#pragma once

// Where a host's session catalog server listens, as its endpoint file says.

#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"

namespace vessa {

inline constexpr std::string_view kHostSessionCatalogEndpointPath = "~/.vessalink/session-catalog-endpoint-v1.json";

struct HostSessionCatalogEndpoint {
  // Loopback port on the host, 1 to 65535.
  int port = 0;
  // Carried by every request; at least 32 characters.
  std::string token;

  // None unless {"v":1,"port":<integer in range>,"token":<text of 32+>}.
  static std::optional<HostSessionCatalogEndpoint> tryParse(std::string_view text);
  Json toJson() const;
  bool operator==(const HostSessionCatalogEndpoint&) const = default;
};

// Prints the endpoint file; prints nothing when there is none.
std::string hostSessionCatalogEndpointReadCommand();

}  // namespace vessa
