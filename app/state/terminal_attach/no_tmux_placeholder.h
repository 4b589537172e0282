#pragma once

// What replaces the terminal of an agent tab that has nothing to attach to:
// where its live terminal went, or whether the agent runs in tmux at all,
// with the ways on from there. GTK-free: the view draws the chosen state,
// owns this model for as long as it is mounted and rebuilds when told.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/async/timer.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/tmux_session.h"

namespace vessa {

class AppLocalizations;
class OverlayContext;
class ProviderContainer;
class TabsNotifier;
struct OpenTab;
struct TakeoverResult;

enum class NoTmuxIndicator { spinner, terminalIcon };
enum class NoTmuxIcon { openInNew, chat, play, refresh };
enum class NoTmuxButtonStyle { primary, transparent };
enum class NoTmuxAction { openLiveOwner, openChat, resumeInTerminal, retry };

struct NoTmuxButton {
  std::string key;
  std::string label;
  NoTmuxIcon icon = NoTmuxIcon::refresh;
  NoTmuxButtonStyle style = NoTmuxButtonStyle::primary;
  NoTmuxAction action = NoTmuxAction::retry;

  bool operator==(const NoTmuxButton&) const = default;
};

// Buttons are listed top to bottom.
struct NoTmuxPlaceholderView {
  NoTmuxIndicator indicator = NoTmuxIndicator::spinner;
  std::string message;
  std::vector<NoTmuxButton> buttons;

  bool operator==(const NoTmuxPlaceholderView&) const = default;
};

// In order of precedence: the session that now holds the live terminal; a
// dead tmux session (at once, without waiting out the grace period); still
// checking; the check failed.
NoTmuxPlaceholderView noTmuxPlaceholderView(const AppLocalizations& texts,
                                            const std::optional<AgentSessionRef>& liveTerminalOwner,
                                            bool liveTerminalSessionNameKnown, TmuxPresence presence,
                                            bool graceExpired);

// The command that attaches a tab to the tmux session a takeover started
// the agent in; none for a tab without an agent session.
std::optional<std::string> resumedAttachCommand(const OpenTab& tab, const TakeoverResult& result);

// Main loop only. Keyed by the tab's agent session: a new session id gets a
// new model and a new grace period.
class NoTmuxPlaceholderModel {
 public:
  // How long an unknown or live presence still counts as being checked.
  static constexpr auto kGracePeriod = std::chrono::seconds(12);

  // `rebuild` runs when the grace period ends or a retry restarts it; it is
  // never called once the model is gone.
  explicit NoTmuxPlaceholderModel(std::function<void()> rebuild);
  NoTmuxPlaceholderModel(const NoTmuxPlaceholderModel&) = delete;
  NoTmuxPlaceholderModel& operator=(const NoTmuxPlaceholderModel&) = delete;

  bool graceExpired() const { return graceExpired_; }
  NoTmuxPlaceholderView view(const AppLocalizations& texts, const OpenTab& tab, TmuxPresence presence) const;

  // Probes the project's sessions again and goes back to checking.
  void retry(ProviderContainer& container, const OpenTab& tab);
  // The device's view becomes the chat, and so does this session's own
  // choice, which would otherwise keep it in the terminal.
  static void openChat(ProviderContainer& container, const OpenTab& tab);
  // Opens the tab of the session now holding the live terminal; false, and
  // nothing happens, without an owner or a project path.
  static bool openLiveOwner(TabsNotifier& tabs, const OpenTab& tab);
  // Moves the agent into tmux and attaches the tab to it; true when it did.
  // A failure changes nothing (the takeover reports it). `context`,
  // `container` and `texts` must outlive the call.
  static Task<bool> resumeInTerminal(OverlayContext& context, ProviderContainer& container,
                                     const AppLocalizations& texts, std::shared_ptr<const OpenTab> tab);

 private:
  void armGrace();

  std::function<void()> rebuild_;
  bool graceExpired_ = false;
  Timer grace_;
};

}  // namespace vessa
