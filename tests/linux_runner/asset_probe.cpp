// Loads every agent hook through the application library the program uses,
// the way the installers do, and prints where that library looks for its
// assets. Run from a copy placed beside a `lib` directory, as the program
// sits in its installed tree.

#include <iostream>
#include <memory>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "platform/assets.h"
#include "state/agent_cli/host_integration_installer.h"

int main() {
  using namespace vessa;
  EventLoop loop(std::make_shared<SystemClock>());
  std::cout << assetsDirectory().string() << "\n";
  for (const char* name : {"session_bind_hook.b64", "prompt_capture_hook.b64", "message_display_hook.b64",
                           "codex_session_bind_hook.b64", "codex_approval_hook.b64", "codex_trust_hook.b64",
                           "antigravity_session_bind_hook.b64"}) {
    auto load = loadHookAsset(name).start();
    while (!load.isCompleted()) loop.iterate(true);
    if (load.hasError()) {
      std::cerr << name << ": " << describeError(load.error()) << "\n";
      return 1;
    }
    std::cout << name << " " << load.value().size() << "\n";
  }
  return 0;
}
