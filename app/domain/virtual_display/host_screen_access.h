#pragma once

#include <string>

namespace vessa {

// A new screen access token for an agent session: a lower-case UUID v4.
std::string generateSessionToken();

}  // namespace vessa
