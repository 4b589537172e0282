#pragma once

namespace vessa {

// Entry of the application library, called by the executable once its
// window exists and the GLib main loop is about to run.
void appMain();

}  // namespace vessa
