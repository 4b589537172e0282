/*
 * Checks how the chat composer derives its keys from a session, its placeholder hint, the model
 * named in that hint, and the context a send runs with. Each test passes plain values to a
 * function and compares the result, so no store or event loop takes part. The key and send tests
 * share one pi session whose id and runtimeId differ, so a key built from the wrong one fails.
 */
#include "state/composer/chat_composer_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

AgentSessionRef piSession() {
  AgentSessionRef session;
  session.agent = AgentKind::pi;
  session.piFlavor = PiFlavor::omp;
  session.id = "s-1";
  session.runtimeId = "rt-9";
  return session;
}

TEST(ChatComposerKeysTest, keys_follow_the_session_and_its_runtime) {
  const auto keys = chatComposerKeys("host-a", piSession());
  EXPECT_EQ(keys.sessionKey, (AgentSessionKey{AgentKind::pi, "host-a", PiFlavor::omp, "s-1"}));
  // The menu is probed in the pane of the runtime that writes the transcript.
  EXPECT_EQ(keys.probeKey.terminalSessionId, "rt-9");
  EXPECT_EQ(keys.draftKey, "session:s-1");
  EXPECT_EQ(keys.previewOwner, "session:host-a|pi|omp|s-1");

  // With no runtimeId set, the probe key falls back to the session id. The absent flavor leaves an
  // empty segment between two bars in the preview owner, so the id keeps its place as the fourth
  // part.
  AgentSessionRef claude;
  claude.id = "c-2";
  const auto plain = chatComposerKeys("h", claude);
  EXPECT_EQ(plain.probeKey.terminalSessionId, "c-2");
  EXPECT_EQ(plain.previewOwner, "session:h|claude||c-2");
}

// Numbers the options from 0 in the order given. The labels come in by value, so each string can
// be moved into the menu.
AgentPromptMenu menuWith(std::vector<std::string> labels) {
  AgentPromptMenu menu;
  int index = 0;
  for (auto& label : labels) menu.options.push_back(AgentPromptOption{index++, std::move(label)});
  return menu;
}

TEST(ChatComposerHintTest, the_menu_on_screen_comes_before_the_agent_state) {
  struct Case {
    const char* name;
    std::optional<AgentPromptMenu> menu;
    AgentRuntimeStatus status;
    const char* expected;
  };
  // The first row is stopped yet expects the answer hint and not "Resume Codex…", which shows that
  // a menu outranks the status. The free answer is recognised in either case and with words after
  // it, as in "TYPE SOMETHING else". Without a menu, only stopped changes the wording; checking
  // reads like running.
  const Case cases[] = {
      {"free answer", menuWith({"Yes", "No", "Type something."}), AgentRuntimeStatus::stopped, "Type your answer…"},
      {"free answer in capitals", menuWith({"TYPE SOMETHING else"}), AgentRuntimeStatus::running, "Type your answer…"},
      {"chat about is no free answer", menuWith({"Yes", "Chat about this"}), AgentRuntimeStatus::running,
       "Choose an option above…"},
      {"running", std::nullopt, AgentRuntimeStatus::running, "Message Codex…"},
      {"checking", std::nullopt, AgentRuntimeStatus::checking, "Message Codex…"},
      {"stopped", std::nullopt, AgentRuntimeStatus::stopped, "Resume Codex…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chatComposerHint(*test::english, c.menu, c.status, "Codex"), c.expected) << c.name;
  }
}

TEST(ChatComposerHintTest, a_pending_switch_names_the_model_before_the_card_and_the_session) {
  const std::optional<std::string> none;
  EXPECT_EQ(chatComposerHintModel("opus", "sonnet", "haiku"), "opus");
  EXPECT_EQ(chatComposerHintModel(none, "sonnet", "haiku"), "sonnet");
  EXPECT_EQ(chatComposerHintModel(none, none, "haiku"), "haiku");
  EXPECT_EQ(chatComposerHintModel(none, none, none), none);
}

TEST(ChatSendContextTest, a_stopped_agent_is_resumed_without_asking_and_sessions_need_a_project) {
  ChatSendContextInputs inputs;
  inputs.hostId = "h";
  inputs.session = piSession();
  inputs.sessionInTmux = true;
  inputs.status = AgentRuntimeStatus::running;
  const std::vector<AgentSessionRef> sessions{piSession()};

  const auto running = chatSendContext(inputs, false, sessions);
  EXPECT_FALSE(running.bridgeConfirmed);
  EXPECT_FALSE(running.projectSessions) << "no project path, no project sessions";
  EXPECT_TRUE(running.sessionInTmux);
  EXPECT_TRUE(chatSendContext(inputs, true).bridgeConfirmed);

  // The same call with false now comes back confirmed, because the stopped status alone is enough.
  // Setting the project path is what lets the session list through; the first call passed the same
  // list and got none.
  inputs.status = AgentRuntimeStatus::stopped;
  inputs.projectPath = "/home/u/p";
  const auto stopped = chatSendContext(inputs, false, sessions);
  EXPECT_TRUE(stopped.bridgeConfirmed);
  ASSERT_TRUE(stopped.projectSessions);
  EXPECT_EQ(stopped.projectSessions->size(), 1u);
  EXPECT_EQ(stopped.projectPath, "/home/u/p");
}

}  // namespace
}  // namespace vessa
