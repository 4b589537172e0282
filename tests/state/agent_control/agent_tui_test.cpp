#include "state/agent_control/agent_tui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/io/shell_quote.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/settings/device_preferences.h"
#include "state/theme/platform_brightness.h"
#include "state/virtual_display/host_screen_access_tokens.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "fake_agent_host_fixture.h"

namespace vessa {
namespace {

// The device preferences of a private directory.
class AgentThemeBrightnessTest : public test::LoopTest {
 protected:
  void SetUp() override {
    container_.emplace(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
  }
  void TearDown() override {
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
};

TEST_F(AgentThemeBrightnessTest, the_system_mode_follows_the_desktop_the_views_report) {
  ASSERT_EQ(container_->read(devicePreferencesProvider)->themeMode, ThemeMode::system);
  EXPECT_EQ(agentThemeBrightness(*container_), Brightness::light) << "before the views report the desktop";
  container_->read(platformBrightnessProvider.notifier())->set(Brightness::dark);
  EXPECT_EQ(agentThemeBrightness(*container_), Brightness::dark);

  await(container_->read(devicePreferencesProvider.notifier())->setThemeMode(ThemeMode::light));
  ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesProvider)->themeMode == ThemeMode::light; }));
  EXPECT_EQ(agentThemeBrightness(*container_), Brightness::light) << "a chosen mode ignores the desktop";
}

using AgentTuiTest = test::FakeAgentHostFixture;

TEST_F(AgentTuiTest, a_stopped_agent_is_resumed_in_its_tmux_session_only_once_the_user_agrees) {
  auto ensure = [&](bool confirmed) {
    return ensureAgentTui(*real_, confirmed, "box", "/w", std::nullopt, session_).start();
  };
  auto first = await(ensure(false));
  EXPECT_EQ(first, AgentInjectOutcome(InjectNeedsBridgeConfirm{}));
  EXPECT_FALSE(tmux_->hasSession(tmuxName())) << "started without the user's consent";

  // The session was granted screen access under the token of its last run.
  const auto grants = tmux_->home() / ".vessalink/run/broker-grants";
  std::filesystem::create_directories(grants);
  std::ofstream(grants / "0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70")
      << R"({"sessionId":")" << kSessionId << R"(","agent":"Claude"})";

  auto started = holdClockUntilResumeStarts(1);
  auto resumed = await(ensure(true));
  EXPECT_EQ(resumed, AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  EXPECT_TRUE(await(started));
  EXPECT_EQ(resumeStarts(), (std::vector<std::vector<std::string>>{{"--resume", kSessionId}}));
  EXPECT_EQ(tmux_->sessionOption(tmuxName(), "@vessa_session_id"), kSessionId);
  const auto token = startTokens().at(0);
  EXPECT_EQ(test::readWholeFile(grants / token), R"({"sessionId":")" + kSessionId + R"(","agent":"Claude"})");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(grants), std::filesystem::directory_iterator()), 1)
      << "the old token kept its grant";
  EXPECT_EQ(real_->read(hostScreenAccessTokenRegistryProvider)->tokenFor(std::nullopt, kSessionId), token);

  auto again = await(ensure(false));
  EXPECT_EQ(again, AgentInjectOutcome(InjectDelivered{.tmuxName = tmuxName()})) << "a running agent was restarted";
  EXPECT_EQ(resumeStarts().size(), 1u);
}

TEST_F(AgentTuiTest, a_resume_with_the_pending_model_consumes_it) {
  const auto key = agentSessionKeyOf("box", session_);
  real_->read(pendingModelOverridesProvider.notifier())->record(key, "opus", "");
  auto started = holdClockUntilResumeStarts(1);
  auto outcome = await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start());
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectDelivered{true, tmuxName(), true}));
  EXPECT_TRUE(await(started));
  EXPECT_EQ(resumeStarts().at(0), (std::vector<std::string>{"--resume", kSessionId, "--model", "opus"}));
  EXPECT_EQ(real_->read(pendingModelOverridesProvider.notifier())->modelFor(key), std::nullopt);
}

TEST_F(AgentTuiTest, an_agent_that_cannot_resume_is_relaunched_once_then_reported) {
  std::ofstream(agentLog().string() + ".no-saved-session").put('\n');
  auto failed = holdClockUntil([&] { return tmux_->capturePane(tmuxName()).find("No saved session") != std::string::npos; });
  auto outcome = await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start());
  EXPECT_TRUE(await(failed));
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectNotAgentTui{}));
  EXPECT_TRUE(await(holdClockUntilResumeStarts(2))) << "not relaunched after the guarded kill";
}

