/*
 * Builds the shell arguments for running a command, and turns a captured environment dump into a
 * map.
 */
#include "domain/local_host/local_shell_launch.h"

#include <utility>

namespace vessa {

LocalShellSpec localRunShell(std::string command, std::string shell) {
  return LocalShellSpec{std::move(shell), {"-lc", std::move(command)}};
}

LocalShellSpec localExecShell(std::string command, std::string shell) {
  return LocalShellSpec{std::move(shell), {"-c", std::move(command)}};
}

std::optional<std::map<std::string, std::string>> parseNulSeparatedEnv(std::string_view text) {
  std::map<std::string, std::string> environment;
  while (!text.empty()) {
    auto end = text.find('\0');
    auto piece = text.substr(0, end);
    // A last piece without a NUL uses up the rest; npos + 1 would wrap to 0 and remove nothing.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The first "=" splits the piece, so "A=b=c" gives key "A" and value "b=c".
    auto equals = piece.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    environment.insert_or_assign(std::string(piece.substr(0, equals)), std::string(piece.substr(equals + 1)));
  }
  auto path = environment.find("PATH");
  if (path == environment.end() || path->second.empty()) return std::nullopt;
  return environment;
}

}  // namespace vessa
