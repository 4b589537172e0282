/*
 * Turns a saved host into a WebSocket address, opens that socket, joins it to a byte bridge and
 * logs in over SSH on the bridge's descriptor. Each step needs the one before, so a host with no
 * usable relay name fails with ArgumentError before a socket is opened. The scheme and the
 * brackets are both worked out from the trimmed name.
 */
#include "state/connection/relay_transport_connector.h"

#include <unistd.h>

#include "config/backend_client/supabase_realtime_socket_io.h"
#include "core/base/errors.h"
#include "core/text/ascii_text.h"
#include "domain/hosts/host_config.h"
#include "services/ssh/ssh_session_connector.h"
#include "services/ssh/ssh_session_handle.h"
#include "state/connection/hosted_relay.h"

namespace vessa {
namespace {

// The host part of "name", "name:port", "[v6]" or "[v6]:port".
std::string hostPartOf(const std::string& authority) {
  if (authority.starts_with('[')) {
    const auto end = authority.find(']');
    // "[::1]:9000" gives "::1"; without a closing bracket the text comes back whole.
    return end == std::string::npos ? authority : authority.substr(1, end - 1);
  }
  const auto colon = authority.find(':');
  // A bare IPv6 address has several colons and no port.
  if (colon != std::string::npos && authority.find(':', colon + 1) == std::string::npos) {
    return authority.substr(0, colon);
  }
  return authority;
}

bool isLoopbackName(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

}  // namespace

std::string relayTransportUrl(const HostConfig& host) {
  std::string name(trimAsciiSpace(host.relayHostname.value_or("")));
  if (name.empty()) name = std::string(trimAsciiSpace(host.address));
  if (name.empty()) throw ArgumentError("The host names no relay");
  // These characters would end the authority or split off user information, so the rest of the
  // name would land in another part of the URL.
  if (name.find_first_of("/?#@ ") != std::string::npos) throw ArgumentError("The relay name is not a host name");
  const std::string hostPart = hostPartOf(name);
  // A bare IPv6 literal goes in brackets.
  const bool bareV6 = !name.starts_with('[') && name.find(':') != name.rfind(':');
  const std::string authority = bareV6 ? "[" + name + "]" : name;
  return std::string(isLoopbackName(hostPart) ? "ws://" : "wss://") + authority + "/";
}

RelayTransportConnector::RelayTransportConnector(std::shared_ptr<SshSessionConnector> ssh, Duration limit)
    : ssh_(std::move(ssh)), limit_(limit) {}

Task<std::shared_ptr<SshHandle>> RelayTransportConnector::connect(HostConfig host, std::string credential) {
  const std::string url = relayTransportUrl(host);
  auto socket = openSupabaseRealtimeSocket(url, {});
  // The limit covers the opening of the socket; the login below is not bounded by it.
  auto joining = joinHostedRelaySocket(std::move(socket), {}, limit_);
  const HostedRelayLink link = co_await std::move(joining);
  auto login = ssh_->connectOverSocket(link.sshEnd, std::move(host), std::move(credential));
  std::shared_ptr<SshHandle> handle = co_await std::move(login);
  co_return handle;
}

}  // namespace vessa
