/*
 * Checks what the detail pane shows and when it attaches a terminal. chooseDetailPaneChoice maps a
 * tab, the navigation and a resolved view to a launcher, a restoring placeholder or the terminal.
 * DetailPaneAttach remembers the last armed pair of tab and tmux session: arm() returns a key when
 * an attach is due, and isCurrent() tells whether an earlier key still holds.
 */
#include "state/frame/detail_pane_model.h"

#include <gtest/gtest.h>

#include "state/navigation/nav_context.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class DetailPaneModelTest : public test::LoopTest {
 protected:
  OpenTab agentTab(std::string id = "box/codex:s1") {
    OpenTab tab;
    tab.id = std::move(id);
    tab.hostId = "box";
    tab.path = "/w/app";
    // With no live session name on the tab, the expected tmux name is "vc-" and the first eight
    // characters of this id, so "s1abcdef99" gives "vc-s1abcdef".
    tab.agentSession = AgentSessionRef{.agent = AgentKind::codex, .id = "s1abcdef99"};
    tab.controller = std::make_shared<TerminalSessionController>(std::string("tmux attach"), nullptr, false);
    return tab;
  }
  static NavContext selecting(std::optional<std::string> kind, std::optional<std::string> id) {
    NavContext navigation;
    navigation.activeProjectId = "p1";
    navigation.selectedSessionKind = std::move(kind);
    navigation.selectedSessionId = std::move(id);
    return navigation;
  }
  const DetailViewResolution chat{true, DetailViewMode::chat, TmuxPresence::live};
  const DetailViewResolution terminal{true, DetailViewMode::terminal, TmuxPresence::live};
};

TEST_F(DetailPaneModelTest, chooses_the_launcher_the_placeholder_or_the_tab) {
  const auto tab = agentTab();
  // The rows keep pointers to these locals and to the tab, so they have to outlive the table.
  const auto draft = selecting("new", "draft-1");
  const auto restoring = selecting("agent", "s9");
  const auto unkinded = selecting(std::nullopt, "s9");
  using Kind = DetailPaneChoiceKind;
  struct Row {
    const char* name;
    DetailPaneInputs inputs;
    DetailPaneChoice expected;
  };
  // An open tab beats the selection. Without one, "new" needs the project's configuration, and a
  // selection needs a kind to be restored. Chat brings the inset of 52 and suppresses the
  // requested autofocus; the terminal view keeps it.
  const Row rows[] = {
      {"new for a project without a tab", {.navigation = &draft, .hasSelectedProjectConfig = true},
       {.kind = Kind::launcher, .projectId = "p1"}},
      {"new without the project's configuration", {.navigation = &draft}, {.kind = Kind::terminal}},
      {"an open tab wins over new", {.tab = &tab, .navigation = &draft, .hasSelectedProjectConfig = true,
                                     .resolution = chat},
       {.kind = Kind::terminal, .chatShown = true, .terminalTopInset = 52}},
      {"selected session without a tab", {.navigation = &restoring}, {.kind = Kind::restoring, .sessionId = "s9"}},
      {"selection without a kind", {.navigation = &unkinded}, {.kind = Kind::terminal}},
      {"terminal view takes the focus", {.tab = &tab, .navigation = &restoring, .resolution = terminal,
                                         .terminalAutofocus = true},
       {.kind = Kind::terminal, .terminalAutofocus = true}},
      {"chat keeps the focus off the terminal", {.tab = &tab, .resolution = chat, .terminalAutofocus = true},
       {.kind = Kind::terminal, .chatShown = true, .terminalTopInset = 52}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(chooseDetailPaneChoice(row.inputs), row.expected);
  }
}

TEST(DetailChatFade, taller_below_a_screen_750_wide) {
  // The limit itself belongs to the wide side: 749.5 gives 14, 750 gives 12.
  EXPECT_EQ(detailChatFadeHeight(749.5), 14);
  EXPECT_EQ(detailChatFadeHeight(750), 12);
  EXPECT_EQ(detailChatFadeHeight(1400), 12);
}

TEST_F(DetailPaneModelTest, attaches_once_per_tab_and_tmux_session_and_never_a_dead_one) {
  auto tab = agentTab();
  DetailPaneAttach attach;
  // The key is the tab id, a newline and the tmux session name, so a change in either one asks for
  // a new attach.
  EXPECT_EQ(attach.arm(&tab, chat), "box/codex:s1\nvc-s1abcdef");
  EXPECT_EQ(attach.arm(&tab, terminal), std::nullopt) << "switching views keeps the attached pair";

  // A live session name replaces the one derived from the agent's id, which changes the pair
  // although the tab is the same.
  tab.liveTerminalSessionName = "vc-owner";
  const auto moved = attach.arm(&tab, chat);
  EXPECT_EQ(moved, "box/codex:s1\nvc-owner");
  EXPECT_TRUE(attach.isCurrent(*moved));

  // A dead session clears the remembered key, and with it the claim of the key handed out before.
  EXPECT_EQ(attach.arm(&tab, {true, DetailViewMode::chat, TmuxPresence::dead}), std::nullopt);
  EXPECT_EQ(attach.key(), std::nullopt);
  EXPECT_FALSE(attach.isCurrent(*moved)) << "an attach scheduled for the old key is dropped";

  // Still carries the live name copied from tab, but with no agent session and an unresolved view
  // nothing is armed.
  auto unbound = tab;
  unbound.agentSession.reset();
  EXPECT_EQ(attach.arm(&unbound, DetailViewResolution{}), std::nullopt);
  auto nameless = agentTab();
  // An agent session is not enough: a controller built without a command gives no attach either.
  nameless.controller = std::make_shared<TerminalSessionController>(std::nullopt, nullptr, false);
  EXPECT_EQ(attach.arm(&nameless, chat), std::nullopt);
  EXPECT_EQ(attach.arm(nullptr, chat), std::nullopt);
  // Back to a pair seen before: a new attach is scheduled.
  EXPECT_EQ(attach.arm(&tab, chat), "box/codex:s1\nvc-owner");
}

}  // namespace
}  // namespace vessa
