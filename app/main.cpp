#include "main.h"

#include <memory>

#include "core/clock.h"
#include "core/event_loop.h"

namespace vessa {

void appMain() {
  // The runtime every provider and task runs on, for the life of the process,
  // on the GLib main context the window's loop already iterates.
  static EventLoop loop(std::make_shared<SystemClock>());
  (void)loop;
}

}  // namespace vessa
