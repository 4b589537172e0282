#pragma once

// The host scripts of a macOS host's applications: finding the bundles,
// leaving out the ones that show no window, reading their metadata and the
// Dock, opening one bundle and reading its identifier. They rely on
// `mdfind`, `mdls`, PlistBuddy, `plutil`, `defaults` and `open`, which only
// macOS has; elsewhere they print a "###ERR:" marker or nothing. The readers
// of the longer answers are in mac_app_catalogue.h.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// The name without a final ".app".
std::string stripAppSuffix(std::string_view name);

// An absolute path ending in ".app"; nothing else is handed to the host.
bool isMacAppBundlePath(std::string_view path);

// The application bundles `mdfind` knows in /Applications, ~/Applications
// (when it exists) and /System/Applications, one per line; else
// "###ERR:mdfind-unavailable" or "###ERR:mdfind:" and the failing status.
std::string macAppSearchCommand();

// The bundles among `paths` to leave out, each followed by a NUL:
// background-only ones, and agent ones nested inside another bundle. Prints
// "###ERR:filter-unavailable" without PlistBuddy or grep.
std::string macAppExclusionCommand(const std::vector<std::string>& paths);

// One `mdls` over all paths for display name, last use and identifier;
// "###ERR:mdls-unavailable", or "###ERR:mdls:", the status, a newline and
// what `mdls` said.
std::string macAppMdlsCommand(const std::vector<std::string>& paths);
// With no path left: "###EMPTY" once `mdls` is known to be there.
std::string macAppEmptyMdlsCommand();

// The Finder, when the host has it, then each pinned Dock application as
// "URL TAB label TAB id" lines; "###ERR:dock-unavailable" when the Dock's
// preferences cannot be read.
std::string macDockCommand();

// Opens the bundle; prints "###OK" when `open` succeeded silently, else
// "###ERR:open:", its status, a newline and what it printed.
std::string macAppOpenCommand(std::string_view bundlePath);

// Prints the bundle's identifier, or "###ERR:mdls-unavailable".
std::string macAppBundleIdCommand(std::string_view bundlePath);

// Each bundle's icon as a PNG of at most 128 pixels a side: the path, a
// NUL, the base64 text without line breaks and a NUL. Bundles without an
// icon file, or whose conversion fails, are left out. Prints
// "###ERR:icon-tools-unavailable" without sips, base64 or PlistBuddy.
std::string macAppIconCommand(const std::vector<std::string>& paths);
// The modification time of each bundle's icon file: the path, a NUL, the
// seconds and a NUL. Prints "###ERR:icon-stat-unavailable" without stat or
// PlistBuddy.
std::string macAppIconStatCommand(const std::vector<std::string>& paths);

// The first line that is not blank, trimmed; none for no line, "(null)" or
// a line starting with "###ERR".
std::optional<std::string> parseMacAppBundleIdRaw(std::string_view output);

}  // namespace vessa
