#pragma once

#include <string>

namespace vessa {

// The name of the user this program runs as: $USER, else $LOGNAME, else the
// user database's entry for the process's user id. Empty when none names
// one. Service managers and containers often start programs without $USER.
std::string loginName();

}  // namespace vessa
