#pragma once

#include <string>

namespace vessa {

// Reads Claude's sign-in from the macOS keychain of the host's session;
// prints nothing where there is no keychain. Ends without "; ".
const std::string& claudeKeychainRead();

// The same read run inside the tmux server, whose login session may reach a
// keychain an SSH session cannot. It never fails inside tmux: a failing
// run-shell shows its exit status in view mode over the user's current pane,
// and that mode would then take what the user types there.
const std::string& claudeKeychainReadInTmux();

}  // namespace vessa
