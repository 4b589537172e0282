#pragma once

#include <optional>
#include <string>

#include "core/async/task.h"

namespace vessa::ui {

struct FrameContext;

// Opens a web link shown for a host: an http(s) address on a loopback host
// opens the browser shell over the window, served through that host; any
// other in the system browser. Callers without a host pass none.
// `remember` makes the pages reached there the browser's landing.
void showWebLink(FrameContext& context, std::string uri, std::optional<std::string> hostId, bool remember = false);

// Hands an http or https address to the system browser; anything else, or
// a browser that does not take it, gives the warning bar "Couldn't open …".
Task<void> openWebLinkExternally(FrameContext& context, std::string uri);

}  // namespace vessa::ui
