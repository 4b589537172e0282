/*
 * Reads the transport settings and derives the text that names the transport. The presence of an
 * ssh object selects tunnel mode; without it only base_url is read, and api_port is ignored.
 */
#include "domain/host_data/probe_transport_config.h"

#include "core/base/errors.h"

namespace vessa {

ProbeTransportConfig parseProbeTransportConfig(const Json& config) {
  JsonObjectReader reader(config, "host data experiment configuration");
  ProbeTransportConfig parsed;
  auto ssh = reader.optionalObject("ssh");
  if (!ssh) {
    parsed.baseUrl = reader.requireString("base_url");
    return parsed;
  }
  ProbeSshConfig tunnel;
  tunnel.host = ssh->requireString("host");
  tunnel.port = ssh->optionalInt("port").value_or(22);
  tunnel.username = ssh->requireString("username");
  tunnel.privateKeyPem = ssh->optionalString("private_key_pem");
  // The path is required only when no inline key is given; with both present, the inline key wins
  // and the path is not read.
  if (!tunnel.privateKeyPem) tunnel.privateKeyPath = ssh->requireString("private_key_path");
  tunnel.hostKeyMd5 = ssh->optionalString("host_key_md5").value_or("");
  if (tunnel.port < 1 || tunnel.port > 65535) throw FormatError("ssh.port is not a TCP port");
  parsed.apiPort = reader.optionalInt("api_port").value_or(kDefaultProbeApiPort);
  if (parsed.apiPort < 1 || parsed.apiPort > 65535) throw FormatError("api_port is not a TCP port");
  parsed.ssh = std::move(tunnel);
  return parsed;
}

// Colons are dropped wherever they stand, so "AB:CD" and "abcd" reduce to the same digits before
// the length check.
std::optional<std::string> normalizeHostKeyMd5(std::string_view pin) {
  std::string normalized;
  normalized.reserve(pin.size());
  for (char c : pin) {
    if (c == ':') continue;
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    normalized += c;
  }
  if (normalized.size() != 32) return std::nullopt;
  return normalized;
}

std::string transportAuthority(const ProbeTransportConfig& config) {
  if (!config.ssh) return config.baseUrl;
  // Normalizing keeps one pin from producing two names. Host and user name are left out, so
  // changing them alone keeps the same authority.
  return "ssh:" + normalizeHostKeyMd5(config.ssh->hostKeyMd5).value_or(config.ssh->hostKeyMd5) + ":" +
         std::to_string(config.apiPort);
}

}  // namespace vessa