TEST_F(AgentTuiTest, a_copy_held_outside_tmux_is_named_and_closed_only_with_consent) {
  auto holder = startHolder();
  auto asked = await(ensureAgentTui(*real_, false, "box", "/w", std::nullopt, session_).start());
  EXPECT_EQ(asked, AgentInjectOutcome(InjectNeedsBridgeConfirm{{holder}}));
  EXPECT_EQ(kill(holder, 0), 0) << "the holder was closed without consent";

  auto started = holdClockUntilResumeStarts(1);
  auto taken = await(ensureAgentTui(*real_, true, "box", "/w", std::nullopt, session_).start());
  EXPECT_EQ(taken, AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  EXPECT_TRUE(await(started));
  EXPECT_TRUE(holderEnded(holder));
}

TEST_F(AgentTuiTest, an_agent_showing_a_menu_is_reported_busy_and_left_running) {
  auto agent = (tmux_->home() / ".vessalink/bin/claude").string();
  tmux_->newSession(tmuxName(), shellQuote(agent) + " --menu --resume " + shellQuote(kSessionId));
  auto showsMenu = [](const std::string& pane) { return pane.find("Select a model") != std::string::npos; };
  ASSERT_TRUE(tmux_->waitForPane(tmuxName(), showsMenu));
  auto outcome = await(ensureAgentTui(*real_, false, "box", "/w", std::nullopt, session_).start());
  EXPECT_EQ(outcome, AgentInjectOutcome(InjectAgentBusy{}));
  EXPECT_TRUE(showsMenu(tmux_->capturePane(tmuxName()))) << "the agent was closed or restarted";
  EXPECT_EQ(resumeStarts().size(), 1u);
}

TEST_F(AgentTuiTest, a_session_is_found_by_the_binding_that_names_it) {
  for (const char* name : {"work-a", "work-b"}) tmux_->newSession(name);
  for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
           {"@vessa_managed", "1"}, {"@vessa_agent", "claude"}, {"@vessa_session_id", kSessionId}}) {
    tmux_->tmuxOrThrow({"set-option", "-t", "work-b", option, value});
  }
  auto handle = handleOf("box");
  EXPECT_EQ(await(bindingTmuxName(handle, kSessionId).start()), "work-b");
  EXPECT_EQ(await(bindingTmuxName(handle, "another-session").start()), std::nullopt);
}

// A Grok session of the fixture's id whose home is ~/.grok, with the agent
// linked as `grok`.
class GrokAgentTuiTest : public AgentTuiTest {
 protected:
  void SetUp() override {
    AgentTuiTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_symlink(test::fakeAgentBinary(), tmux_->home() / ".vessalink/bin/grok");
    std::filesystem::create_directories(grokTranscript().parent_path());
    grok_ = session_;
    grok_.agent = AgentKind::grok;
    grok_.filePath = grokTranscript().string();
  }

  std::filesystem::path grokHome() const { return tmux_->home() / ".grok"; }
  std::filesystem::path grokTranscript() const {
    return grokHome() / "sessions/%2Fw" / kSessionId / "chat_history.jsonl";
  }
  // What Grok writes of its running sessions.
  void listActive(long long pid) const {
    std::ofstream(grokHome() / "active_sessions.json")
        << R"([{"session_id":")" << kSessionId << R"(","cwd":"/w","pid":)" << pid << "}]";
  }
  std::vector<Json> grokStarts() const {
    std::vector<Json> starts;
    for (const auto& line : test::fakeAgentTranscript(tmux_->home() / "fake-grok.jsonl")) {
      auto entry = parseJson(line);
      if (entry.value("type", "") == "start") starts.push_back(std::move(entry));
    }
    return starts;
  }
  AgentInjectOutcome ensure(bool confirmed) {
    return await(ensureAgentTui(*real_, confirmed, "box", "/w", std::nullopt, grok_).start());
  }

  AgentSessionRef grok_;
};

TEST_F(GrokAgentTuiTest, a_session_run_in_a_tmux_session_of_the_users_own_is_adopted_under_its_name) {
  auto binary = (tmux_->home() / ".vessalink/bin/grok").string();
  tmux_->newSession("work", shellQuote(binary) + " --resume " + shellQuote(kSessionId));
  auto started = holdClockUntil([&] { return !grokStarts().empty(); });
  ASSERT_TRUE(await(started));
  listActive(grokStarts().front()["pid"].get<long long>());

  EXPECT_EQ(ensure(false), AgentInjectOutcome(InjectDelivered{.tmuxName = tmuxName()}));
  EXPECT_TRUE(tmux_->hasSession(tmuxName()));
  EXPECT_FALSE(tmux_->hasSession("work")) << "the user's tmux session was not renamed";
  EXPECT_EQ(grokStarts().size(), 1u) << "the adopted agent was started again";
}

TEST_F(GrokAgentTuiTest, a_copy_outside_tmux_is_named_by_its_active_file_and_closed_only_with_consent) {
  auto holder = startHolder("grok", grokTranscript());
  listActive(holder);
  EXPECT_EQ(ensure(false), AgentInjectOutcome(InjectNeedsBridgeConfirm{{holder}}));
  EXPECT_EQ(kill(holder, 0), 0) << "the holder was closed without consent";

  auto resumed = holdClockUntil([&] { return !grokStarts().empty(); });
  EXPECT_EQ(ensure(true), AgentInjectOutcome(InjectDelivered{.bridged = true, .tmuxName = tmuxName()}));
  EXPECT_TRUE(await(resumed));
  EXPECT_TRUE(holderEnded(holder));
  auto args = grokStarts().front()["args"].get<std::vector<std::string>>();
  EXPECT_EQ(args, (std::vector<std::string>{"--fullscreen", "--resume", kSessionId}));
}

}  // namespace
}  // namespace vessa
