/*
 * Drives real launches against a fake agent host running tmux and checks both ends: what the app
 * records (tab, selected session, pending launch, seeded prompt, model hint) and what reaches the
 * host (program arguments and @vessa_ options). The fixture keeps one project, one launch id and
 * one session id as shared state. The launch helper passes all three on, and the tmux lookups
 * derive their session name from the session id, so changing a member redirects every later check.
 * A draft must be recorded before each launch because its id is the launch id. The Antigravity
 * tests take the session id from what a script reports on the host instead of choosing it
 * beforehand.
 */
#include "state/launcher/known_id_starts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/errors.h"
#include "core/text/uuid.h"
#include "database/app_database.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/projects/project_entry.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/host_integration_installer.h"
#include "state/agent_control/send_outbox.h"
#include "state/agent_sessions/session_hints.h"
#include "state/launcher/launch_dispatch.h"
#include "state/launcher/launch_steps.h"
#include "state/launcher/new_session_reaching.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/terminal/open_tabs.h"
#include "state/virtual_display/host_screen_access_tokens.h"
#include "support/file_helpers.h"
#include "../agent_control/fake_agent_host_fixture.h"

namespace vessa {
namespace {

// Stands in for the Antigravity CLI and its session hook: sets the tmux
// options the hook would, in its order, from $HOME/agy.env, and writes its
// transcript when AGY_TOUCH is 1.
constexpr const char* kAntigravityScript = R"sh(#!/bin/sh
. "$HOME/agy.env"
printf '%s\n' "$@" > "$HOME/agy-args"
if [ "$AGY_TOUCH" = 1 ]; then mkdir -p "$(dirname "$AGY_PATH")" && : > "$AGY_PATH"; fi
s=$(tmux display-message -p '#{session_name}')
if [ -n "$AGY_MODEL" ]; then tmux set-option -t "=$s:" @vessa_model "$AGY_MODEL"; fi
tmux set-option -t "=$s:" @vessa_transcript_path "$AGY_PATH"
tmux set-option -t "=$s:" @vessa_session_id "$AGY_ID"
exec sleep 600
)sh";

// Keeps the real operations and replaces just the two for Antigravity with tasks that finish
// without touching the host. The launch can then go on while the test's own script sets the tmux
// options.
HostIntegrationInstaller::Operations installsNothingForAntigravity() {
  auto operations = HostIntegrationInstaller::realOperations();
  operations.loadAntigravitySessionHook = []() -> Task<std::string> { co_return ""; };
  operations.installAntigravitySessionHookOnHost = [](HookHost, std::string) -> Task<bool> { co_return true; };
  return operations;
}

class KnownIdStartsTest : public test::FakeAgentHostFixture {
 protected:
  void SetUp() override {
    // Added before the base SetUp runs, so the override is already in the list when the base
    // builds on it.
    runOverrides_.push_back(hostIntegrationInstallerProvider.overrideWithValue(
        std::make_shared<HostIntegrationInstaller>(installsNothingForAntigravity())));
    FakeAgentHostFixture::SetUp();
    // A skip in the base SetUp returns from that function alone, so this one has to stop by itself
    // before useProject needs the database and the tmux home.
    if (IsSkipped()) return;
    useProject("w");
  }

