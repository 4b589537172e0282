#pragma once

struct VessaAppStart;

namespace vessa {

// Starts the application in the window the executable made: the boot
// snapshots, the provider container and the root view. Called once, on the
// main loop, through the exported entry vessa_app_main.
void appMain(const VessaAppStart& start);

}  // namespace vessa
