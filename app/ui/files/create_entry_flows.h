#pragma once

// "New folder" and "New file" in a folder view: ask for a name, make it on
// the host, report the outcome in a bar and answer the new entry's path.
// What follows a creation (opening the file, entering the folder) is the
// caller's.

#include <optional>
#include <string>

#include "core/async/task.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// None when cancelled, when the creation failed (reported), or when the
// overlay went meanwhile (nothing reported).
Task<std::optional<std::string>> createFolderFlow(FrameContext context, std::string hostId, std::string folder);
Task<std::optional<std::string>> createFileFlow(FrameContext context, std::string hostId, std::string folder);

}  // namespace vessa::ui
