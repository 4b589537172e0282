/*
 * Turns one snapshot of tab, project, preferences and flags into everything the bar draws, keeping
 * nothing between calls. The return state, effective view mode, host, path and project are settled
 * first, because the items' actions, labels and tooltips are chosen from them. Each condition that
 * withholds an action should agree with the one that picks the tooltip, since the tooltip tells
 * the user why the button does nothing.
 */
#include "state/frame_bars/terminal_op_bar_model.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// An empty string counts as unknown just like an absent one, so a project with an empty host id
// leaves the host's buttons without an action.
bool known(const std::optional<std::string>& text) { return text && !text->empty(); }

TerminalOpBarItem item(std::string key, std::string_view label, std::string_view tooltip, KitIcon icon,
                       std::optional<TerminalOpBarAction> action) {
  TerminalOpBarItem made;
  made.key = std::move(key);
  made.label = std::string(label);
  made.tooltip = std::string(tooltip);
  made.icon = icon;
  made.action = action;
  return made;
}

// Without a switch the tooltip gives the reason: a tab that has no chat view, or no tab at all.
// Otherwise it follows the mode on screen, with separate texts for a dead tmux session.
std::string_view viewTooltip(bool switchable, bool hasTab, DetailViewMode mode, TmuxPresence presence,
                             const AppLocalizations& texts) {
  if (!switchable) return hasTab ? texts.shellTerminalViewChatView() : texts.shellNoSessionSelectedT();
  const bool dead = presence == TmuxPresence::dead;
  if (mode == DetailViewMode::chat) return dead ? texts.shellChatViewStoppedSelectSwitch() : texts.shellChatViewSelectSwitch();
  return dead ? texts.shellTerminalViewStoppedSelectSwitch() : texts.shellTerminalViewSelectSwitch();
}

}  // namespace

// Expects the mode on screen, not the stored preference. If a chat preference resolved to the
// terminal, switching from the preference would give the terminal that is already showing.
DetailViewMode switchedViewMode(DetailViewMode effective) {
  return effective == DetailViewMode::chat ? DetailViewMode::terminal : DetailViewMode::chat;
}

