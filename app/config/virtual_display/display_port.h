#pragma once

// The TCP port of 127.0.0.1 where this computer serves its display to
// viewers, and where a viewer's connection to a host's display ends.

namespace vessa {

inline constexpr int kDefaultDisplayPort = 47817;

// The port a VESSA_DISPLAY_PORT value names (null: unset). Anything but a
// decimal 1..65535 gives the default, with one warning line.
int displayPortFromSetting(const char* value);

// VESSA_DISPLAY_PORT, read on the first call; programs started side by side
// in tests each take their own.
int displayPort();

}  // namespace vessa
