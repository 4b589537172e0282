#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vessa {

// The fixed key macOS combines with the password in /etc/kcpassword, byte i
// with key byte i modulo 11.
inline constexpr std::array<std::uint8_t, 11> kAutoLoginPasswordKey = {0x7D, 0x89, 0x52, 0x23, 0xD2, 0xBC,
                                                                        0xDD, 0xEA, 0xA3, 0xB9, 0x1F};

inline constexpr std::string_view kAutoLoginCleanupLabel = "com.vessalink.VessaLink.autologin-cleanup";
inline constexpr std::string_view kAutoLoginCleanupDaemonPath =
    "/Library/LaunchDaemons/com.vessalink.VessaLink.autologin-cleanup.plist";
inline constexpr std::string_view kAutoLoginCleanupScriptPath = "/private/var/root/.vessalink-autologin-cleanup.sh";

// The name is placed in single quotes on the command line and in the
// property list, so only these characters are let through.
bool isValidRestartUserName(std::string_view userName);
// Sudo and the script each read one line of standard input.
bool isValidRestartPassword(std::string_view password);

// Where the restart command finds sudo and the decoder of its script. The
// defaults are the macOS paths; tests on Linux point them elsewhere.
struct RestartCommandTools {
  std::string sudo = "/usr/bin/sudo";
  std::string base64Decode = "/usr/bin/base64 -D";
};

// The host script, run by bash as root with the user name as $1 and the
// password as the one line on its standard input.
std::string authenticatedRestartHostScript();

// The command that has sudo run the host script; the password goes to its
// standard input as two lines (sudo takes the first, the script the second).
// Throws ArgumentError for a user name isValidRestartUserName refuses.
std::string authenticatedRestartCommand(std::string_view userName, const RestartCommandTools& tools = {});

// The perl program that turns the password on its standard input into the
// bytes of /etc/kcpassword on its standard output.
std::string autoLoginPasswordEncoderProgram();

// A bash function `xml_escape` that prints its argument with the five XML
// special characters as entities, without starting any program.
std::string_view xmlEscapeShellFunction();

// What the cleanup script runs after its header (shebang, options and the
// PREV_USER and TARGET_USER assignments, written by the host script).
std::string_view autoLoginCleanupBody();

// The launch daemon that runs the cleanup script once at the next start.
std::string autoLoginCleanupDaemonPropertyList();

}  // namespace vessa
