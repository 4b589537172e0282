#pragma once

#include <string>
#include <string_view>

namespace vessa {

// The route a connection runs over.
enum class ConnectionChannel {
  thisMac,       // this computer, through a local pseudo-terminal
  lan,           // a direct endpoint on the local network
  tailscale,     // a direct endpoint on the tailnet
  publicDirect,  // a public (IPv6) direct endpoint
  iroh,          // peer-to-peer QUIC
  webRtc,        // a WebRTC data channel
  userRelay,     // a relay on one of the user's own devices
  relay,         // the hosted relay
};

// The stable name for logs and stored values ("lan", "public_direct", ...).
std::string_view connectionChannelWireName(ConnectionChannel channel);

// The user-facing English label ("Wi-Fi / LAN", "VPN", "Direct (P2P)", ...).
std::string connectionChannelLabel(ConnectionChannel channel);

}  // namespace vessa
