#pragma once

#include <functional>

#include "core/async/future.h"

namespace vessa {

// Leases the embedded browser's own context menu while a selection region
// shows its chips; answers with the callback that gives the lease back.
// This build embeds no browser: the answer is a callback that does nothing.
Future<std::function<void()>> acquireEngineWebContextMenu();

}  // namespace vessa
