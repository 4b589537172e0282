#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Host scripts of the hook installer, each for `sh` (wrap in shCommand).
// File contents travel on standard input, never on the command line.

inline constexpr std::string_view kHookFileMissingMarker = "__VESSALINK_SETTINGS_MISSING__";
inline constexpr std::string_view kHookFileWrittenMarker = "###VL_HOOK_WRITTEN";
inline constexpr std::string_view kHookFileLinkMarker = "###VL_HOOK_LINK";

// Prints the file, or the missing marker alone when it does not exist.
std::string readHookFileScript(std::string_view path);
// The file's text, or none when the output is the missing marker.
std::optional<std::string> parseReadHookFile(std::string output);

// Replaces the file with standard input inside an agent's configuration
// directory: files are created under umask 177 beside the target (mktemp),
// take the target's own mode when it exists, the user's first version is
// kept once as `.vessalink-bak` (cp -p), and neither the file nor the backup
// is ever written through a symbolic link. Prints the written marker only
// after the rename, the link marker when it refused.
std::string writeHookFileScript(std::string_view path, std::string_view directory);
enum class HookFileWrite { written, refusedLink, failed };
HookFileWrite parseWriteHookFile(std::string_view output);

// Places standard input as the executable `$HOME/.vessalink/hooks/<name>`.
std::string installHookScriptScript(std::string_view name);

// Prints "ok" when every program is on the agent PATH, else "missing".
std::string hookProgramsCheckScript(std::initializer_list<std::string_view> programs);

}  // namespace vessa
