#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

enum class HostAuth { password, key };
// cloudflare is the hosted relay route; local is this computer, never saved.
enum class HostTransport { direct, cloudflare, local };

// The stored names; an unknown name is for the reader to settle.
std::string_view hostAuthName(HostAuth auth);
std::optional<HostAuth> hostAuthNamed(std::string_view name);
std::string_view hostTransportName(HostTransport transport);
std::optional<HostTransport> hostTransportNamed(std::string_view name);

// One host: where it is, how to log in and by which route to reach it. The
// login secret is not here; it lives in the keyring under the id.
struct HostConfig {
  std::string id;
  std::string name;
  std::string address;
  std::int64_t port = 22;
  std::string username;
  HostAuth auth = HostAuth::password;
  HostTransport transport = HostTransport::direct;
  std::optional<std::string> relayHostname;

  bool operator==(const HostConfig&) const = default;
};

}  // namespace vessa