  std::string home() const { return tmux_->home().string(); }
  // Makes the folder under the fake home, stores it as a project on "box" and records a fresh
  // draft for it. A second call moves both entry_ and launchId_ to the new project, and
  // selectedId() then reads that project's navigation.
  void useProject(const std::string& folder) {
    std::filesystem::create_directories(tmux_->home() / folder);
    entry_.project = run(database()->upsertProject(
        ProjectConfig{.name = folder, .hostId = "box", .path = home() + "/" + folder}, "user-1", false));
    launchId_ = run(real_->read(activeNavigationWriterProvider)->recordNewSessionDraft(entry_.project.id));
  }
  // Installs the shared fake agent under the given program name. The bin directory must already
  // exist and the name must be free, or create_symlink throws.
  void link(const std::string& program) {
    std::filesystem::create_symlink(test::fakeAgentBinary(), tmux_->home() / ".vessalink/bin" / program);
  }
  void writeScript(const std::string& program, const std::string& text) {
    const auto path = tmux_->home() / ".vessalink/bin" / program;
    // The stream is a temporary, so the text is flushed and the file closed before its permissions
    // change. Without the execute permission the host could not run it.
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // Reads the members when called, so a test that changes sessionId_ or launchId_ must do so
  // first. The caller keeps defaults alive until the task ends; a temporary written inside
  // run(...) lasts long enough.
  Task<void> launch(const NewSessionDefaults& defaults, std::string prompt) {
    return launchNewSession(*real_, entry_, defaults, std::move(prompt), launchId_, *english_, sessionId_);
  }

  // Finds a tab by its agent session and passes over tabs that have none, such as plain terminals.
  // The result is null when nothing matches, so tests assert on it before reading through it.
  std::shared_ptr<const OpenTab> tabOf(const std::string& sessionId) {
    for (const auto& tab : real_->read(tabsProvider)->tabs) {
      if (tab->agentSession && tab->agentSession->id == sessionId) return tab;
    }
    return nullptr;
  }
  // Finds terminal tabs too, since it needs no agent session on the tab.
  std::shared_ptr<const OpenTab> tabTitled(const std::string& title) {
    for (const auto& tab : real_->read(tabsProvider)->tabs) {
      if (tab->title == title) return tab;
    }
    return nullptr;
  }
  // Gives nothing both when the project has no navigation state and when that state selects no
  // session. While a draft is selected, the value is the draft's launch id.
  std::optional<std::string> selectedId() {
    const auto selected = run(database()->projectNavigationState("user-1", entry_.project.id));
    return selected ? selected->selectedSessionId : std::nullopt;
  }
  // Collects the prompts recorded in the outbox for a session on "box". Each must already count as
  // delivered, because the agent receives it through its start command and a pending entry would
  // mean sending it again.
  std::vector<std::string> seeded(AgentKind agent, const std::string& sessionId) {
    std::vector<std::string> texts;
    const AgentSessionKey key{agent, "box", std::nullopt, sessionId};
    for (const auto& attempt : *real_->read(sendOutboxProvider.notifier())->attemptsFor(key)) {
      EXPECT_EQ(attempt.status, SendAttemptStatus::delivered);
      texts.push_back(attempt.text);
    }
    return texts;
  }
  // The tmux session is named after the first eight characters of the session id: an id starting
  // "3f2a91c4-" gives "vc-3f2a91c4".
  std::string agentName() const { return "vc-" + sessionId_.substr(0, 8); }
  std::optional<std::string> option(const std::string& name) { return tmux_->sessionOption(agentName(), name); }

  ProjectEntry entry_;
  std::string launchId_;
  std::string sessionId_ = uuidV4();
  std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
};

// Splits a launch into its two halves. With the host offline, the tab, selection, hint and prompt
// must all be in place at once; the agent itself starts later, when the tab attaches.
TEST_F(KnownIdStartsTest, a_claude_launch_with_the_host_offline_opens_its_chat_and_starts_the_agent_when_it_attaches) {
  auto connection = await(real_->read(connectionManagerProvider)->get("box"));
  servers_.front()->stop();
  // The launch must not begin while the app still holds a live handle, or it could reach the host
  // and the offline path would go untested.
  ASSERT_TRUE(runUntil([&] { return connection->currentHandle() == nullptr; }));

  NewSessionDefaults defaults;
  // The spaces around the model and the prompt check trimming: the tab, the hint and the agent's
  // arguments all carry "opus" and "first prompt".
  defaults.claudeModel = " opus ";
  run(launch(defaults, "  first prompt "));

  const auto tab = tabOf(sessionId_);
  ASSERT_NE(tab, nullptr);
  // The path keeps a literal $HOME because the real home cannot be asked for while the host is
  // offline.
  EXPECT_EQ(tab->agentSession->filePath, "$HOME/.claude/projects/" + claudeProjectDirName(entry_.project.path) + "/" +
                                             sessionId_ + ".jsonl")
      << "the home could not be read";
  EXPECT_EQ(tab->agentSession->model, "opus");
  EXPECT_EQ(selectedId(), sessionId_) << "navigation still shows the draft";
  EXPECT_EQ(real_->read(launchModelHintsProvider)->at(sessionId_), "opus");
  EXPECT_EQ(seeded(AgentKind::claude, sessionId_), std::vector<std::string>{"first prompt"});
  // The pending launch is keyed by the launch id, which is known before any agent runs, and points
  // to the session and tmux name that will follow.
  const auto reaching = real_->read(newSessionReachingProvider)->at(launchId_);
  EXPECT_EQ(reaching.agentSessionId, sessionId_);
  EXPECT_EQ(reaching.tmuxSessionName, agentName());
  EXPECT_EQ(reaching.prompt, "first prompt");
  // Proves that everything checked so far happened without the host, so the start seen below can
  // come only from the attach.
  EXPECT_FALSE(tmux_->hasSession(agentName()));

  servers_.front()->restart();
  real_->read(connectionManagerProvider)->nudgeAll();
  // Reconnecting and starting a process in tmux take real time, hence the generous limit.
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return !startsOf("claude").empty(); },
                                     std::chrono::seconds(60)))
      << "the tab's attach did not start the agent";
  // The prompt comes last, after the options. The "auto" permission mode was not set by this test;
  // it comes from the defaults.
  EXPECT_EQ(startsOf("claude").front(),
            (std::vector<std::string>{"--session-id", sessionId_, "--model", "opus", "--permission-mode", "auto",
                                      "first prompt"}));
  EXPECT_EQ(option("@vessa_agent"), "claude");
  EXPECT_EQ(option("@vessa_session_id"), sessionId_);
  EXPECT_EQ(option("@vessa_runtime_id"), sessionId_);
  EXPECT_EQ(option("@vessa_launch_id"), launchId_);
  EXPECT_EQ(option("@vessa_project_path"), entry_.project.path);
  // The token the agent was started with must be the one registered for this host and session, or
  // its later requests would not match.
  EXPECT_EQ(startTokens().front(), real_->read(hostScreenAccessTokenRegistryProvider)->tokenFor("box", sessionId_));
}

