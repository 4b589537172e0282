#pragma once

#include "core/listenable.h"
#include "core/providers.h"

namespace vessa {

// Navigation requests that come from outside the frame. The frame follows
// profileRequests and opens the profile pane each time the counter moves;
// until the frame exists, a request only moves the counter.
class ShellNav {
 public:
  void openProfile();

  ChangeCounter profileRequests;
};

inline const Provider<ShellNav> shellNavProvider("shellNav", [](Ref) { return std::make_shared<ShellNav>(); });

}  // namespace vessa
