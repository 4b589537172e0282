#pragma once

// What the operation bar shows outside the account surface, apart from GTK:
// each button's key, label, icon, tooltip and flags, and which operation it
// runs, if any (a button without one is shown disabled).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/host_sessions/tmux_session.h"
#include "domain/settings/device_prefs_enums.h"
#include "state/kit/kit_icon.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/navigation/last_real_session.h"
#include "state/session_list/detail_view_resolution.h"

namespace vessa {

class AppLocalizations;

enum class TerminalOpBarAction {
  showUpdate,
  openFiles,
  openBrowser,
  closeDisplay,
  showAppsAndDisplays,
  startNewSession,
  returnToSession,
  showExtensions,
  showUsage,
  switchView,
  switchBubbleView,
};

struct TerminalOpBarItem {
  std::string key;
  std::string label;
  std::string tooltip;
  std::optional<KitIcon> icon;
  ActionStyle style = ActionStyle::bare;
  bool iconOnly = true;
  std::optional<TerminalOpBarAction> action;
  bool highlighted = false;
  bool dot = false;
  // Drawn as disabled while it still acts.
  bool dimmed = false;

  bool operator==(const TerminalOpBarItem&) const = default;
};

struct TerminalOpBarTab {
  std::string hostId;
  std::optional<std::string> path;
  std::optional<std::string> projectId;
  bool hasAgentSession = false;
  DetailViewResolution resolution;

  bool operator==(const TerminalOpBarTab&) const = default;
};

struct TerminalOpBarProject {
  std::string id;
  std::string hostId;
  std::string path;

  bool operator==(const TerminalOpBarProject&) const = default;
};

struct TerminalOpBarInputs {
  std::optional<TerminalOpBarTab> tab;
  std::optional<TerminalOpBarProject> project;
  bool newSessionOpen = false;
  bool displayOpen = false;
  std::optional<std::string> foreignDisplayHostName;
  DetailViewMode viewModePreference = DetailViewMode::chat;
  bool bubbleView = false;
  bool hasLandingAddress = false;
  bool filesParked = false;
  bool updateNotice = false;
  std::int64_t hintsLeft = 0;
  std::optional<LastRealSession> lastSession;
  std::optional<LastRealSession> returnTarget;

  bool operator==(const TerminalOpBarInputs&) const = default;
};

struct TerminalOpBarModel {
  std::optional<TerminalOpBarItem> update;
  // Files, Browse, Apps & displays.
  std::vector<TerminalOpBarItem> places;
  TerminalOpBarItem newSession;
  // The new-session button's tooltip shows by itself once.
  bool flashNewSessionTooltip = false;
  // Extensions, Usage & plan.
  std::vector<TerminalOpBarItem> agentTools;
  TerminalOpBarItem viewSwitch;
  TerminalOpBarItem bubbleSwitch;

  // What the buttons act on: the tab's host and path before the project's.
  std::optional<std::string> hostId;
  std::optional<std::string> path;
  std::optional<std::string> projectId;
  DetailViewMode effectiveMode = DetailViewMode::chat;
  // Where "Back to session" goes.
  std::optional<LastRealSession> backTarget;

  bool operator==(const TerminalOpBarModel&) const = default;
};

TerminalOpBarModel terminalOpBarModel(const TerminalOpBarInputs& inputs, const AppLocalizations& texts);

// The view the switch turns to.
DetailViewMode switchedViewMode(DetailViewMode effective);

}  // namespace vessa
