#include "domain/hosts/host_config.h"

namespace vessa {

std::string_view hostAuthName(HostAuth auth) {
  switch (auth) {
    case HostAuth::password: return "password";
    case HostAuth::key: return "key";
  }
  return "password";
}

std::optional<HostAuth> hostAuthNamed(std::string_view name) {
  for (auto auth : {HostAuth::password, HostAuth::key}) {
    if (hostAuthName(auth) == name) return auth;
  }
  return std::nullopt;
}

std::string_view hostTransportName(HostTransport transport) {
  switch (transport) {
    case HostTransport::direct: return "direct";
    case HostTransport::cloudflare: return "cloudflare";
    case HostTransport::local: return "local";
  }
  return "direct";
}

std::optional<HostTransport> hostTransportNamed(std::string_view name) {
  for (auto transport : {HostTransport::direct, HostTransport::cloudflare, HostTransport::local}) {
    if (hostTransportName(transport) == name) return transport;
  }
  return std::nullopt;
}

}  // namespace vessa
