#pragma once

#include <filesystem>
#include <string_view>

namespace vessa {

// Writes all of `bytes` to `fd`, going on after interruptions; false with
// errno set when a write fails.
bool writeAllToFd(int fd, std::string_view bytes);

// Makes a rename inside `directory` durable; best effort.
void syncDirectory(const std::filesystem::path& directory);

}  // namespace vessa
