#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

// How an app list opens an application's window in the floating display
// of the frame that registered it.
struct DisplayAppLaunchHandler {
  std::function<bool()> floatingDisplayOpen;
  std::function<void(const std::string& hostId, const std::string& appName)> openApp;
};

// One settable handler; a frame clears it on its way out only if it is
// still the one it set, so a newer frame's handler stays.
class DisplayAppLaunchRegistry {
 public:
  using Registration = std::shared_ptr<const DisplayAppLaunchHandler>;

  Registration set(DisplayAppLaunchHandler handler);
  void clear(const Registration& registration);
  // None while no frame is registered.
  const Registration& handler() const { return handler_; }

 private:
  Registration handler_;
};

extern const Provider<DisplayAppLaunchRegistry> displayAppLaunchHandlerProvider;

}  // namespace vessa
