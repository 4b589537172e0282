#pragma once

// The host scripts that open one macOS application bundle and read its
// identifier, and the readers of their answers. They rely on `open` and
// `mdls`, which only macOS has; elsewhere they answer with the host's error
// or nothing.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// The name without a final ".app".
std::string stripAppSuffix(std::string_view name);

// An absolute path ending in ".app"; nothing else is handed to the host.
bool isMacAppBundlePath(std::string_view path);

// Opens the bundle; prints "###OK" when `open` succeeded silently, else
// "###ERR:open:", its status, a newline and what it printed.
std::string macAppOpenCommand(std::string_view bundlePath);

// Prints the bundle's identifier, or "###ERR:mdls-unavailable".
std::string macAppBundleIdCommand(std::string_view bundlePath);

// The first line that is not blank, trimmed; none for no line, "(null)" or
// a line starting with "###ERR".
std::optional<std::string> parseMacAppBundleIdRaw(std::string_view output);

}  // namespace vessa
