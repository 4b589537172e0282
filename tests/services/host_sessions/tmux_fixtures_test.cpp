// The tmux fixture, the sshd option that points sessions at it and the fake
// agent: what every tmux test below relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "core/io/shell_quote.h"
#include "services/host_sessions/tmux_host_test.h"
#include "support/fake_agent.h"

namespace vessa {
namespace {

using test::TmuxFixture;
using test::TmuxHostRoute;
using test::TmuxHostTest;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TmuxFixtureTest, the_server_is_private_and_ends_with_the_fixture) {
  if (!TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
  std::filesystem::path socket;
  {
    TmuxFixture tmux;
    socket = tmux.socketPath();
    EXPECT_FALSE(tmux.serverRunning());
    tmux.newSession("one", "sleep 600");
    EXPECT_TRUE(tmux.hasSession("one"));
    EXPECT_FALSE(tmux.hasSession("on"));
    EXPECT_TRUE(std::filesystem::exists(socket));
    EXPECT_EQ(socket.parent_path().parent_path(), tmux.tmuxTmpDir());
  }
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST(FakeAgentTest, takes_typed_and_pasted_prompts_into_its_transcript) {
  if (!TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
  TmuxFixture tmux;
  auto transcript = tmux.home() / "transcript.jsonl";
  tmux.newSession("agent", shellQuote(test::fakeAgentBinary().string()) + " --transcript " +
                               shellQuote(transcript.string()) + " --ignore-enters 1 first");
  std::string screen;
  ASSERT_TRUE(tmux.waitForPane(
      "agent", [](const std::string& s) { return contains(s, "│ ❯"); }, std::chrono::seconds(10), &screen))
      << screen;

  tmux.tmuxOrThrow({"send-keys", "-t", "agent", "-l", "typed"});
  ASSERT_TRUE(tmux.waitForPane(
      "agent", [](const std::string& s) { return contains(s, "│ ❯ typed"); }, std::chrono::seconds(10), &screen))
      << screen;
  // The cursor waits after the typed text, inside the box.
  EXPECT_EQ(tmux.tmuxOrThrow({"display-message", "-p", "-t", "agent", "#{cursor_x},#{cursor_y}"}), "9,2\n");
  // The first Enter is missed on purpose; the second one submits.
  tmux.tmuxOrThrow({"send-keys", "-t", "agent", "Enter"});
  tmux.tmuxOrThrow({"send-keys", "-t", "agent", "Enter"});
  ASSERT_TRUE(tmux.waitForPane(
      "agent", [](const std::string& s) { return contains(s, "• typed"); }, std::chrono::seconds(10), &screen))
      << screen;

  tmux.tmuxOrThrow({"set-buffer", "-b", "p", "line one\nline 'two' ✓"});
  tmux.tmuxOrThrow({"paste-buffer", "-d", "-p", "-b", "p", "-t", "agent"});
  ASSERT_TRUE(tmux.waitForPane(
      "agent", [](const std::string& s) { return contains(s, "│   line 'two' ✓"); }, std::chrono::seconds(10), &screen))
      << screen;
  EXPECT_TRUE(contains(screen, "│ ❯ line one")) << screen;
  tmux.tmuxOrThrow({"send-keys", "-t", "agent", "Enter"});
  ASSERT_TRUE(tmux.waitForPane("agent", [](const std::string& s) { return contains(s, "• line one"); }));

  EXPECT_EQ(test::fakeAgentPrompts(transcript), (std::vector<std::string>{"typed", "line one\nline 'two' ✓"}));
  auto lines = test::fakeAgentTranscript(transcript);
  ASSERT_FALSE(lines.empty());
  // The pid is the agent's own, whatever it is.
  const std::regex pid(R"("pid":[1-9][0-9]*,)");
  EXPECT_TRUE(std::regex_search(lines.front(), pid)) << lines.front();
  EXPECT_EQ(std::regex_replace(lines.front(), pid, ""),
            "{\"type\":\"start\",\"args\":[\"first\"],\"cwd\":\"" + tmux.home().string() + "\",\"session_token\":null}");
}

// The Codex look: no frame, the marker at the line's start, the cursor after
// the typed text; and the raw key log, where a lone Esc is a byte of its own.
TEST(FakeAgentTest, draws_the_codex_box_and_logs_every_byte_it_reads) {
  if (!TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
  TmuxFixture tmux;
  auto transcript = tmux.home() / "transcript.jsonl";
  auto keyLog = tmux.home() / "keys.log";
  tmux.newSession("codex", shellQuote(test::fakeAgentBinary().string()) + " --transcript " +
                               shellQuote(transcript.string()) + " --prompt-marker › --key-log " +
                               shellQuote(keyLog.string()));
  std::string screen;
  tmux.tmuxOrThrow({"send-keys", "-t", "codex", "-l", "fix"});
  ASSERT_TRUE(tmux.waitForPane(
      "codex", [](const std::string& s) { return contains(s, "› fix"); }, std::chrono::seconds(10), &screen))
      << screen;
  EXPECT_FALSE(contains(screen, "│")) << screen;
  EXPECT_EQ(tmux.tmuxOrThrow({"display-message", "-p", "-t", "codex", "#{cursor_x}"}), "5\n");

  tmux.tmuxOrThrow({"send-keys", "-t", "codex", "Escape"});
  // Past the wait that tells a lone Esc from the start of a sequence.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tmux.tmuxOrThrow({"send-keys", "-t", "codex", "-l", "!"});
  tmux.tmuxOrThrow({"send-keys", "-t", "codex", "Enter"});
  ASSERT_TRUE(tmux.waitForPane("codex", [](const std::string& s) { return contains(s, "• fix!"); }));
  std::string bytes;
  for (const auto& key : test::fakeAgentKeyLog(keyLog)) bytes += static_cast<char>(key.byte);
  EXPECT_EQ(bytes, "fix\x1b!\r");
}

class TmuxFixtureRouteTest : public TmuxHostTest {};

TEST_P(TmuxFixtureRouteTest, host_commands_reach_the_private_server_on_the_default_socket) {
  auto output =
      run(handle().run("printf '%s|%s|%s\\n' \"$HOME\" \"$TMUX_TMPDIR\" \"${TMUX-unset}\"; tmux new-session -d -s "
                       "from-host 'sleep 600'"));
  EXPECT_EQ(output, home().string() + "|" + tmux().tmuxTmpDir().string() + "|unset\n");
  EXPECT_TRUE(tmux().hasSession("from-host"));
}

INSTANTIATE_TEST_SUITE_P(Routes, TmuxFixtureRouteTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
