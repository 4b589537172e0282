/*
 * Keeps the one current launch handler in a freshly allocated shared pointer that doubles as its
 * registration token, so clear compares addresses and a token from an earlier set matches nothing.
 */
#include "state/virtual_display/display_app_launch.h"

#include <utility>

namespace vessa {

DisplayAppLaunchRegistry::Registration DisplayAppLaunchRegistry::set(DisplayAppLaunchHandler handler) {
  handler_ = std::make_shared<const DisplayAppLaunchHandler>(std::move(handler));
  return handler_;
}

void DisplayAppLaunchRegistry::clear(const Registration& registration) {
  if (handler_ == registration) handler_.reset();
}

const Provider<DisplayAppLaunchRegistry> displayAppLaunchHandlerProvider(
    "displayAppLaunchHandler", [](Ref) { return std::make_shared<DisplayAppLaunchRegistry>(); });

}  // namespace vessa
