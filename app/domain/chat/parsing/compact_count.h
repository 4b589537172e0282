#pragma once

#include <cstdint>
#include <string>

namespace vessa {

// Token counts in short form: 999, 1.2k, 12k, 1.5M.
std::string compactCount(std::int64_t count);

}  // namespace vessa
