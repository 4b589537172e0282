#pragma once

#include <string>

namespace vessa {

// The preamble of every host command that runs an agent CLI, node, python3
// or tmux: it rebuilds PATH with ~/.vessalink/bin first, the login PATH next
// (each entry once, in its order) and the usual agent and Node.js install
// directories after it (only those that exist), and adds the usual terminfo
// directories to TERMINFO_DIRS. Plain POSIX sh, also safe under zsh; prints
// nothing and ends with "; ". Its vessalink_path_* functions stay defined.
const std::string& agentPathPrefix();

}  // namespace vessa
