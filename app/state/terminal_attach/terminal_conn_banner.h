#pragma once

// The line above a tab's terminal that tells what state its connection and
// its terminal session are in, with what a tap on it does. GTK-free: the
// view draws what this chooses and rebuilds when one of its inputs changes.

#include <optional>
#include <string>

#include "services/connection/conn_state.h"
#include "state/terminal/terminal_session_controller.h"

namespace vessa {

class AppLocalizations;
struct OpenTab;

enum class TerminalBannerKind {
  // Takes no space.
  none,
  // The thin pulse line.
  progress,
  // A banner box with `text`.
  message,
};

enum class TerminalBannerAction { none, retryNow, reattach };

struct TerminalBanner {
  TerminalBannerKind kind = TerminalBannerKind::none;
  std::string text;
  TerminalBannerAction action = TerminalBannerAction::none;

  bool operator==(const TerminalBanner&) const = default;
};

// For a tab with a host connection: the connection's trouble first, else the
// session's status. A waiting session without an attach command shows
// nothing; the agent tab shows its placeholder instead.
TerminalBanner connBanner(const AppLocalizations& texts, const ConnState& connection, TabStatus status,
                          const std::optional<std::string>& error, bool hasAttachCommand);

// While the tab's host connection is still being opened.
TerminalBanner pendingConnBanner(const AppLocalizations& texts, TabStatus status,
                                 const std::optional<std::string>& error);

// The banner of one tab as its session and connection stand now.
TerminalBanner terminalBannerOf(const AppLocalizations& texts, const OpenTab& tab);

// What a tap on the tab's banner does.
void runTerminalBannerAction(const OpenTab& tab, TerminalBannerAction action);

}  // namespace vessa
