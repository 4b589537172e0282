#pragma once

#include <string>
#include <string_view>

namespace vessa {

// The command that has /bin/sh run `script` unchanged, whatever shell runs
// the command itself: sshd hands an exec to the user's login shell, and csh
// or fish read quotes, backslashes and line feeds differently from sh. The
// script travels base64-encoded as an argument, so no shell sees a
// character it could reinterpret; its standard input and exit status are the
// command's. Throws ArgumentError for a NUL byte, which sh cannot run.
std::string shCommand(std::string_view script);

}  // namespace vessa