TEST_F(KnownIdStartsTest, a_zai_launch_ignores_the_claude_profile_a_claude_launch_uses) {
  const auto profileHome = home() + "/claude-work";
  std::filesystem::create_directories(tmux_->home() / ".vessalink");
  std::ofstream(tmux_->home() / ".vessalink/agent_profiles.json")
      << encodeAgentCliProfilesManifest({{"work", AgentCliKind::claude, "Work", profileHome, false}});
  std::filesystem::create_directories(tmux_->home() / ".claude/vessalink");
  std::ofstream(tmux_->home() / ".claude/vessalink/zai.env") << "export ANTHROPIC_BASE_URL=http://127.0.0.1:9\n";
  const auto projectDir = claudeProjectDirName(entry_.project.path);
  struct Case {
    NewSessionKind kind;
    std::optional<std::string> profileId;
    std::string transcript;
  };
  const std::vector<Case> cases = {
      {NewSessionKind::zai, std::nullopt, home() + "/.claude/projects/" + projectDir},
      {NewSessionKind::claude, "work", profileHome + "/projects/" + projectDir},
  };
  for (const auto& c : cases) {
    // A new id for each round keeps tabOf() and option() from finding the tab or tmux session of
    // the round before.
    sessionId_ = uuidV4();
    NewSessionDefaults defaults;
    defaults.kind = c.kind;
    defaults.claudeProfileId = "work";
    run(launch(defaults, ""));
    const auto tab = tabOf(sessionId_);
    ASSERT_NE(tab, nullptr) << newSessionKindName(c.kind);
    EXPECT_EQ(tab->agentSession->filePath, c.transcript + "/" + sessionId_ + ".jsonl") << newSessionKindName(c.kind);
    EXPECT_EQ(option("@vessa_session_id"), sessionId_) << newSessionKindName(c.kind);
    EXPECT_EQ(option("@vessa_profile_id"), c.profileId) << newSessionKindName(c.kind);
    // No model was chosen in either round: Z.ai still names its default model, while Claude leaves
    // the choice to the CLI and records none.
    EXPECT_EQ(tab->agentSession->model, c.kind == NewSessionKind::zai ? std::optional<std::string>("glm-5.2")
                                                                       : std::nullopt);
    // The launch moved the selection from its draft to the session, so the next round needs a
    // draft and launch id of its own.
    launchId_ = run(real_->read(activeNavigationWriterProvider)->recordNewSessionDraft(entry_.project.id));
  }
}

