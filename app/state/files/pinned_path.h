#pragma once

// A pinned file or folder as the views and the dock use it: the stored row
// with its sealed meta opened.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/files/file_browser_nav_state.h"

namespace vessa {

// Whether a pin shows for every session of its project or for one.
enum class PinScope { project, session };

// The stored name of a scope, "project" or "session".
constexpr std::string_view pinScopeName(PinScope scope) { return scope == PinScope::session ? "session" : "project"; }
// Anything but "session" reads as a project pin.
constexpr PinScope pinScopeNamed(std::string_view name) {
  return name == "session" ? PinScope::session : PinScope::project;
}

struct PinnedPath {
  std::string id;
  std::string projectId;
  // The host's installation id, or "local" for this installation's own.
  std::string hostId;
  PinScope scope = PinScope::project;
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  std::string path;
  // The file's identity on the host, when known, to find it after a move.
  std::optional<std::int64_t> dev;
  std::optional<std::int64_t> ino;
  // Where the user last was inside the pin.
  std::optional<FileBrowserNavState> nav;
  bool isDir = false;
  // Order within the scope, ascending.
  double pinRank = 0;

  bool operator==(const PinnedPath&) const = default;

  // The last component of the path, one trailing "/" ignored.
  std::string basename() const {
    std::string_view rest = path;
    if (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    const auto slash = rest.rfind('/');
    return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
  }
};

}  // namespace vessa
