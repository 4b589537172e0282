#pragma once

#include <exception>
#include <string>

namespace vessa {

// The text of a sync failure for its log line. A refusal of the backend is
// told by its status and code only: its message may quote the filter, and
// with it the key values of account rows.
std::string downlinkErrorText(const std::exception_ptr& error);

}  // namespace vessa
