#pragma once

// What the host side of the WebRTC route is built with: its ICE servers,
// its sound server check and its WebRTC stack. Tests put their own in place.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "services/routes/webrtc_stack.h"

namespace vessa {

// The JSON text of the ICE server list: VESSALINK_WEBRTC_ICE_SERVERS when
// set, else one public STUN server.
extern const Provider<const std::string> webRtcIceServersSettingProvider;
// The list that text gives (none when it breaks the list's rules).
extern const Provider<const std::vector<Json>> webRtcIceServersProvider;

// Whether this computer has a sound server the WebRTC stack can use.
using WebRtcHostAudioProbe = std::function<Future<bool>()>;
extern const Provider<const WebRtcHostAudioProbe> webRtcHostAudioProbeProvider;

extern const Provider<const WebRtcPeerFactory> webRtcPeerFactoryProvider;

}  // namespace vessa
