#pragma once

#include <string_view>

namespace vessa {

// Whether a web address points at the machine it is opened on or its local
// link (loopback names and addresses, 0.0.0.0, 169.254.0.0/16, fe80::/10):
// in agent text such an address means a port on the agent's host, not on
// this computer, so the system browser must not get it.
bool isHostLocalWebAddress(std::string_view address);

}  // namespace vessa
