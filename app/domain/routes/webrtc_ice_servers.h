#pragma once

// The ICE servers the WebRTC route's peer connections use, from a setting
// holding their JSON text.

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {

// A longer list is not used at all.
inline constexpr std::size_t kWebRtcIceServerLimit = 8;

// One public STUN server, for hosts behind a NAT to learn their mapped
// address; tests and CI configure their own list instead.
inline constexpr char kDefaultWebRtcIceServers[] = R"([{"urls":["stun:stun.cloudflare.com:3478"]}])";

// The array's elements that are objects, in order; none when the text is
// not JSON, not an array, or an array of more than kWebRtcIceServerLimit
// elements.
std::vector<Json> parseWebRtcIceServers(std::string_view text);

}  // namespace vessa
