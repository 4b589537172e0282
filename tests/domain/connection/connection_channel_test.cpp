#include "domain/connection/connection_channel.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace vessa {
namespace {

// Logs and stored values keep the wire names, so a renamed one cuts a
// route's history off from its past; the labels are what the app bar shows.
TEST(ConnectionChannelNames, each_route_has_its_own_fixed_wire_name_and_label) {
  struct Case {
    ConnectionChannel channel;
    std::string_view wireName;
    std::string label;
  };
  const Case cases[] = {
      {ConnectionChannel::thisMac, "this_mac", "This computer"},
      {ConnectionChannel::lan, "lan", "Wi-Fi / LAN"},
      {ConnectionChannel::tailscale, "tailscale", "VPN"},
      {ConnectionChannel::publicDirect, "public_direct", "Direct"},
      {ConnectionChannel::iroh, "iroh", "Direct (P2P)"},
      {ConnectionChannel::webRtc, "webrtc", "Direct (WebRTC)"},
      {ConnectionChannel::userRelay, "user_relay", "User relay"},
      {ConnectionChannel::relay, "relay", "Vessa Relay"},
  };
  std::set<std::string_view> wireNames;
  std::set<std::string> labels;
  for (const auto& c : cases) {
    EXPECT_EQ(connectionChannelWireName(c.channel), c.wireName) << c.label;
    EXPECT_EQ(connectionChannelLabel(c.channel), c.label) << c.wireName;
    wireNames.insert(connectionChannelWireName(c.channel));
    labels.insert(connectionChannelLabel(c.channel));
  }
  EXPECT_EQ(wireNames.size(), std::size(cases)) << "two routes share a wire name";
  EXPECT_EQ(labels.size(), std::size(cases)) << "two routes share a label";
}

}  // namespace
}  // namespace vessa
