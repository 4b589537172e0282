#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// How one child process on this computer is started. The command is always
// one argument: it is never quoted or split here.
struct LocalShellSpec {
  std::string shell;
  std::vector<std::string> arguments;

  bool operator==(const LocalShellSpec&) const = default;
};

// A login shell runs the command (it builds the user's environment itself).
LocalShellSpec localRunShell(std::string command, std::string shell);
// A plain shell runs the command, for a child given a captured environment.
LocalShellSpec localExecShell(std::string command, std::string shell);

// The output of `env -0`. Pieces without a key ("", "=x", "x") are skipped
// and a later duplicate wins. Without a non-empty PATH the dump is not a
// usable environment and the result is none.
std::optional<std::map<std::string, std::string>> parseNulSeparatedEnv(std::string_view text);

}  // namespace vessa
