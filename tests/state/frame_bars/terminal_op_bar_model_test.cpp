/*
 * Checks terminalOpBarModel, which turns a TerminalOpBarInputs value and the English texts into
 * what the terminal's bar shows: labels, tooltips, actions, highlights and dots. Each test sets
 * just the inputs it is about and leaves the others at their defaults, mostly as a table of rows,
 * and byKey picks out items to compare. The tests go from the empty bar through the display,
 * new-session, view-switch, files and browser buttons to the update notice.
 */
#include "state/frame_bars/terminal_op_bar_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/terminal/open_tabs.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const TerminalOpBarProject demo{"p-demo", "box", "/w/demo"};

// The reference points into the model passed in, so that model has to outlive it. The update
// button is not searched, because it is optional and sits apart from these eight items.
const TerminalOpBarItem& byKey(const TerminalOpBarModel& model, std::string_view key) {
  for (const auto* item : {&model.places[0], &model.places[1], &model.places[2], &model.newSession,
                           &model.agentTools[0], &model.agentTools[1], &model.viewSwitch, &model.bubbleSwitch}) {
    if (item->key == key) return *item;
  }
  // An unknown key throws, which fails the test with the key's name instead of comparing some
  // other item.
  throw std::runtime_error("no item " + std::string(key));
}

// Shares host, path and project id with demo, so rows that use it vary nothing in the tab but the
// resolution.
TerminalOpBarTab agentTab(DetailViewResolution resolution) {
  return TerminalOpBarTab{"box", "/w/demo", "p-demo", true, resolution};
}

