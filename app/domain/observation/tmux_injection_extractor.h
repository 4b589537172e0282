#pragma once

// Reads shell command text statically, without running it, for what it types
// into other tmux sessions: send-keys, and buffers set or loaded then pasted.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessa {

// One tmux session typed into; text is absent when only running the command
// would tell it.
struct TmuxInjection {
  std::string target;
  std::optional<std::string> text;

  bool operator==(const TmuxInjection&) const = default;
};

// Targets in the order they were first met.
std::vector<TmuxInjection> extractTmuxInjections(std::string_view command);

// Internal steps, exposed for their tests. Words carry a NUL before every `$`
// or backquote the shell would expand; a word without one is static.
std::vector<std::vector<std::string>> shellSegments(std::string_view command);
bool isStaticWord(std::string_view word);

struct TmuxSubcommandArguments {
  std::vector<std::string> positional;
  std::map<char, std::string> options;
};
// `words` starts with the subcommand name.
TmuxSubcommandArguments tmuxArguments(const std::vector<std::string>& words);

}  // namespace vessa
