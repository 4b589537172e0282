#pragma once

// Stops a background tool task: every process of this user that holds the
// task's output file open, with its whole process tree. Only a regular file
// directly inside an agent's "tasks" folder is followed to its holders.

#include <string>
#include <string_view>

namespace vessa {

std::string killBackgroundTaskCommand(std::string_view outputFilePath);
// The script ran to its end; also when no process held the file.
bool parseKillBackgroundTaskResult(std::string_view output);

}  // namespace vessa