TerminalOpBarModel terminalOpBarModel(const TerminalOpBarInputs& in, const AppLocalizations& texts) {
  TerminalOpBarModel model;
  // An open new-session page beats a pending return target. The target is dropped here, so going
  // back leads to the last session and the button is not highlighted further down.
  const auto returnTarget = in.newSessionOpen ? std::nullopt : in.returnTarget;
  const bool backMode = in.newSessionOpen || returnTarget.has_value();
  model.backTarget = in.newSessionOpen ? in.lastSession : returnTarget;
  // Without a tab the preference stands in for the mode, and unavailable chat leaves the view
  // switch without an action unless the new-session page is open.
  const DetailViewResolution resolution =
      in.tab ? in.tab->resolution
             : DetailViewResolution{.chatAvailable = false, .mode = in.viewModePreference,
                                    .presence = TmuxPresence::unknown};
  model.effectiveMode = in.newSessionOpen ? in.viewModePreference : resolution.mode;
  // Host and path fall back separately: a tab with host "a" and no path, beside a project at "/p",
  // gives "a" and "/p".
  if (in.tab && !in.tab->hostId.empty()) {
    model.hostId = in.tab->hostId;
  } else if (in.project) {
    model.hostId = in.project->hostId;
  }
  if (in.tab && known(in.tab->path)) {
    model.path = in.tab->path;
  } else if (in.project) {
    model.path = in.project->path;
  }
  // The order is reversed for the id: the selected project comes before the tab's, which may be
  // absent.
  if (in.project) {
    model.projectId = in.project->id;
  } else if (in.tab) {
    model.projectId = in.tab->projectId;
  }
  const bool hasHost = known(model.hostId);
  const bool switchable = in.newSessionOpen || resolution.chatAvailable;

  if (in.updateNotice) {
    auto update = item("app-update-entry", texts.commonUpdate(), texts.shellUpdateAvailable(), KitIcon::systemUpdate,
                       TerminalOpBarAction::showUpdate);
    update.style = ActionStyle::primary;
    update.iconOnly = false;
    model.update = std::move(update);
  }

  // Files needs a host and a path, while Browse below works without either.
  auto files = item("project-files-entry", texts.shellFiles(), texts.shellViewEditProjectFiles(), KitIcon::folder,
                    hasHost && known(model.path) ? std::optional(TerminalOpBarAction::openFiles) : std::nullopt);
  files.dot = in.filesParked;
  const std::string_view browseTooltip =
      in.hasLandingAddress ? texts.shellContinueWhereLeftOff() : texts.shellOpenBrowseDials();
  auto browse = item("web-browse-entry", texts.shellBrowse(), browseTooltip, KitIcon::publicWeb,
                     TerminalOpBarAction::openBrowser);
  // Starts in its form for no host; tooltip and action are replaced only once a host is known.
  auto apps = item("virtual-display-entry", texts.shellAppsDisplays(), texts.shellSelectProjectSeeApps(),
                   KitIcon::desktopWindows, std::nullopt);
  apps.highlighted = in.displayOpen;
  if (hasHost) {
    if (in.displayOpen) {
      apps.tooltip = in.foreignDisplayHostName ? texts.shellDisplayOpenSelectClose(*in.foreignDisplayHostName)
                                               : std::string(texts.shellDisplayOpenSelectClose2());
      apps.action = TerminalOpBarAction::closeDisplay;
    } else {
      apps.tooltip = std::string(texts.shellOpenWindowDisplayComputer());
      apps.action = TerminalOpBarAction::showAppsAndDisplays;
    }
  }
  model.places = {std::move(files), std::move(browse), std::move(apps)};

  // These cases run in the same order as the action below. With a project, the new-session page
  // open and no last session, the tooltip says there is no previous session and the action stays
  // empty.
  std::string_view newTooltip = !in.project    ? texts.shellSelectProjectStartNew()
                                : !backMode    ? texts.shellStartNewSession()
                                : !model.backTarget ? texts.shellNoPreviousSession()
                                                    : texts.shellBackToPreviousSession();
  std::optional<TerminalOpBarAction> newAction;
  if (in.project) {
    if (!backMode) {
      newAction = TerminalOpBarAction::startNewSession;
    } else if (model.backTarget) {
      newAction = TerminalOpBarAction::returnToSession;
    }
  }
  model.newSession = item("new-session-entry", backMode ? texts.shellBackToSession() : texts.sessionNewSession(),
                          newTooltip, backMode ? KitIcon::arrowBack : KitIcon::add, newAction);
  model.newSession.highlighted = returnTarget.has_value();
  // Nothing to go back to means nothing to hint at. The count of hints left is only read here, not
  // lowered.
  model.flashNewSessionTooltip = in.newSessionOpen && in.lastSession.has_value() && in.hintsLeft > 0;

  model.agentTools = {
      item("agent-extensions-entry", texts.shellExtensions(),
           hasHost ? texts.shellViewInstalledExtensions() : texts.shellSelectProjectViewExtensions(),
           KitIcon::extension, hasHost ? std::optional(TerminalOpBarAction::showExtensions) : std::nullopt),
      item("rate-limit-entry", texts.shellUsagePlan(),
           hasHost ? texts.shellViewUsagePlanDetails() : texts.shellSelectProjectViewUsage(), KitIcon::dataUsage,
           hasHost ? std::optional(TerminalOpBarAction::showUsage) : std::nullopt),
  };

  // Label and icon name the view now showing, not the one a press leads to.
  const bool chatMode = model.effectiveMode == DetailViewMode::chat;
  model.viewSwitch = item("detail-view-mode-toggle", chatMode ? texts.shellChat() : texts.shellTerminal(),
                          viewTooltip(switchable, in.tab.has_value(), model.effectiveMode, resolution.presence, texts),
                          chatMode ? KitIcon::chat : KitIcon::terminal,
                          switchable ? std::optional(TerminalOpBarAction::switchView) : std::nullopt);
  model.viewSwitch.dimmed = !in.newSessionOpen && resolution.presence == TmuxPresence::dead;
  model.bubbleSwitch =
      item("chat-bubble-view-toggle", in.bubbleView ? texts.chatBubble() : texts.chatDetailed(),
           in.bubbleView ? texts.chatBubbleViewSelectSwitch() : texts.chatDetailedViewSelectSwitch(),
           in.bubbleView ? KitIcon::forum : KitIcon::viewAgenda, TerminalOpBarAction::switchBubbleView);
  // The bubble switch keeps its action even when dimmed, so the choice can be changed from the
  // terminal view too.
  model.bubbleSwitch.dimmed = !in.tab || !chatMode;
  return model;
}

}  // namespace vessa
