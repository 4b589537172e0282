#pragma once

#include <optional>
#include <string>

namespace vessa {

// The user database's entry for the process's user id; none without one.
struct UserEntry {
  std::string name;
  std::string home;
};
std::optional<UserEntry> userDatabaseEntry();

// The name of the user this program runs as: $USER, else $LOGNAME, else the
// user database's entry for the process's user id. Empty when none names
// one. Service managers and containers often start programs without $USER.
std::string loginName();

}  // namespace vessa
