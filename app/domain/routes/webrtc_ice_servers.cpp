#include "domain/routes/webrtc_ice_servers.h"

namespace vessa {

std::vector<Json> parseWebRtcIceServers(std::string_view text) {
  const Json decoded = Json::parse(text, nullptr, false);
  if (!decoded.is_array() || decoded.size() > kWebRtcIceServerLimit) return {};
  std::vector<Json> servers;
  for (const auto& element : decoded) {
    if (element.is_object()) servers.push_back(element);
  }
  return servers;
}

}  // namespace vessa