TEST_F(KnownIdStartsTest, a_grok_launch_finds_its_transcript_under_the_percent_encoded_project_path) {
  link("grok");
  // The folder name has a space so that the encoding of more than slashes is checked. The call
  // also replaces the project and draft made in SetUp.
  useProject("my app");
  run(launch(NewSessionDefaults{.kind = NewSessionKind::grok}, "   "));

  const auto tab = tabOf(sessionId_);
  ASSERT_NE(tab, nullptr);
  std::string encoded;
  // Encodes just slashes and spaces, which is enough while the temporary home has no other special
  // characters. For example, "/tmp/h/my app" becomes "%2Ftmp%2Fh%2Fmy%20app".
  for (const char c : entry_.project.path) encoded += c == '/' ? "%2F" : c == ' ' ? "%20" : std::string(1, c);
  EXPECT_EQ(tab->agentSession->filePath, home() + "/.grok/sessions/" + encoded + "/" + sessionId_ + "/updates.jsonl");
  EXPECT_EQ(option("@vessa_agent"), "grok");
  EXPECT_TRUE(seeded(AgentKind::grok, sessionId_).empty()) << "a blank prompt was seeded";
  EXPECT_EQ(selectedId(), sessionId_);
}

using CommandSessionFallbackTest = KnownIdStartsTest;

// The binding says "codex" while the command runs "claude", which shows that the command alone
// picks the program and the binding only labels the tmux session. The prompt is added after the
// command's own arguments.
TEST_F(CommandSessionFallbackTest, the_terminal_tab_starts_the_agent_with_its_binding_prompt_and_token) {
  const std::string launchId = uuidV4();
  const TmuxAgentBinding binding{.agent = "codex", .launchId = launchId, .projectPath = entry_.project.path};
  run(startCommandSession(*real_, entry_, "codex-093015", "claude --first", binding, "look around", std::nullopt,
                          "tok-5e1f"));

  const auto tab = tabTitled("codex-093015");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->path, entry_.project.path);
  EXPECT_EQ(tab->projectId, entry_.project.id);
  // The call returns once the tab exists; the agent starts only when that tab attaches, so the
  // test has to wait for it.
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return !startsOf("claude").empty(); }))
      << "the tab's attach did not start the agent";
  EXPECT_EQ(startsOf("claude").front(), (std::vector<std::string>{"--first", "look around"}));
  EXPECT_EQ(startTokens().front(), "tok-5e1f");
  EXPECT_EQ(tmux_->sessionOption("codex-093015", "@vessa_launch_id"), launchId);
}

