#pragma once

// The copies of stored font files that fontconfig reads by path. Each lies
// in the folder "terminal-fonts" of the application's data folder (mode
// 0700), is named by the SHA-256 of its bytes, has mode 0600 and is written
// atomically; no symbolic link is followed. Blocking: run on a worker.

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>

namespace vessa {

inline constexpr const char* kPrivateFontFolder = "terminal-fonts";

// The copy of `bytes`, written unless an intact one is already there.
// Throws PlatformError when it cannot be written.
std::filesystem::path writePrivateFontFile(const std::filesystem::path& dataFolder, std::span<const std::uint8_t> bytes);

// Removes the copies whose names are not in `keep`, and temporary files an
// interrupted write left. Best effort.
void prunePrivateFontFiles(const std::filesystem::path& dataFolder, const std::set<std::string>& keep);

}  // namespace vessa
