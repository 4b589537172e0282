#pragma once

#include <map>
#include <optional>
#include <string>

namespace vessa {

// The older per-device screen-access defaults, kept as a JSON object from a
// machine key to a flag: entries with another value are dropped, and text
// that is empty, not JSON or not an object reads as no defaults.
std::map<std::string, bool> decodeScreenAccessDefaults(const std::optional<std::string>& text);

}  // namespace vessa
