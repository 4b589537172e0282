#pragma once

#include <string>

#include "core/async/task.h"

namespace vessa {

// The program the desktop's polkit agent guards; run by its absolute path so
// that nothing on PATH can answer in its place.
inline constexpr char kPolkitProgram[] = "/usr/bin/pkexec";

// Whether `program` (the polkit program, or a stand-in) can be run at all.
bool localAuthAvailable(const std::string& program);

// Asks the desktop to verify the user: the polkit authentication dialog,
// through `program /bin/true`. True only when that exits with status 0; a
// refusal, a dismissed dialog, a missing program or no polkit agent answer
// false. Main loop only.
Task<bool> authenticateLocal(std::string program);

}  // namespace vessa
