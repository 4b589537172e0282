#pragma once

// What an editor or viewer tells the user while it loads a host file, and
// when it takes the host's committed copy as its new base.

#include <cstdint>
#include <optional>
#include <string>

namespace vessa {

// Files of this size and more may not fit in memory on this device.
inline constexpr std::int64_t kEditorMemoryHintBytes = std::int64_t{64} << 20;

// "1.5 MB of 24 MB"; the loaded size alone when the total is unknown (below 1).
std::string editorLoadProgressLabel(std::int64_t loaded, std::int64_t total);
// Why opening a large file may take a while, by its size.
std::string editorLargeFileHint(std::int64_t size);
// True when the host committed content the view has not rebased to yet.
bool editorShouldRebaseToCommitted(const std::optional<std::string>& rebasedTo,
                                   const std::optional<std::string>& committed,
                                   const std::optional<std::string>& baseline, bool readOnly);

}  // namespace vessa
