/*
 * Builds the metadata command for a session path, runs it in a real shell against a fake agent
 * home, and reads the output back with the matching parse functions. The claude and antigravity
 * fixtures mix the wanted record with records of other sessions, so the command has to select by
 * session and not by position. Ids and paths holding shell syntax must be refused or treated as
 * plain text, and a file named pwned would show that one was executed. Fixture files and the
 * helper process have to exist before the command runs, because it reads them at that moment.
 */
#include "domain/session_meta/chat_session_meta_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/json.h"
#include "domain/discovery_claude/claude_session_meta.h"
#include "domain/discovery_grok/grok_session_meta.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

// POSIX leaves this declaration to the program. It is passed on so that the spawned shell gets the
// same environment as the test.
extern char** environ;

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

constexpr long long kMtime = 1700000000;

// The id is the file name without ".jsonl". Letters, digits, hyphens and underscores pass; a
// blank, a semicolon, a dollar sign, a quote, a non-ASCII byte or a missing name yields no command
// at all.
TEST(ChatSessionMetaCommandTest, a_claude_session_id_goes_into_a_command_only_when_it_is_plain) {
  struct Case {
    std::string path;
    bool asked;
  };
  const Case cases[] = {
      {"$HOME/.claude/projects/p/0f3c9a1e-77d2-4c11-9e8b-5d0b2c7a9e10.jsonl", true},
      {"/home/ada/.claude/projects/p/agent_Run-2.jsonl", true},
      {"$HOME/.claude/projects/p/a b.jsonl", false},
      {"$HOME/.claude/projects/p/x;touch pwned.jsonl", false},
      {"$HOME/.claude/projects/p/$(touch pwned).jsonl", false},
      {"$HOME/.claude/projects/p/it's.jsonl", false},
      {"$HOME/.claude/projects/p/.jsonl", false},
      {"$HOME/.claude/projects/p/caf\xc3\xa9.jsonl", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chatSessionMetaCommand(AgentKind::claude, c.path).has_value(), c.asked) << c.path;
  }
  for (const AgentKind agent : {AgentKind::codex, AgentKind::grok, AgentKind::pi, AgentKind::antigravity}) {
    EXPECT_TRUE(chatSessionMetaCommand(agent, "$HOME/x/it's $(odd).jsonl")) << "other agents quote the path";
  }
}

