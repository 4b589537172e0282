#include "state/virtual_display/host_screen_access_defaults.h"

namespace vessa {

Task<bool> HostScreenAccessDefaults::enabledFor(std::string) const { co_return false; }

}  // namespace vessa
