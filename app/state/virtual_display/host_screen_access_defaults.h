#pragma once

#include <string>

#include "core/providers.h"
#include "core/task.h"

namespace vessa {

// Whether new agent sessions of a host start with screen access granted.
// Off for every host until the screen access settings can turn it on.
class HostScreenAccessDefaults {
 public:
  Task<bool> enabledFor(std::string hostId) const;
};

// Not the sheet's stored defaults (hostScreenAccessDefaultsProvider): one name for two
// types is one symbol in the program.
extern const Provider<const HostScreenAccessDefaults> launchScreenAccessDefaultsProvider;

}  // namespace vessa