// Starts a process whose command line resumes `sessionId`, as a running
// agent's does; stops it when the test ends.
class ResumingProcess {
 public:
  explicit ResumingProcess(const std::string& sessionId) {
    // The trailing ":" gives the shell something left to do after the sleep. Without it a shell
    // may replace itself with sleep, and the command line with "--resume" would vanish from the
    // process table.
    std::string script = "sleep 30; :";
    // After "-c script" the next "sh" becomes $0, and "--resume" and the id become positional
    // parameters. The script ignores them, but ps shows them.
    const char* argv[] = {"sh", "-c", script.c_str(), "sh", "--resume", sessionId.c_str(), nullptr};
    // The pid is unspecified after a failed spawn, so it is reset to the value that the destructor
    // and the test recognise as no process.
    if (posix_spawnp(&pid_, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  }
  // The guard matters because kill with -1 would signal every process the user may signal. Waiting
  // after the signal reaps the child, so no zombie remains.
  ~ResumingProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(ChatSessionMetaCommandTest, claude_metadata_reads_the_desktop_session_settings_first_prompt_and_agent_process) {
  test::TempDir root;
  // The command looks the agent up in the process table, so ps is added to the default tools.
  FakeAgentHost host(root.path(), test::defaultHostToolsWith({"ps"}));
  // Unique per run: the process table is shared with every other test.
  const std::string id = "meta-" + std::to_string(::getpid());
  const std::string other = "meta-other-" + std::to_string(::getpid());
  // This file belongs to the other session and sits in a sibling directory. Reading "wrong" as the
  // model would mean that the file was chosen without comparing its sessionId.
  host.writeFile("Library/Application Support/Claude/claude-code-sessions/a/b/local_1.json",
                 "{\"sessionId\":\"" + other + "\",\"model\":\"wrong\"}", kMtime);
  host.writeFile("Library/Application Support/Claude/claude-code-sessions/a/c/local_2.json",
                 "{\"sessionId\":\"" + id + "\",\"model\":\"desktop-model\",\"effort\":\"high\"}", kMtime);
  host.writeFile(".claude/settings.json", "{\"effortLevel\":\"medium\"}", kMtime);
  // The other session's prompt comes first, with timestamp 1000, so the start time has to be
  // picked by id. Timestamps are milliseconds since the epoch.
  host.writeFile(".claude/history.jsonl",
                 "{\"sessionId\":\"" + other + "\",\"timestamp\":1000}\n{\"sessionId\":\"" + id +
                     "\",\"timestamp\":1767261600000}\n",
                 kMtime);
  ResumingProcess agent(id);
  // Ends the test when the spawn failed; otherwise the pid comparison below would run against -1.
  ASSERT_GT(agent.pid(), 0);

  const auto command = chatSessionMetaCommand(AgentKind::claude, "$HOME/.claude/projects/p/" + id + ".jsonl");
  ASSERT_TRUE(command);
  // The same command text has to work in both shells, so it cannot depend on extensions of either
  // one.
  for (const HostShell shell : {HostShell::dash, HostShell::bashPosix}) {
    const std::string output = host.run(shell, *command).output;
    const ClaudeSessionMeta meta = parseClaudeSessionMeta(output);
    EXPECT_EQ(meta.model, "desktop-model") << output;
    EXPECT_EQ(meta.sessionEffort, "high");
    EXPECT_EQ(meta.settingsEffort, "medium");
    EXPECT_EQ(meta.startedAt, Instant::fromMillisecondsSinceEpoch(1767261600000));
    EXPECT_EQ(claudeMetaSessionStart(output), meta.startedAt);
    EXPECT_EQ(claudeMetaProcessId(output), agent.pid()) << output;
  }
}

TEST(ChatSessionMetaCommandTest, grok_metadata_gives_the_summary_the_last_turn_start_and_the_signals) {
  test::TempDir root;
  FakeAgentHost host(root.path());
  host.writeFile("g/s1/summary.json", "{\"created_at\":\"2026-01-02T03:04:05Z\",\"title\":\"Fix it\"}", kMtime);
  // Two turns start here, and the last start is wanted even though a turn_ended line follows it.
  // The field n tells the two apart.
  host.writeFile("g/s1/events.jsonl",
                 "{\"type\":\"turn_started\",\"n\":1}\n{\"type\":\"message\"}\n{\"type\":\"turn_started\",\"n\":2}\n"
                 "{\"type\":\"turn_ended\"}\n",
                 kMtime);
  host.writeFile("g/s1/signals.json", "{\"busy\":false}", kMtime);
  host.writeFile("g/s1/updates.jsonl", "", kMtime);

  // The command is given the updates file and finds the summary, events and signals beside it in
  // the same directory.
  const auto command = chatSessionMetaCommand(AgentKind::grok, "$HOME/g/s1/updates.jsonl");
  ASSERT_TRUE(command);
  const std::string output = host.run(HostShell::dash, *command).output;
  // Matching one continuous string also fixes the order: turn marker, last turn, signals marker,
  // signals, with nothing in between.
  EXPECT_NE(output.find("###GROK_TURN\n{\"type\":\"turn_started\",\"n\":2}\n###GROK_SIGNALS\n{\"busy\":false}"),
            std::string::npos)
      << output;
  const auto createdAt = parseGrokSessionMeta(output).createdAt;
  ASSERT_TRUE(createdAt);
  EXPECT_EQ(createdAt->secondsSinceEpoch(), Instant::parseIso8601("2026-01-02T03:04:05Z")->secondsSinceEpoch());
  EXPECT_EQ(parseJson(grokMetaSummary(output)).value("title", ""), "Fix it");
}

TEST(ChatSessionMetaCommandTest, grok_summary_is_everything_before_the_turn_marker) {
  // The newline before the marker stays with the summary, and text without a marker is returned
  // whole.
  EXPECT_EQ(grokMetaSummary("{\"a\":1}\n###GROK_TURN\nx"), "{\"a\":1}\n");
  EXPECT_EQ(grokMetaSummary("{\"a\":1}"), "{\"a\":1}");
}

TEST(ChatSessionMetaCommandTest, antigravity_metadata_is_the_model_and_permission_of_the_agents_pane) {
  test::TempDir root;
  FakeAgentHost host(root.path());
  // The directory above the transcript is the conversation id. It is a command substitution here,
  // which would create pwned if a shell ever expanded it.
  const std::string path = "/home/ada/.gemini/antigravity/brain/$(touch pwned)/transcript.jsonl";
  // A tmux that lists the panes the way `list-panes -a -F` would.
  const auto tmux = host.toolDir() / "tmux";
  // Prints tab-separated id, directory, model and permission whatever arguments it gets. The
  // single quotes keep "$(touch pwned)" as text in this script too, so a pwned file could come
  // only from the tested command. One pane has no id and must not match.
  std::ofstream(tmux) << "#!/bin/sh\nprintf 'other\\t/x\\tm0\\tp0\\n'\n"
                         "printf '\\t/home/ada/y\\tm1\\tp1\\n'\n"
                         "printf '$(touch pwned)\\t/z\\tmodel-a\\tauto\\n'\n"
                         "printf 'late\\t/z\\tmodel-b\\tplan\\n'\n";
  // A file written through a stream is not executable, and the shell could not run it as tmux
  // without this.
  std::filesystem::permissions(tmux, std::filesystem::perms::owner_all);

  const auto command = chatSessionMetaCommand(AgentKind::antigravity, path);
  ASSERT_TRUE(command);
  const std::string output = host.run(HostShell::dash, *command).output;
  EXPECT_EQ(output, "model-a\tauto\n") << "the first pane of the conversation id, which is only ever compared";
  // The touch uses a relative path, so both directories where the command might have run are
  // checked.
  EXPECT_FALSE(std::filesystem::exists(host.home() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
}

}  // namespace
}  // namespace vessa