// Replaces the agent with a script that reports a session of the test's choosing. The script reads
// agy.env when it starts, so hookReports() must run before launch().
class AntigravityStartTest : public KnownIdStartsTest {
 protected:
  void SetUp() override {
    KnownIdStartsTest::SetUp();
    if (IsSkipped()) return;
    writeScript("agy", kAntigravityScript);
  }
  // Writes the values as single-quoted shell text, so none of them may contain a single quote. An
  // empty model makes the script leave @vessa_model unset, and touch false leaves the transcript
  // file missing.
  void hookReports(const std::string& id, const std::string& path, const std::string& model, bool touch) {
    std::ofstream(tmux_->home() / "agy.env") << "AGY_ID='" << id << "'\nAGY_PATH='" << path << "'\nAGY_MODEL='"
                                              << model << "'\nAGY_TOUCH=" << (touch ? 1 : 0) << "\n";
  }
};

// The opened session is "ag-42", not sessionId_, which here serves only to name the tmux session.
TEST_F(AntigravityStartTest, opens_the_session_its_hook_reports) {
  const auto transcript = home() + "/.gemini/agy/ag-42.jsonl";
  hookReports("ag-42", transcript, "gemini-pro", true);
  NewSessionDefaults defaults{.kind = NewSessionKind::antigravity};
  run(launch(defaults, " plan the move "));

  const auto tab = tabOf("ag-42");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->agentSession->filePath, transcript);
  // The model the hook reports wins over the one passed on the command line.
  EXPECT_EQ(tab->agentSession->model, "gemini-pro");
  // The script writes one argument per line, so this fixes their order as well as their values.
  // The prompt arrives trimmed, as the value of -i.
  EXPECT_EQ(test::readWholeFile(tmux_->home() / "agy-args"),
            "--model\ngemini-3.8-flash-high\n--mode\naccept-edits\n-i\nplan the move\n");
  EXPECT_EQ(option("@vessa_launch_id"), launchId_);
  EXPECT_EQ(option("@vessa_permission"), "accept-edits");
  EXPECT_EQ(real_->read(newSessionReachingProvider)->at(launchId_).agentSessionId, "ag-42");
  EXPECT_EQ(selectedId(), "ag-42");
  EXPECT_TRUE(seeded(AgentKind::antigravity, "ag-42").empty()) << "the prompt went in on the command line";
  EXPECT_FALSE(real_->read(launchModelHintsProvider)->contains("ag-42"));
}

// A reported session counts only once its transcript exists. The failure removes the pending
// launch and the draft selection from the app but does not stop the agent on the host.
TEST_F(AntigravityStartTest, a_hook_whose_transcript_never_appears_fails_the_launch_and_clears_it) {
  hookReports("ag-43", home() + "/.gemini/agy/missing.jsonl", "", false);
  try {
    run(launch(NewSessionDefaults{.kind = NewSessionKind::antigravity}, "go"));
    // Without this line, a launch that wrongly succeeds would pass the first half of the test
    // unnoticed.
    ADD_FAILURE() << "the launch succeeded";
  } catch (const StateError& error) {
    EXPECT_EQ(error.message(), "Agent session binding was not created");
  }
  EXPECT_FALSE(real_->read(newSessionReachingProvider)->contains(launchId_));
  EXPECT_EQ(selectedId(), std::nullopt);
  EXPECT_EQ(tabOf("ag-43"), nullptr);
  EXPECT_TRUE(tmux_->hasSession(agentName())) << "the started agent is left running";
}

// With a blank prompt the launch does not wait for a session: although the script reports "ag-44",
// the app opens a terminal on the tmux session and leaves the draft selected.
TEST_F(AntigravityStartTest, without_a_prompt_opens_a_terminal_and_keeps_the_draft) {
  hookReports("ag-44", home() + "/.gemini/agy/ag-44.jsonl", "", true);
  run(launch(NewSessionDefaults{.kind = NewSessionKind::antigravity}, "  "));

  EXPECT_NE(tabTitled(agentName()), nullptr);
  EXPECT_EQ(tabOf("ag-44"), nullptr);
  EXPECT_EQ(selectedId(), launchId_);
  EXPECT_TRUE(tmux_->hasSession(agentName()));
}

}  // namespace
}  // namespace vessa
