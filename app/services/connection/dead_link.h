#pragma once

#include <exception>

namespace vessa {

// True for failures after which the link cannot be trusted: an SSH socket
// error, a closed SSH transport, and a time-out.
bool errorSuggestsDeadLink(const std::exception& error);
bool errorSuggestsDeadLink(const std::exception_ptr& error);

}  // namespace vessa
