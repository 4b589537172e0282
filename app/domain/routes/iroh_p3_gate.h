#pragma once

// Whether the peer-to-peer QUIC route may be used: on this platform, and for
// the signed-in account.

#include <string_view>

#include "core/text/json.h"

namespace vessa {

// The platforms with the route, as one comma-separated list; an empty list
// would mean every platform.
inline constexpr char kIrohP3Platforms[] = "macos,android,linux,ios,web";

// `platform` is the running platform's operating-system name ("linux"),
// compared without case.
bool irohP3EnabledFor(std::string_view platform);
// `metadata` is the signed-in user's application metadata, null without a
// user. Only `iroh_p3` set to false, or to the text "false", turns it off.
bool irohP3AccountEnabledFrom(const Json* metadata);

// The running platform's name as the gate reads it.
inline constexpr char kRunningPlatformName[] = "linux";

}  // namespace vessa
