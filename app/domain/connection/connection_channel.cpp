#include "domain/connection/connection_channel.h"

namespace vessa {

std::string_view connectionChannelWireName(ConnectionChannel channel) {
  switch (channel) {
    case ConnectionChannel::thisMac: return "this_mac";
    case ConnectionChannel::lan: return "lan";
    case ConnectionChannel::tailscale: return "tailscale";
    case ConnectionChannel::publicDirect: return "public_direct";
    case ConnectionChannel::iroh: return "iroh";
    case ConnectionChannel::webRtc: return "webrtc";
    case ConnectionChannel::userRelay: return "user_relay";
    case ConnectionChannel::relay: return "relay";
  }
  return "lan";
}

std::string connectionChannelLabel(ConnectionChannel channel) {
  switch (channel) {
    case ConnectionChannel::thisMac: return "This computer";
    case ConnectionChannel::lan: return "Wi-Fi / LAN";
    case ConnectionChannel::tailscale: return "VPN";
    case ConnectionChannel::publicDirect: return "Direct";
    case ConnectionChannel::iroh: return "Direct (P2P)";
    case ConnectionChannel::webRtc: return "Direct (WebRTC)";
    case ConnectionChannel::userRelay: return "User relay";
    case ConnectionChannel::relay: return "Vessa Relay";
  }
  return "Wi-Fi / LAN";
}

}  // namespace vessa
