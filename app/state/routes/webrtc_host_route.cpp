/*
 * Supplies the defaults for the host side of the WebRTC route. The ICE servers come in two steps,
 * text and then parsed list, so replacing the text changes the list as well.
 */
#include "state/routes/webrtc_host_route.h"

#include <cstdlib>

#include "domain/routes/webrtc_ice_servers.h"
#include "services/routes/gst_webrtc_stack.h"
#include "services/virtual_display/webrtc_host_audio.h"

namespace vessa {

const Provider<const std::string> webRtcIceServersSettingProvider("webRtcIceServersSetting", [](Ref) {
  const char* configured = std::getenv("VESSALINK_WEBRTC_ICE_SERVERS");
  // Only an unset variable selects the default; one set to empty text goes to the parser as it is.
  return std::make_shared<const std::string>(configured != nullptr ? configured : kDefaultWebRtcIceServers);
});

const Provider<const std::vector<Json>> webRtcIceServersProvider("webRtcIceServers", [](Ref ref) {
  return std::make_shared<const std::vector<Json>>(parseWebRtcIceServers(*ref.watch(webRtcIceServersSettingProvider)));
});

// Hands out the check itself; it runs when a caller invokes it.
const Provider<const WebRtcHostAudioProbe> webRtcHostAudioProbeProvider(
    "webRtcHostAudioProbe", [](Ref) { return std::make_shared<const WebRtcHostAudioProbe>(ensureWebRtcHostAudio); });

const Provider<const WebRtcPeerFactory> webRtcPeerFactoryProvider(
    "webRtcPeerFactory", [](Ref) { return std::make_shared<const WebRtcPeerFactory>(gstWebRtcPeerFactory()); });

}  // namespace vessa
