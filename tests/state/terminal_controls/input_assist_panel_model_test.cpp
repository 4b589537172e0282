/*
 * Drives InputAssistPanelModel over a scene of terminal tabs and checks which tool its content
 * names, what its tools send and how a swap moves the stored mode. The scene and the model share
 * one provider container, so a mode or tab set through the scene reaches the model without a
 * direct call, while visibility is handed over with setVisible. What was sent is judged by the
 * text the terminal shows, with control bytes in caret form such as ^[ for escape. The loop's
 * clock is moved by hand with advance, which lets the tests stop just before and exactly at a
 * stroke's time.
 */
#include "state/terminal_controls/input_assist_panel_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/terminal/action_groups.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "terminal_tab_scene.h"

namespace vessa {

// In the type's namespace, where the test framework looks for it.
void PrintTo(const InputAssistContent& content, std::ostream* out) {
  *out << "tool " << static_cast<int>(content.tool) << " tab " << content.tabId.value_or("none") << " agent "
       << (content.agent ? static_cast<int>(*content.agent) : -1);
}

namespace {

// Built on the first call and kept for the whole run, so the returned reference stays valid
// between tests.
const AppLocalizations& english() {
  static const auto texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

// Walks the groups in order and returns a copy of the first action whose label matches. A missing
// label records a failure without stopping the test, which goes on with a default action.
SemanticAction actionLabelled(std::optional<AgentKind> agent, const std::string& label) {
  for (const auto& group : actionGroupsFor(english(), agent)) {
    for (const auto& action : group.actions) {
      if (action.label == label) return action;
    }
  }
  ADD_FAILURE() << "no action " << label;
  return {};
}

// The panel's model over the scene's tabs.
class InputAssistPanelModelTest : public test::LoopTest {
 protected:
  // The scene comes first because the model is built on its container. The scene gets a callback
  // for waiting since the loop belongs to the fixture.
  void SetUp() override {
    scene_ = std::make_unique<test::TerminalTabScene>(
        loop(), [this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
          return test::runUntilReal(loop(), done, limit);
        });
    model_ = std::make_unique<InputAssistPanelModel>(scene_->container(), [this] { ++changes_; });
  }
  // The model works on the scene's container, so it has to go before the scene is finished.
  void TearDown() override {
    model_.reset();
    scene_->finish();
  }

  InputAssistMode mode() { return scene_->preferences().inputAssistMode; }
  TerminalSessionController& session() { return scene_->session(); }
  const std::string& shown() { return scene_->shown(); }
  bool showsExactly(const std::string& text) { return scene_->showsExactly(text); }

  test::LogCapture logs_;
  std::unique_ptr<test::TerminalTabScene> scene_;
  std::unique_ptr<InputAssistPanelModel> model_;
  // Counts the model's change callbacks. Setup steps raise it too, so compare it with a value
  // taken just before the step under test.
  int changes_ = 0;
};

TEST_F(InputAssistPanelModelTest, shows_a_tool_only_for_a_visible_terminal_tab_in_a_shown_mode) {
  scene_->openAgentTab(AgentKind::claude, "s-claude");
  scene_->openAgentTab(AgentKind::codex, "s-codex");
  scene_->openAgentTab(AgentKind::claude, "s-chat");
  // The override names this one session, so s-claude, of the same agent, still counts as a
  // terminal and the two cases differ by the view alone.
  scene_->container().read(detailViewOverrideProvider.notifier())->record(AgentKind::claude, "s-chat", DetailViewMode::chat);
  scene_->openPlainTab("t-plain");

  struct Case {
    const char* name;
    InputAssistMode mode;
    std::optional<std::string> kind, id;
    bool visible;
    InputAssistContent expected;
  };
  // An agent tab's id is host/agent:kind:session and a plain tab's is host/session, so these must
  // match what the scene opened.
  const std::string claude = std::string(test::kSceneHost) + "/agent:claude:s-claude";
  const std::string codex = std::string(test::kSceneHost) + "/agent:codex:s-codex";
  const std::string plain = std::string(test::kSceneHost) + "/t-plain";
  // The agent is expected with the actions tool alone: keys and keyboard leave it empty even on a
  // Claude tab. An empty expectation is the default content, without tab or agent.
  const std::vector<Case> cases = {
      {"keys on a claude terminal", InputAssistMode::keys, "agent", "s-claude", true,
       {InputAssistTool::keys, claude, std::nullopt}},
      {"actions carry the tab's agent", InputAssistMode::actions, "agent", "s-codex", true,
       {InputAssistTool::actions, codex, AgentKind::codex}},
      {"actions of a plain terminal have no agent", InputAssistMode::actions, "tmux", "t-plain", true,
       {InputAssistTool::actions, plain, std::nullopt}},
      {"keyboard", InputAssistMode::keyboard, "agent", "s-claude", true, {InputAssistTool::keyboard, claude, std::nullopt}},
      {"the chat view", InputAssistMode::keys, "agent", "s-chat", true, {}},
      {"the hidden mode", InputAssistMode::hidden, "agent", "s-claude", true, {}},
      {"no current tab", InputAssistMode::keys, std::nullopt, std::nullopt, true, {}},
      {"a tab not opened", InputAssistMode::keys, "agent", "s-elsewhere", true, {}},
      {"another pane covers the terminal", InputAssistMode::keys, "agent", "s-claude", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round sets visibility, mode and tab, so no case depends on what the one before it left
    // behind.
    model_->setVisible(c.visible);
    scene_->setMode(c.mode);
    scene_->show(c.kind, c.id);
    EXPECT_EQ(model_->content(), c.expected);
  }
  // Back to what the first case showed.
  const int before = changes_;
  // The last case left keys mode and s-claude in place and only hid the pane. Showing it again is
  // therefore the one real change, and naming the same tab once more must not be told.
  model_->setVisible(true);
  scene_->show("agent", "s-claude");
  EXPECT_EQ(model_->content().tool, InputAssistTool::keys);
  EXPECT_EQ(changes_, before + 1) << "told once";
}

TEST_F(InputAssistPanelModelTest, actions_send_their_strokes_120_ms_apart) {
  scene_->openShowingTab();
  scene_->setMode(InputAssistMode::actions);
  struct Case {
    const char* label;
    std::optional<AgentKind> agent;
    std::string first, both;
  };
  // Rewind is escape twice, so ^[ grows to ^[^[. Scroll is Ctrl+B and then a plain bracket, so ^B
  // grows to ^B[.
  const std::vector<Case> cases = {
      {"Rewind", AgentKind::claude, "^[", "^[^["},
      {"Scroll", std::nullopt, "^B", "^B["},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without clearing, the strokes of the case before would still be on the screen and no exact
    // match could hold.
    session().terminal().clear();
    model_->sendAction(actionLabelled(c.agent, c.label));
    EXPECT_TRUE(showsExactly(c.first)) << shown();
    // One millisecond short of the gap the second stroke must still be held back; the next advance
    // reaches the gap exactly and releases it.
    advance(kStrokeGap - milliseconds(1));
    EXPECT_TRUE(showsExactly(c.first)) << shown();
    advance(milliseconds(1));
    EXPECT_TRUE(showsExactly(c.both)) << shown();
  }
}

TEST_F(InputAssistPanelModelTest, each_tool_writes_text_as_itself_and_keys_as_their_bytes) {
  scene_->openShowingTab();
  scene_->setMode(InputAssistMode::actions);
  // Both handler sets are taken once and fired in several cases, so they have to keep working
  // after their first use.
  const auto keys = model_->quickKeysHandlers();
  const auto keyboard = model_->keyboardHandlers();
  struct Case {
    const char* name;
    std::function<void()> fire;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a quick key of one character", [&] { keys.onText("/"); }, "/"},
      {"the quick tab key", [&] { keys.onKey("tab", {}); }, "^I"},
      {"quick ^C", [&] { keys.onKey("c", {"ctrl"}); }, "^C"},
      {"a quick arrow", [&] { keys.onKey("up", {}); }, "^[[A"},
      {"keyboard text", [&] { keyboard.onText("hi"); }, "hi"},
      {"keyboard ctrl and c", [&] { keyboard.onKey("c", {"ctrl"}); }, "^C"},
      {"keyboard alt and x", [&] { keyboard.onKey("x", {"alt"}); }, "^[x"},
      // Nothing to send: only the mark written after it shows.
      {"a keyboard key with no bytes", [&] { keyboard.onKey("f13", {}); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session().terminal().clear();
    c.fire();
    // Written straight to the session after the tool fired, the mark gives even an empty case
    // something to wait for, and stray bytes from the tool would show in front of it.
    session().write("|");
    EXPECT_TRUE(showsExactly(c.shown + "|")) << shown();
  }
}

TEST_F(InputAssistPanelModelTest, strokes_without_bytes_or_channel_are_skipped_and_the_gaps_kept) {
  scene_->openShowingTab();
  scene_->setMode(InputAssistMode::actions);
  // The strokes are sent through a weak pointer, so the tab remains the owner of the controller
  // while a stroke waits for its turn.
  std::weak_ptr<TerminalSessionController> weak = scene_->container().read(tabsProvider)->tabs.back()->controller;
  // The a goes out at once, f13 has its turn one gap later with nothing to send, and b follows at
  // two gaps. The checks below stand at zero, one gap, a millisecond before two gaps, and two
  // gaps.
  auto sent = sendStrokes(weak, {{"a", {}}, {"f13", {}}, {"b", {}}}).start();
  EXPECT_TRUE(showsExactly("a"));
  advance(kStrokeGap);
  EXPECT_TRUE(showsExactly("a")) << "no bytes for f13";
  advance(kStrokeGap - milliseconds(1));
  EXPECT_TRUE(showsExactly("a")) << "the gap after a skipped stroke still passes";
  advance(milliseconds(1));
  EXPECT_TRUE(showsExactly("ab"));
  EXPECT_TRUE(sent.isCompleted());

  // The channel goes between two strokes: the second is dropped quietly.
  session().terminal().clear();
  auto rewind = sendStrokes(weak, actionLabelled(AgentKind::claude, "Rewind").strokes).start();
  EXPECT_TRUE(showsExactly("^["));
  // Taking the attach command away drops the channel. The assertion after it matters: with a
  // channel still there the second escape would simply be sent and the test would prove nothing.
  session().updateAttachCommand(std::nullopt);
  ASSERT_FALSE(session().hasChannel());
  advance(kStrokeGap);
  // Completion is asserted before the error is looked at, since a send that is still waiting has
  // no outcome yet.
  ASSERT_TRUE(rewind.isCompleted());
  EXPECT_FALSE(rewind.hasError());
}

TEST_F(InputAssistPanelModelTest, a_tab_never_attached_takes_actions_and_keys_without_output_or_error) {
  scene_->openAgentTab(AgentKind::claude, "s-detached");
  scene_->show("agent", "s-detached");
  scene_->setMode(InputAssistMode::actions);
  ASSERT_EQ(model_->content().tool, InputAssistTool::actions);
  auto& detached = session();
  ASSERT_FALSE(detached.hasChannel());

  model_->sendAction(actionLabelled(AgentKind::claude, "Rewind"));
  model_->quickKeysHandlers().onKey("tab", {});
  model_->quickKeysHandlers().onText("/");
  model_->keyboardHandlers().onKey("c", {"ctrl"});
  // Rewind has a second stroke that falls due after the gap, so time must pass before silence
  // means anything.
  advance(seconds(1));
  // Looks at what the terminal itself received, so a tool that wrote to the screen instead of the
  // missing channel would be caught as well.
  EXPECT_EQ(static_cast<test::TextTerminalModel&>(detached.terminal()).received(), "");
  EXPECT_EQ(detached.error().value(), std::nullopt);
  // The message is built only when the check fails, and then at least one line was logged, so
  // front() does not meet an empty list.
  EXPECT_TRUE(logs_.linesContaining("input assist").empty()) << logs_.lines().front();
}

TEST_F(InputAssistPanelModelTest, swapping_moves_keyboard_to_keys_to_actions_and_round) {
  scene_->openAgentTab(AgentKind::claude, "s-claude");
  scene_->show("agent", "s-claude");
  scene_->setMode(InputAssistMode::keyboard);
  struct Step {
    const char* name;
    std::function<void()> swap;
    InputAssistMode after;
  };
  // The steps form a chain: each starts from the mode the one before stored, beginning with
  // keyboard. Reordering them breaks the expected modes.
  const std::vector<Step> steps = {
      {"the keyboard's swap", [&] { model_->keyboardHandlers().onSwap(); }, InputAssistMode::keys},
      {"the quick keys' swap", [&] { model_->quickKeysHandlers().onSwap(); }, InputAssistMode::actions},
      {"the actions' swap", [&] { (void)model_->swap(); }, InputAssistMode::keyboard},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.swap();
    // The new mode reaches the preferences some time after the swap, so it is waited for. A
    // failure ends the test because the later steps would start from the wrong mode.
    ASSERT_TRUE(scene_->waitFor([&] { return mode() == step.after; }));
    EXPECT_EQ(model_->content().tool, inputAssistToolFor(true, true, step.after, DetailViewMode::terminal));
  }
}

}  // namespace
}  // namespace vessa
