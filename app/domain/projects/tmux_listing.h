#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "domain/host_sessions/tmux_session.h"
#include "domain/projects/project_config.h"
#include "domain/projects/project_entry.h"

namespace vessa {

inline constexpr std::string_view kNoTmuxMarker = "__NO_TMUX__";
inline constexpr std::string_view kTmuxPanesMarker = "###VC_TMUX_PANES###";
// Fields that tell a listing with profile and Pi flavour options from one
// written by an older format without them.
inline constexpr std::string_view kProfileFieldMarker = "__VESSA_PROFILE_V1_6EAC__";
inline constexpr std::string_view kPiFlavorFieldMarker = "__VESSA_PI_FLAVOR_V1_7A3D__";

// The host has no tmux on its PATH.
class TmuxMissing : public AppError {
 public:
  TmuxMissing() : AppError("tmux not found on host") {}
  std::string_view kind() const noexcept override { return "tmux-missing"; }
};

// The tmux sessions of a host grouped by project.
struct DiscoveryResult {
  std::vector<ProjectEntry> projects;

  bool operator==(const DiscoveryResult&) const = default;
};

// tmux's list-sessions format: `|` between the fields, the session name last.
const std::string& tmuxSessionFormat();
const std::string& tmuxPaneFormat();

// One round trip: whether tmux exists, its sessions, the pane marker line and
// its panes. Each listing travels base64-encoded, so that no session name,
// option value or path (a path may hold a line feed) can print a marker line.
std::string tmuxListingCommand();

// The sessions of a list-sessions output in the format above (or an older
// one without the profile and Pi fields), in line order; unreadable lines
// are skipped.
std::vector<TmuxSession> parseSessions(std::string_view text);
std::vector<TmuxPane> parsePanes(std::string_view text);

// What tmuxListingCommand printed, as one entry per given project in the
// given order and, when it holds sessions, one for Unsorted last. Throws
// TmuxMissing when the host said it has no tmux.
DiscoveryResult readDiscoveryOutput(std::string_view output, const std::vector<ProjectConfig>& projects);

}  // namespace vessa
