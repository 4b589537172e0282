#pragma once

#include <string>
#include <string_view>

namespace vessa {

// The value as one word for a POSIX shell: wrapped in single quotes, each
// embedded quote written as '\'' and the empty value as ''. Nothing inside
// single quotes is expanded, so any bytes survive. Throws ArgumentError for
// a NUL byte, which no shell word can carry: the command would silently see
// a shorter value.
std::string shellQuote(std::string_view value);

// A value for a tmux argument that tmux expands as a format before it uses
// it (a new session's -s name, -c folder and -n window name, rename-session's
// new name): every '#' doubled, so "#(…)" and "#{…}" reach tmux as text and
// run nothing, then quoted for the shell. Targets (-t) are not expanded and
// take shellQuote alone.
std::string tmuxFormatQuote(std::string_view value);

}  // namespace vessa
