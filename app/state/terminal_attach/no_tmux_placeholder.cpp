/*
 * Chooses what an agent tab shows in place of its terminal and carries out the ways on from there.
 * The choice is a pure function of the tab's live-terminal owner, the tmux presence and one flag,
 * which a one-shot timer sets and a retry clears. Each offered button carries an action value, and
 * the model has an operation for each: probe again, switch to the chat, open the owner's tab, or
 * take the agent over into tmux. The takeover is the one operation that suspends, and it ends by
 * handing the tab's controller a new attach command.
 */
#include "state/terminal_attach/no_tmux_placeholder.h"

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/observation/agent_tmux_routing.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/bridge_takeover.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"

namespace vessa {
namespace {

// Wraps the future in a task, so that spawn can hold the wait and receive a failure of the write.
Task<void> awaitPreferenceWritten(Future<void> written) { co_await written; }

std::string ownerTitle(const AgentSessionRef& owner) {
  // A title of nothing but white space counts as missing, so the message never names a blank
  // session.
  if (owner.title && !isBlank(*owner.title)) return *owner.title;
  // The cut is counted in UTF-16 units: the id "0123456789ab" is shown as "01234567".
  return std::string(utf16Truncate(owner.id, 8));
}

}  // namespace

NoTmuxPlaceholderView noTmuxPlaceholderView(const AppLocalizations& texts,
                                            const std::optional<AgentSessionRef>& liveTerminalOwner,
                                            bool liveTerminalSessionNameKnown, TmuxPresence presence,
                                            bool graceExpired) {
  // An owner settles the view by itself; presence and the grace period are not looked at.
  if (liveTerminalOwner) {
    return {NoTmuxIndicator::terminalIcon,
            texts.commonLiveTerminalMovedTo(ownerTitle(*liveTerminalOwner)),
            {{"open-live-session",
              liveTerminalSessionNameKnown ? std::string(texts.commonOpenLiveSession())
                                           : std::string(texts.commonOpenContinuedChat()),
              NoTmuxIcon::openInNew, NoTmuxButtonStyle::primary, NoTmuxAction::openLiveOwner}}};
  }
  const bool dead = presence == TmuxPresence::dead;
  // Death is the one presence that counts as an answer here. An unknown or live presence shows the
  // spinner 5 s after arming and, if nothing changed, the failed check with its retry button once
  // the 12 s are over.
  if (!dead && !graceExpired) return {NoTmuxIndicator::spinner, std::string(texts.commonCheckingTerminal()), {}};
  NoTmuxPlaceholderView view{
      NoTmuxIndicator::terminalIcon,
      dead ? std::string(texts.commonSessionNotInTerminal()) : std::string(texts.commonTerminalCheckFailed()),
      {{"open-chat", std::string(texts.commonOpenChat()), NoTmuxIcon::chat, NoTmuxButtonStyle::transparent,
        NoTmuxAction::openChat}}};
  // Both outcomes offer the chat first; the second, primary button differs, since a dead session
  // can be resumed while a failed check can only be repeated.
  if (dead) {
    view.buttons.push_back({"resume-chat", std::string(texts.commonResumeInTerminal()), NoTmuxIcon::play,
                            NoTmuxButtonStyle::primary, NoTmuxAction::resumeInTerminal});
  } else {
    view.buttons.push_back({"retry-presence", std::string(texts.commonRetry()), NoTmuxIcon::refresh,
                            NoTmuxButtonStyle::primary, NoTmuxAction::retry});
  }
  return view;
}

std::optional<std::string> resumedAttachCommand(const OpenTab& tab, const TakeoverResult& result) {
  if (!tab.agentSession) return std::nullopt;
  // An empty name from the takeover is treated like a missing one; the name is then derived from
  // the agent session itself.
  const auto name = result.tmuxSessionName && !result.tmuxSessionName->empty()
                        ? *result.tmuxSessionName
                        : canonicalAgentTmuxName(*tab.agentSession);
  return attachShellCommand(tab.path, name);
}

NoTmuxPlaceholderModel::NoTmuxPlaceholderModel(std::function<void()> rebuild) : rebuild_(std::move(rebuild)) {
  armGrace();
}

void NoTmuxPlaceholderModel::armGrace() {
  // Cleared before the new timer is set, so a view built right after shows the spinner again.
  // Assigning grace_ replaces the timer of an earlier call.
  graceExpired_ = false;
  // The timer dies with the model, so an unmounted view is never rebuilt.
  grace_ = Timer::oneShot(kGracePeriod, [this] {
    graceExpired_ = true;
    if (rebuild_) rebuild_();
  });
}

NoTmuxPlaceholderView NoTmuxPlaceholderModel::view(const AppLocalizations& texts, const OpenTab& tab,
                                                   TmuxPresence presence) const {
  return noTmuxPlaceholderView(texts, tab.liveTerminalOwner, tab.liveTerminalSessionName.has_value(), presence,
                               graceExpired_);
}

void NoTmuxPlaceholderModel::retry(ProviderContainer& container, const OpenTab& tab) {
  // The session listing is keyed by host and path, so a tab without a path has nothing to probe
  // and just gets a new grace period.
  if (tab.path) container.invalidate(agentSessionsProvider(ProjectKey{tab.hostId, *tab.path}));
  armGrace();
  // armGrace calls back when the period ends, not when it starts; without this call the retry
  // itself would not bring the spinner back.
  if (rebuild_) rebuild_();
}

void NoTmuxPlaceholderModel::openChat(ProviderContainer& container, const OpenTab& tab) {
  // Stored in the background, where a failed write is logged; the detail
  // pane follows the preference.
  spawn(awaitPreferenceWritten(
            container.read(devicePreferencesProvider.notifier())->setDetailViewMode(DetailViewMode::chat)),
        "show the chat");
  if (tab.agentSession) {
    container.read(detailViewOverrideProvider.notifier())
        ->record(tab.agentSession->agent, tab.agentSession->id, DetailViewMode::chat);
  }
}

bool NoTmuxPlaceholderModel::openLiveOwner(TabsNotifier& tabs, const OpenTab& tab) {
  if (!tab.liveTerminalOwner || !tab.path) return false;
  std::optional<std::string> attach;
  // With no known name the command stays empty, and the owner's tab is opened all the same.
  if (tab.liveTerminalSessionName) attach = attachExistingShellCommand(*tab.liveTerminalSessionName);
  tabs.openAgentSession(std::move(attach), tab.controller->connection(), tab.hostId, tab.projectId, tab.path,
                        *tab.liveTerminalOwner, {.select = true});
  return true;
}

// Static, and the tab is held by shared pointer, so neither the model nor the tab list has to keep
// anything alive during the takeover.
Task<bool> NoTmuxPlaceholderModel::resumeInTerminal(OverlayContext& context, ProviderContainer& container,
                                                    const AppLocalizations& texts, std::shared_ptr<const OpenTab> tab) {
  if (!tab->agentSession) co_return false;
  // Empty means that no listing is known, because the tab has no path or the provider has no value
  // yet. That differs from a known list with no sessions in it.
  std::optional<std::vector<AgentSessionRef>> sessions;
  if (tab->path) {
    const auto listing = container.read(agentSessionsProvider(ProjectKey{tab->hostId, *tab->path}));
    if (const auto* value = listing.valueOrNull()) sessions = *value->sessions;
  }
  const auto result =
      co_await takeOverAgentSession(context, container, texts, tab->hostId, tab->path, sessions, *tab->agentSession);
  // The tab may have been closed while the takeover ran, so the controller is checked after the
  // wait and before it is changed.
  if (!result.ok || tab->controller->isDisposed()) co_return false;
  tab->controller->setAttachCommand(resumedAttachCommand(*tab, result));
  co_return true;
}

}  // namespace vessa
