#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"

namespace vessa {

inline constexpr std::int64_t kDefaultProbeApiPort = 18767;

// How the experiment reaches a host's probe API, as its configuration file
// says: directly on this computer's loopback interface, or through an SSH
// tunnel to the host's loopback port `apiPort`.
struct ProbeSshConfig {
  std::string host;
  std::int64_t port = 22;
  std::string username;
  std::optional<std::string> privateKeyPem;
  std::optional<std::string> privateKeyPath;
  std::string hostKeyMd5;
};

struct ProbeTransportConfig {
  // Direct mode: the URL exactly as written.
  std::string baseUrl;
  std::optional<ProbeSshConfig> ssh;
  std::int64_t apiPort = kDefaultProbeApiPort;
};

// Reads the transport keys of the experiment configuration; wrong types fail
// with FormatError. The host key pin is taken as written.
ProbeTransportConfig parseProbeTransportConfig(const Json& config);

// Lower case without ":"; none unless exactly 32 hex digits remain.
std::optional<std::string> normalizeHostKeyMd5(std::string_view pin);

// Names the transport for the replica binding: the base URL as written, or
// "ssh:" pin ":" port for a tunnel.
std::string transportAuthority(const ProbeTransportConfig& config);

}  // namespace vessa
