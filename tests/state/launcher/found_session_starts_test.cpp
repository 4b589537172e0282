// The Codex and Pi starts over a private sshd and tmux server, with agent
// scripts standing in for the CLIs.

#include "state/launcher/found_session_starts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/errors.h"
#include "core/text/uuid.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/projects/project_entry.h"
#include "l10n/gen/app_localizations.h"
#include "state/launcher/new_session_reaching.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/pi_home_fixture.h"
#include "support/real_time_run.h"
#include "support/tmux_fixture.h"
#include "../agent_cli/sshd_hosts_fixture.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHost = "build-box";
constexpr const char* kProject = "/srv/app";

// Short bounds: a launch line waits up to 3.5 s for a client before the
// agent starts, so the Codex bound leaves room for that.
const FoundSessionSearch quick{.codexBound = seconds(9),
                               .codexRoundGap = milliseconds(250),
                               .piRounds = 24,
                               .piRoundGap = milliseconds(500),
                               .codexHookLimit = seconds(1)};

// Runs the starts against a real sshd and tmux server, so time here is real and not stepped. Each
// test writes an agent script, awaits a start and then compares three things: the tmux sessions,
// the open tabs and the record kept for the launch id.
class FoundSessionStartsTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<test::TmuxFixture>();
    SshdHostsFixture::SetUp();
    // A skip inside the base SetUp returns only from that function, so it has to be checked here
    // before anything uses the host.
    if (IsSkipped()) return;
    // The host gets the tmux fixture's home and socket directory, so the scripts written below and
    // the sessions read back are the ones the starts work with.
    addHost(kHost, {.sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir()});
    entry_.project = ProjectConfig{.id = "p1", .name = "app", .hostId = kHost, .path = kProject};
    // agentScript opens its file directly and does not create directories, so the folder must
    // exist first.
    fs::create_directories(tmux_->home() / ".vessalink" / "bin");
    // Opens the record for this launch id, which reaching() looks up later. The starts fill in the
    // tmux session name and the agent session id.
    real_->read(newSessionReachingProvider.notifier())->begin(launchId_, entry_, AgentKind::codex, std::nullopt, "");
  }
  void TearDown() override {
    SshdHostsFixture::TearDown();
    // Resetting an empty pointer does nothing, so this also works when the test was skipped before
    // tmux_ was made.
    tmux_.reset();
  }

  // An agent CLI on the host's agent path.
  void agentScript(const std::string& name, const std::string& body) {
    const fs::path path = tmux_->home() / ".vessalink" / "bin" / name;
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable. Opening also truncates, which lets a loop replace a script under the
    // same name.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  // Starts the task and runs the loop in real time until it completes or the limit passes. A
  // failed start surfaces as an exception from value(), which the failure checks rely on.
  template <class T>
  T awaitReal(Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(40)) {
    auto future = std::move(task).start();
    if (!test::runUntilRealTime(loop(), clock(), [&] { return future.isCompleted(); }, limit)) {
      throw StateError("the start did not end in real time");
    }
    return future.value();
  }
  // Returns the exception of a failed start, or null when it succeeded. Running out of time also
  // arrives as a StateError, so a test that expects one particular failure has to look at the
  // message too.
  std::exception_ptr failureOfReal(Task<void> task) {
    try {
      awaitReal(std::move(task));
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  std::vector<std::string> tmuxSessions() {
    std::vector<std::string> names;
    const auto listed = tmux_->tmux({"list-sessions", "-F", "#{session_name}"});
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
  }
  std::shared_ptr<const OpenTab> tabOf(const std::string& sessionId) {
    for (const auto& tab : real_->read(tabsProvider)->tabs) {
      if (tab->sessionId == sessionId) return tab;
    }
    return nullptr;
  }
  // Empty when there is no record for this launch id. The entry is copied out, so the result does
  // not depend on the map staying alive.
  std::optional<NewSessionReaching> reaching() {
    const auto map = real_->read(newSessionReachingProvider);
    const auto found = map->find(launchId_);
    if (found == map->end()) return std::nullopt;
    return found->second;
  }

  std::unique_ptr<test::TmuxFixture> tmux_;
  ProjectEntry entry_;
  NewSessionDefaults defaults_;
  // The fixture is constructed again for each test, so every test has its own launch id, though
  // cases looped inside one test share it.
  const std::string launchId_ = uuidV4();
};

TEST_F(FoundSessionStartsTest, codex_holding_its_rollout_open_is_found_renamed_and_bound) {
  const std::string id = uuidV4();
  // The script writes a rollout file with the session id in its name, then replaces the shell with
  // a sleep that has this file as its standard input. The process in the pane thus keeps the file
  // open for as long as the search may take.
  agentScript("codex", "d=\"$HOME/.codex/sessions/2026/12/21\"; mkdir -p \"$d\"; f=\"$d/rollout-2026-12-21T09-30-15-" +
                           id + ".jsonl\"; printf '{}\\n' > \"$f\"; exec sleep 600 < \"$f\"");
  awaitReal(startNewCodexSession(*real_, entry_, defaults_, "fix the build", *test::english, launchId_, false, quick));

  const std::string agentName = agentSessionName(id);
  // Comparing the whole list also shows that no session is left under the temporary name.
  EXPECT_EQ(tmuxSessions(), std::vector<std::string>{agentName}) << "the temporary session was renamed";
  EXPECT_EQ(tmux_->sessionOption(agentName, "@vessa_session_id"), id);
  EXPECT_EQ(tmux_->sessionOption(agentName, "@vessa_launch_id"), launchId_);
  EXPECT_EQ(tmux_->sessionOption(agentName, "@vessa_agent"), "codex");
  const auto tab = tabOf(id);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(tab->agentSession);
  EXPECT_EQ(tab->agentSession->agent, AgentKind::codex);
  ASSERT_TRUE(reaching());
  EXPECT_EQ(reaching()->agentSessionId, id);
  // rfind with position 0 is a test for a prefix. A missing name becomes an empty string and fails
  // it.
  EXPECT_EQ(reaching()->tmuxSessionName.value_or("").rfind("codex-", 0), 0u);
}

TEST_F(FoundSessionStartsTest, codex_that_finds_nothing_fails_when_dead_and_opens_a_terminal_when_running) {
  struct Case {
    const char* name;
    const char* script;
    bool fails;
  };
  // The failing case must come first: it expects no tabs at all, while the second case leaves one
  // open and nothing here closes it.
  const std::vector<Case> cases = {{"exits at once", "exit 127", true}, {"never writes", "exec sleep 600", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    agentScript("codex", c.script);
    const auto failure = failureOfReal(
        startNewCodexSession(*real_, entry_, defaults_, "", *test::english, launchId_, false, quick));
    // The session name is recorded even when no agent session was found, so both outcomes can be
    // checked against the same temporary session.
    const auto temporary = reaching()->tmuxSessionName.value_or("");
    EXPECT_EQ(temporary.rfind("codex-", 0), 0u);
    if (c.fails) {
      ASSERT_TRUE(failure);
      try {
        std::rethrow_exception(failure);
      } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Couldn't find the new Codex session. Try again.");
      }
      EXPECT_TRUE(tmux_->hasSession(temporary)) << "the Codex start leaves its session";
      EXPECT_TRUE(real_->read(tabsProvider)->tabs.empty());
    } else {
      EXPECT_FALSE(failure);
      const auto tabs = real_->read(tabsProvider)->tabs;
      ASSERT_EQ(tabs.size(), 1u);
      EXPECT_EQ(tabs.front()->title, temporary) << "a terminal on the temporary session";
      EXPECT_FALSE(tabs.front()->agentSession);
    }
    // Ends the sessions of this case, which would otherwise still be there when the next start
    // runs.
    tmux_->tmux({"kill-server"});
  }
}

TEST_F(FoundSessionStartsTest, pi_picks_the_newer_of_two_new_session_files) {
  const std::string older = uuidV4(), newer = uuidV4();
  const fs::path staged = tmux_->home() / "staged";
  fs::create_directories(staged);
  // The files wait outside the sessions folder and are copied in by the script, because only files
  // that appear after the launch count as new.
  std::ofstream(staged / "older.jsonl") << test::piSessionText({.id = older, .cwd = kProject});
  std::ofstream(staged / "newer.jsonl") << test::piSessionText({.id = newer, .cwd = kProject});
  // The newer session is copied first and dated 100 s later than the other one. Choosing by order
  // of arrival would therefore pick the wrong file; only the modification time gives the right
  // answer.
  agentScript("pi", "d=\"$HOME/.pi/agent/sessions/--srv-app--\"; mkdir -p \"$d\"; "
                    "cp \"$HOME/staged/newer.jsonl\" \"$d/" + newer + ".jsonl\"; touch -d @1800000100 \"$d/" + newer +
                        ".jsonl\"; cp \"$HOME/staged/older.jsonl\" \"$d/" + older + ".jsonl\"; touch -d @1800000000 \"$d/" +
                        older + ".jsonl\"; exec sleep 600");
  awaitReal(startNewPiSession(*real_, entry_, defaults_, PiFlavor::pi, "", *test::english, launchId_, "", quick));
  ASSERT_TRUE(reaching());
  EXPECT_EQ(reaching()->agentSessionId, newer);
  EXPECT_NE(tabOf(newer), nullptr);
  EXPECT_TRUE(tmux_->hasSession(agentSessionName(newer)));
  EXPECT_EQ(tmux_->sessionOption(agentSessionName(newer), "@vessa_pi_flavor"), "pi");
}

TEST_F(FoundSessionStartsTest, pi_whose_agent_dies_fails_and_removes_its_session) {
  agentScript("pi", "exit 127");
  // 14 rounds of 500 ms make 7 s, shorter than the quick search but still longer than the 3.5 s
  // the launch line may wait for a client.
  const auto failure =
      failureOfReal(startNewPiSession(*real_, entry_, defaults_, PiFlavor::pi, "", *test::english, launchId_, "",
                                      {.piRounds = 14, .piRoundGap = milliseconds(500)}));
  ASSERT_TRUE(failure);
  // Unlike the Codex start, which leaves its temporary session behind after a failure, this one
  // cleans up.
  EXPECT_FALSE(tmux_->hasSession("pi-" + launchId_));
  EXPECT_TRUE(real_->read(tabsProvider)->tabs.empty());
}

TEST_F(FoundSessionStartsTest, omp_is_found_only_through_its_terminal_record) {
  struct Case {
    const char* name;
    bool recordsTerminal;
    // The session it records existed before the launch (a reused terminal).
    bool recordsOlderSession;
  };
  // Only the first case may bind to the agent session. The second has a new file without a record,
  // and the third a record whose file is not new, so each of the two conditions is shown to be
  // needed.
  const std::vector<Case> cases = {{"with its terminal record", true, false},
                                   {"without one", false, false},
                                   {"with a record naming an older session", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes sessions and terminal records of the case before, which could otherwise be found in
    // this one.
    fs::remove_all(tmux_->home() / ".omp");
    const std::string id = uuidV4();
    const fs::path staged = tmux_->home() / "staged";
    fs::create_directories(staged);
    std::ofstream(staged / (id + ".jsonl")) << test::piSessionText({.id = id, .cwd = kProject, .title = "OMP work"});
    const std::string sessions = ".omp/agent/sessions/--srv-app--/";
    if (c.recordsOlderSession) {
      // Placed before the launch, so the session is already known when the search begins and the
      // script does not copy it again.
      fs::create_directories(tmux_->home() / sessions);
      fs::copy_file(staged / (id + ".jsonl"), tmux_->home() / sessions / (id + ".jsonl"));
    }
    std::string script = "d=\"$HOME/.omp/agent/sessions/--srv-app--\"; mkdir -p \"$d\"; f=\"$d/" + id + ".jsonl\"; ";
    if (!c.recordsOlderSession) script += "cp \"$HOME/staged/" + id + ".jsonl\" \"$f\"; ";
    if (c.recordsTerminal) {
      // Names the record after the terminal: /dev/pts/3 becomes pts-3. The file holds two lines,
      // the word omp and the path of the session file.
      script += "t=$(tty | sed 's|^/dev/||; s|/|-|g'); mkdir -p \"$HOME/.omp/agent/terminal-sessions\"; "
                "printf 'omp\\n%s\\n' \"$f\" > \"$HOME/.omp/agent/terminal-sessions/$t\"; ";
    }
    agentScript("omp", script + "exec sleep 600");
    // A fresh id is passed as the chosen session id, so a tab carrying id can only have got it
    // from the search.
    awaitReal(startNewPiSession(*real_, entry_, defaults_, PiFlavor::omp, "", *test::english, launchId_, uuidV4(),
                                {.piRounds = 14, .piRoundGap = milliseconds(500)}));
    const auto tabs = real_->read(tabsProvider)->tabs;
    ASSERT_EQ(tabs.size(), 1u);
    if (c.recordsTerminal && !c.recordsOlderSession) {
      EXPECT_EQ(tabs.front()->sessionId, id) << "the chosen id is dropped: OMP names its own";
      EXPECT_TRUE(tmux_->hasSession(agentSessionName(id)));
      EXPECT_EQ(tmux_->sessionOption(agentSessionName(id), "@vessa_pi_flavor"), "omp");
    } else {
      EXPECT_FALSE(tabs.front()->agentSession);
      // Without a match the start still succeeds, with a plain terminal on the session named after
      // the launch id.
      EXPECT_EQ(tabs.front()->title, "omp-" + launchId_);
    }
    // tabs is a copy of the list, so closing tabs in the provider does not disturb this loop.
    // Without closing them, the next case would not find exactly one tab.
    for (const auto& tab : tabs) {
      tab->controller->dispose();
      real_->read(tabsProvider.notifier())->close(tab->id);
    }
    tmux_->tmux({"kill-server"});
  }
}

TEST_F(FoundSessionStartsTest, a_launch_id_that_is_not_a_uuid_starts_nothing) {
  // Both scripts would keep running for 600 s, so a start that got as far as launching would leave
  // a session for the check below to see.
  agentScript("codex", "exec sleep 600");
  agentScript("pi", "exec sleep 600");
  const std::string forged = "x; tmux kill-server";
  EXPECT_THROW(awaitReal(startNewCodexSession(*real_, entry_, defaults_, "", *test::english, forged, false, quick)),
               ArgumentError);
  EXPECT_THROW(awaitReal(startNewPiSession(*real_, entry_, defaults_, PiFlavor::pi, "", *test::english, forged, "",
      quick)),
               ArgumentError);
  // The refusal has to come before any work on the host: no tmux session exists and no tab was
  // opened.
  EXPECT_TRUE(tmuxSessions().empty());
  EXPECT_TRUE(real_->read(tabsProvider)->tabs.empty());
}

}  // namespace
}  // namespace vessa
