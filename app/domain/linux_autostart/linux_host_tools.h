#pragma once

// What this computer's host setup reads from its files and runs to repair
// itself, apart from running it: the distribution family, the install and
// SSH scripts for it, and whether start at login is on.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// The lower-case words of the ID and ID_LIKE fields of /etc/os-release.
std::vector<std::string> linuxOsReleaseFamily(std::string_view osRelease);
// Debian is asked first: a family that is both counts as Debian.
bool isDebianFamily(const std::vector<std::string>& family);
bool isRedHatFamily(const std::vector<std::string>& family);

// "sudo apt install <package>" or "sudo dnf install <package>", for the
// user to copy; none for another family.
std::optional<std::string> linuxInstallCommandFromOsRelease(std::string_view osRelease, std::string_view package);

// The script that installs the SSH server when missing, then enables,
// starts and checks it; none for a family it does not know. It is one of
// two fixed texts: nothing read from the file enters it.
std::optional<std::string> linuxSshEnableScript(std::string_view osRelease);

inline constexpr std::string_view kLinuxSshUnsupported = "Automatic SSH setup is not supported on this distribution.";

// The autostart entry's five lines.
std::string linuxAutostartEntryText();
// Whether an autostart entry starts this program: its first Exec line names
// /usr/bin/vessalink, quoted or not, followed by a blank or the end.
bool linuxAutostartContentsValid(std::string_view entry);
// "enabled", "disabled" or "invalid": the systemd unit's answer wins when
// it runs under systemd, then the entry decides.
std::string resolveLinuxAutostartStatus(bool underSystemd, const std::optional<std::string>& systemdOutput,
                                        bool entryExists, bool entryValid);

}  // namespace vessa