TEST(TerminalOpBarModel, without_a_project_or_tab_only_browse_and_the_bubble_switch_act) {
  // Default inputs have no project, tab, draft or notice. Opening the browser and switching the
  // bubble view need none of these, so they keep an action; the other six items have none and
  // still carry a tooltip.
  const auto model = terminalOpBarModel({}, *test::english);
  struct Row {
    std::string_view key;
    std::optional<TerminalOpBarAction> action;
    std::string_view tooltip;
  };
  const Row rows[] = {
      {"project-files-entry", std::nullopt, test::english->shellViewEditProjectFiles()},
      {"web-browse-entry", TerminalOpBarAction::openBrowser, test::english->shellOpenBrowseDials()},
      {"virtual-display-entry", std::nullopt, test::english->shellSelectProjectSeeApps()},
      {"new-session-entry", std::nullopt, test::english->shellSelectProjectStartNew()},
      {"agent-extensions-entry", std::nullopt, test::english->shellSelectProjectViewExtensions()},
      {"rate-limit-entry", std::nullopt, test::english->shellSelectProjectViewUsage()},
      {"detail-view-mode-toggle", std::nullopt, test::english->shellNoSessionSelectedT()},
      {"chat-bubble-view-toggle", TerminalOpBarAction::switchBubbleView, test::english->chatDetailedViewSelectSwitch()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    const auto& item = byKey(model, row.key);
    EXPECT_EQ(item.action, row.action);
    EXPECT_EQ(item.tooltip, row.tooltip);
    EXPECT_TRUE(item.iconOnly);
    EXPECT_EQ(item.style, ActionStyle::bare);
  }
  EXPECT_FALSE(model.update);
  EXPECT_FALSE(model.hostId);
  // Dimmed is only a look: the same item still has its switchBubbleView action.
  EXPECT_TRUE(byKey(model, "chat-bubble-view-toggle").dimmed) << "no tab: the bubble switch is dimmed";
}

TEST(TerminalOpBarModel, apps_and_displays_names_the_other_host_of_an_open_display_and_closes_it) {
  struct Row {
    const char* name;
    bool displayOpen;
    std::optional<std::string> foreignHost;
    std::string tooltip;
    TerminalOpBarAction action;
  };
  // The foreign host changes the text alone: with "studio" the tooltip names that host, without it
  // the general text is used, and both rows close the display. With none open the action becomes
  // showAppsAndDisplays.
  const Row rows[] = {
      {"on another host", true, "studio", "Display is open on studio. Select to close.",
       TerminalOpBarAction::closeDisplay},
      {"on this host", true, std::nullopt, std::string(test::english->shellDisplayOpenSelectClose2()),
       TerminalOpBarAction::closeDisplay},
      {"none open", false, std::nullopt, std::string(test::english->shellOpenWindowDisplayComputer()),
       TerminalOpBarAction::showAppsAndDisplays},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalOpBarInputs inputs{.project = demo, .displayOpen = row.displayOpen, .foreignDisplayHostName = row.foreignHost};
    // The copy matters: the model is a temporary that is gone after this statement, and a
    // reference from byKey would dangle.
    const auto apps = byKey(terminalOpBarModel(inputs, *test::english), "virtual-display-entry");
    EXPECT_EQ(apps.tooltip, row.tooltip);
    EXPECT_EQ(apps.action, row.action);
    EXPECT_EQ(apps.highlighted, row.displayOpen);
  }
}

TEST(TerminalOpBarModel, the_new_session_button_goes_back_while_a_draft_or_a_return_grace_is_open) {
  const LastRealSession fixLogin{"fix-login", "agent"};
  const LastRealSession build{"build", "tmux"};
  struct Row {
    const char* name;
    bool newSessionOpen;
    std::optional<LastRealSession> last;
    std::optional<LastRealSession> returnTarget;
    std::int64_t hintsLeft;
    std::string_view label;
    std::string_view tooltip;
    std::optional<TerminalOpBarAction> action;
    std::optional<LastRealSession> backTarget;
    bool highlighted;
    bool flash;
  };
  // A draft goes back to the last session and ignores the return target, so fixLogin wins over
  // build; without a draft the return target wins, so build does. A draft with no last session
  // still shows the back label but has no action. The tooltip flashes for a draft that has a
  // session to return to and hints left: 2 hints flash, 0 do not, and neither does a fresh project
  // with 3.
  const Row rows[] = {
      {"draft after a session, 2 hints", true, fixLogin, std::nullopt, 2, test::english->shellBackToSession(),
       test::english->shellBackToPreviousSession(), TerminalOpBarAction::returnToSession, fixLogin, false, true},
      {"draft, hints used up", true, fixLogin, std::nullopt, 0, test::english->shellBackToSession(),
       test::english->shellBackToPreviousSession(), TerminalOpBarAction::returnToSession, fixLogin, false, false},
      {"draft in a fresh project", true, std::nullopt, std::nullopt, 3, test::english->shellBackToSession(),
       test::english->shellNoPreviousSession(), std::nullopt, std::nullopt, false, false},
      {"draft ignores the grace", true, fixLogin, build, 3, test::english->shellBackToSession(),
       test::english->shellBackToPreviousSession(), TerminalOpBarAction::returnToSession, fixLogin, false, true},
      {"grace after a launch", false, fixLogin, build, 3, test::english->shellBackToSession(),
       test::english->shellBackToPreviousSession(), TerminalOpBarAction::returnToSession, build, true, false},
      {"a session on screen", false, fixLogin, std::nullopt, 3, test::english->sessionNewSession(),
       test::english->shellStartNewSession(), TerminalOpBarAction::startNewSession, std::nullopt, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalOpBarInputs inputs{.project = demo, .newSessionOpen = row.newSessionOpen, .hintsLeft = row.hintsLeft,
                               .lastSession = row.last, .returnTarget = row.returnTarget};
    const auto model = terminalOpBarModel(inputs, *test::english);
    EXPECT_EQ(model.newSession.label, row.label);
    EXPECT_EQ(model.newSession.tooltip, row.tooltip);
    EXPECT_EQ(model.newSession.action, row.action);
    EXPECT_EQ(model.backTarget, row.backTarget);
    EXPECT_EQ(model.newSession.highlighted, row.highlighted);
    EXPECT_EQ(model.flashNewSessionTooltip, row.flash);
    // The arrow shows for a draft or a return target, even when a fresh project leaves the button
    // without an action.
    EXPECT_EQ(model.newSession.icon, row.newSessionOpen || row.returnTarget ? KitIcon::arrowBack : KitIcon::add);
  }
}

TEST(TerminalOpBarModel, the_view_switch_says_which_view_shows_and_whether_the_session_runs) {
  struct Row {
    const char* name;
    std::optional<TerminalOpBarTab> tab;
    bool newSessionOpen;
    std::string_view label;
    std::string_view tooltip;
    bool acts;
    bool dimmed;
    bool bubbleDimmed;
  };
  // Only a dead session dims the view switch, so the unknown presence in the third row counts as
  // running. The terminal-only tab has no action but is not dimmed: dimming tells that the session
  // has stopped, not that the button is off. The bubble switch follows another rule and is dimmed
  // unless a tab shows the chat view, so a draft without a tab dims it too.
  const Row rows[] = {
      {"chat, running", agentTab({true, DetailViewMode::chat, TmuxPresence::live}), false, test::english->shellChat(),
       test::english->shellChatViewSelectSwitch(), true, false, false},
      {"chat, not running", agentTab({true, DetailViewMode::chat, TmuxPresence::dead}), false,
          test::english->shellChat(),
       test::english->shellChatViewStoppedSelectSwitch(), true, true, false},
      {"terminal, running", agentTab({true, DetailViewMode::terminal, TmuxPresence::unknown}), false,
       test::english->shellTerminal(), test::english->shellTerminalViewSelectSwitch(), true, false, true},
      {"terminal, not running", agentTab({true, DetailViewMode::terminal, TmuxPresence::dead}), false,
       test::english->shellTerminal(), test::english->shellTerminalViewStoppedSelectSwitch(), true, true, true},
      {"terminal-only tmux tab", TerminalOpBarTab{"box", "/w/demo", "p-demo", false, {}}, false,
       test::english->shellTerminal(), test::english->shellTerminalViewChatView(), false, false, true},
      {"new session draft without a tab", std::nullopt, true, test::english->shellChat(),
       test::english->shellChatViewSelectSwitch(), true, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TerminalOpBarInputs inputs{.tab = row.tab, .project = demo, .newSessionOpen = row.newSessionOpen};
    const auto model = terminalOpBarModel(inputs, *test::english);
    EXPECT_EQ(model.viewSwitch.label, row.label);
    EXPECT_EQ(model.viewSwitch.tooltip, row.tooltip);
    EXPECT_EQ(model.viewSwitch.action.has_value(), row.acts);
    EXPECT_EQ(model.viewSwitch.dimmed, row.dimmed);
    EXPECT_EQ(model.bubbleSwitch.dimmed, row.bubbleDimmed);
  }
  // The two modes swap, so switching twice returns to the start.
  EXPECT_EQ(switchedViewMode(DetailViewMode::chat), DetailViewMode::terminal);
  EXPECT_EQ(switchedViewMode(DetailViewMode::terminal), DetailViewMode::chat);
}

TEST(TerminalOpBarModel, files_and_browse_follow_the_tab_before_the_project_and_show_parked_docks) {
  // The tab and the project disagree on host and path, which shows the order: studio and /s/api
  // come from the tab, while the tab has no project id and p-demo is taken from the project.
  TerminalOpBarInputs inputs{.tab = TerminalOpBarTab{"studio", "/s/api", std::nullopt, false, {}}, .project = demo,
                             .hasLandingAddress = true, .filesParked = true};
  auto model = terminalOpBarModel(inputs, *test::english);
  EXPECT_EQ(model.hostId, "studio");
  EXPECT_EQ(model.path, "/s/api");
  EXPECT_EQ(model.projectId, "p-demo");
  EXPECT_EQ(byKey(model, "project-files-entry").action, TerminalOpBarAction::openFiles);
  EXPECT_TRUE(byKey(model, "project-files-entry").dot);
  EXPECT_EQ(byKey(model, "web-browse-entry").tooltip, test::english->shellContinueWhereLeftOff());

  // The browser opens over the window and is never parked: no dot.
  inputs.hasLandingAddress = false;
  model = terminalOpBarModel(inputs, *test::english);
  EXPECT_EQ(byKey(model, "web-browse-entry").tooltip, test::english->shellOpenBrowseDials());
  EXPECT_FALSE(byKey(model, "web-browse-entry").dot);

  // A project without a path has nothing to browse.
  inputs = {.project = TerminalOpBarProject{"p-general", "box", ""}};
  // Assigning a whole new value also dropped the tab and the parked flag, so the project's empty
  // path is the one left to use. Extensions still open without a path.
  model = terminalOpBarModel(inputs, *test::english);
  EXPECT_FALSE(byKey(model, "project-files-entry").action);
  EXPECT_EQ(byKey(model, "agent-extensions-entry").action, TerminalOpBarAction::showExtensions);
}

TEST(TerminalOpBarModel, an_update_notice_leads_the_bar_as_a_labelled_primary_button) {
  // No project or tab is given, so the notice does not depend on either.
  const auto model = terminalOpBarModel({.updateNotice = true}, *test::english);
  // update is optional, so the test stops here if it is empty, before it is dereferenced.
  ASSERT_TRUE(model.update);
  EXPECT_EQ(model.update->key, "app-update-entry");
  EXPECT_EQ(model.update->label, test::english->commonUpdate());
  EXPECT_EQ(model.update->tooltip, test::english->shellUpdateAvailable());
  EXPECT_EQ(model.update->style, ActionStyle::primary);
  EXPECT_FALSE(model.update->iconOnly);
  EXPECT_EQ(model.update->action, TerminalOpBarAction::showUpdate);
}

}  // namespace
}  // namespace vessa
