/*
 * Runs the shell script that grokDiscoveryCommand builds on a fake host with a temporary home,
 * then gives its output to parseGrokDiscovery and checks the sessions that come out. Which reader
 * carries the script out depends on the tools the host has, so the comparing tests run one script
 * again after python3 or GNU find is taken away and demand identical output. A tool taken away
 * stays away until a test puts it back, so the run that needs it comes first. The last tests check
 * the parsed fields under two shells and then over a real SSH connection.
 */
#include "services/discovery/grok_session_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/grok_home_fixture.h"
#include "support/host_script_harness.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

// Seconds since the epoch, 2026-03-01T12:00:00Z. The update rows stamped 11:00 and 11:01 therefore
// lie before the time of the files that hold them.
constexpr long long kMtime = 1772366400;
// One hour past kMtime, so no file written here lies in the future: the newest, the chat history
// of folder 297 in the large project, is at kMtime + 594.
const Instant kNow = Instant::fromSecondsSinceEpoch(kMtime + 3600);
// The space, the apostrophe and the percent sign have to survive both the quoting in the script
// and the encoding of the path as a folder name.
const std::string kProject = "/work/grok app's 100%";
const std::string kSummary = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kLive = "0a1b2c3d-0000-4000-8000-00000000000b";
const std::string kNested = "0a1b2c3d-0000-4000-8000-00000000000c";

// All three sessions lie in the folder of kProject, although kNested has a cwd below it. Leaving
// out a nested project therefore has to go by the cwd, not by the folder. kLive is written without
// a cwd.
void populate(FakeAgentHost& host) {
  test::writeGrokSessions(host, grokSessionDirectoryName(kProject),
                          {{.id = kSummary, .cwd = kProject, .title = "Summary work"},
                           {.id = kLive, .title = "Live work", .live = true},
                           {.id = kNested, .cwd = kProject + "/nested", .title = "Nested"}},
                          kMtime);
  // The path goes into the JSON unescaped, which works only while kProject holds no double quote
  // or backslash. kSummary alone is named as active, and the activeSessionIds check further down
  // expects just that id.
  test::writeGrokActiveSessions(host, R"([{"session_id":")" + kSummary + R"(","cwd":")" + kProject + "\"}]", kMtime);
}

// The listing reads every session directory in one python3 run where it
// can; its output is the plain sh loop's, byte for byte.
TEST(GrokDiscoveryScript, reads_the_same_with_python3_as_with_stat_tail_and_grep) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
  populate(host);
  const std::string sessions = ".grok/sessions/" + grokSessionDirectoryName(kProject) + "/";
  // A summary whose transcript is only a chat history, a live row past the
  // row limit, and a directory holding neither.
  host.writeFile(sessions + "0a1b2c3d-0000-4000-8000-0000000000d1/summary.json", R"({"title":"only history"})",
                 kMtime + 5);
  host.writeFile(sessions + "0a1b2c3d-0000-4000-8000-0000000000d1/chat_history.jsonl",
                 R"({"type":"user","content":"hi"})", kMtime + 9);
  // The text of 5000 characters makes the first row overlong, and the short assistant row after it
  // ends the file without a newline, so the readers have to agree on both.
  host.writeFile(sessions + "0a1b2c3d-0000-4000-8000-0000000000d2/chat_history.jsonl",
                 "{\"prompt_index\":0,\"text\":\"" + std::string(5000, 'y') + "\"}\n{\"type\":\"assistant\"}",
                 kMtime + 7);
  host.writeFile(sessions + "0a1b2c3d-0000-4000-8000-0000000000d3/notes.txt", "x", kMtime);
  // A summary linked in from elsewhere is stat'ed through the link.
  const auto linked = host.writeFile("elsewhere/summary.json", R"({"title":"linked"})", kMtime + 20);
  // The link has a time and size of its own. A reader that described the link and not its target,
  // dated kMtime + 20, would print something else than the others.
  std::filesystem::create_symlink(linked, host.home() / sessions / "0a1b2c3d-0000-4000-8000-0000000000d3/summary.json");
  // With GNU find the awk readers print it; with another find, the python3 reader.
  for (const bool gnuFind : {true, false}) {
    // Nothing brings GNU find back, so the round that uses it has to be the first.
    if (!gnuFind) host.useFindWithoutGnuExtensions();
    for (const bool exchangeProbe : {true, false}) {
      const std::string script = grokDiscoveryCommand(kProject, exchangeProbe);
      const std::string withPython = host.run(HostShell::dash, script).output;
      // Two empty outputs would also be equal, so this shows that the script read something before
      // the comparison below counts.
      EXPECT_NE(withPython.find("only history"), std::string::npos);
      host.removeTool("python3");
      EXPECT_EQ(host.run(HostShell::dash, script).output, withPython) << exchangeProbe << gnuFind;
      // Puts python3 back for the next round. Without this, the later rounds would compare the sh
      // loop with itself.
      std::filesystem::create_symlink(test::findHostTool("python3"), host.toolDir() / "python3");
    }
  }
}

// A large project is read in runs side by side, each run many folders of
// every kind in turn; what it prints is still the python3 reader's.
TEST(GrokDiscoveryScript, reads_a_large_project_in_runs_as_the_python3_reader_does) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
  const std::string sessions = ".grok/sessions/" + grokSessionDirectoryName(kProject) + "/";
  // Each of the five kinds gets 60 folders. Kinds alternate with i, so neighbouring folders differ
  // and a run of consecutive folders meets all of them.
  for (int i = 0; i < 300; ++i) {
    char id[64];
    // The number is padded to the twelve digits of the last group, so 7 gives 000000000007 and the
    // ids sort as text in the order of i.
    std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
    const std::string folder = sessions + id + "/";
    const std::string summary = R"({"info":{"id":")" + std::string(id) + R"(","cwd":")" + test::jsonEscaped(kProject) +
                                R"("},"generated_title":"Work )" + std::to_string(i) + "\"}";
    switch (i % 5) {
      case 0:
        test::writeGrokSessions(host, grokSessionDirectoryName(kProject), {{.id = id, .cwd = kProject}}, kMtime + i);
        break;
      case 1:
        test::writeGrokSessions(host, grokSessionDirectoryName(kProject), {{.id = id, .title = "Live", .live = true}},
                                kMtime + i);
        break;
      case 2:  // a summary whose transcript is only a chat history
        host.writeFile(folder + "summary.json", summary, kMtime + i);
        // The history is dated i seconds after its summary, so a reader that took the time of the
        // wrong file would differ in its output.
        host.writeFile(folder + "chat_history.jsonl", R"({"type":"user","content":"hi"})" "\n", kMtime + 2 * i);
        break;
      case 3:  // neither file
        host.writeFile(folder + "notes.txt", "x", kMtime);
        break;
      default:  // a summary without any transcript
        host.writeFile(folder + "summary.json", summary, kMtime + i);
    }
  }
  const std::string script = grokDiscoveryCommand(kProject);
  const std::string inRuns = host.run(HostShell::dash, script).output;
  const auto found = parseGrokDiscovery(inRuns, kProject, {}, kNow);
  ASSERT_TRUE(found);
  // Of 300 folders, the 60 with only notes.txt give no session: 300 - 60 = 240.
  EXPECT_EQ(found->refs.size(), 240u);
  // The output in inRuns was taken with GNU find still in place. From here on the same script
  // takes the other reader.
  host.useFindWithoutGnuExtensions();
  EXPECT_EQ(inRuns, host.run(HostShell::dash, script).output);
}

// Builds one update row of session kSummary, with its newline. The arguments are pasted in
// unescaped, so callers may pass only text that needs no JSON escaping.
std::string updateRow(const std::string& kind, const std::string& time, const std::string& text = "") {
  return R"({"jsonrpc":"2.0","method":"session/update","timestamp":")" + time + R"(","params":{"sessionId":")" +
         kSummary + R"(","update":{"sessionUpdate":")" + kind + R"(","content":{"type":"text","text":")" + text +
         "\"}}}}\n";
}

// Appends whole rows until at least the given number of bytes is reached, so the result may run
// over by less than one row and never ends in a cut one. The row must not be empty, or the loop
// would not end.
std::string repeated(const std::string& row, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + row.size());
  while (text.size() < bytes) text += row;
  return text;
}

// An update log or chat history is read whole where the sh loop's exchange
// grep reads it whole; past the grep's whole-file limit only the loop's last
// window is read. Either way the output is the loop's, and a prompt outside
// that window is not the session's last.
TEST(GrokDiscoveryScript, reads_big_session_files_as_the_sh_loop_does) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  const std::string filler = updateRow("agent_message_chunk", "2026-03-01T10:30:00Z", std::string(180, 'w'));
  struct Case {
    const char* name;
    std::string updates;
    std::string history;
    SessionActivityState state;
    std::optional<std::string> title;
  };
  const std::string prompt = R"({"type":"user","prompt_index":0,"content":"Far prompt"})" "\n";
  // The 34000000-byte log opens with a prompt at 13:00, later than the completion at 11:01; a
  // reader that counted it would see a prompt still unanswered. For the 64 KiB cases, an assistant
  // row is 39 bytes with its newline: 60000 gives 1539 rows or 60021 bytes, and the 56-byte prompt
  // row ends at 60077, below 65536. With 70000 the prompt starts at 70005, beyond it, and no title
  // is expected.
  const Case cases[] = {
      {"an update log past its tail",
       updateRow("user_message_chunk", "2026-03-01T11:00:00Z") + repeated(filler, 150000) +
           updateRow("turn_completed", "2026-03-01T11:01:00Z"),
       "", SessionActivityState::completed, std::nullopt},
      {"an update log past the whole-file limit",
       updateRow("user_message_chunk", "2026-03-01T13:00:00Z") + repeated(filler, 34000000) +
           updateRow("user_message_chunk", "2026-03-01T11:00:00Z") +
           updateRow("turn_completed", "2026-03-01T11:01:00Z"),
       "", SessionActivityState::completed, std::nullopt},
      {"a first prompt row within the first 64 KiB of a chat history", "",
       repeated(R"({"type":"assistant","content":"On it"})" "\n", 60000) + prompt, SessionActivityState::working,
       "Far prompt"},
      {"a first prompt row past the first 64 KiB of a chat history", "",
       repeated(R"({"type":"assistant","content":"On it"})" "\n", 70000) + prompt, SessionActivityState::working,
       std::nullopt},
      {"a chat history past the whole-file limit", "",
       prompt + repeated(R"({"type":"assistant","content":"On it"})" "\n", 34000000) + prompt,
       SessionActivityState::working, "Far prompt"},
      // Cut, the row is no longer JSON.
      {"a first prompt row past 4096 bytes", "",
       R"({"type":"user","prompt_index":0,"content":"Long )" + std::string(6000, 'p') + "\"}\n",
       SessionActivityState::working, std::nullopt},
  };
  for (const Case& fileCase : cases) {
    SCOPED_TRACE(fileCase.name);
    test::TempDir root;
    FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
    const std::string session = ".grok/sessions/" + grokSessionDirectoryName(kProject) + "/" + kSummary + "/";
    // A case fills either updates or history. With no updates the session folder holds a chat
    // history alone, without a summary.json, and still has to be listed.
    if (!fileCase.updates.empty()) {
      // The summary carries no title and the prompts in the update logs are empty, which is why
      // these cases expect none.
      host.writeFile(session + "summary.json",
                     R"({"info":{"id":")" + kSummary + R"(","cwd":")" + test::jsonEscaped(kProject) + "\"}}", kMtime);
      host.writeFile(session + "updates.jsonl", fileCase.updates, kMtime);
    } else {
      host.writeFile(session + "chat_history.jsonl", fileCase.history, kMtime);
    }
    const std::string script = grokDiscoveryCommand(kProject);
    const std::string read = host.run(HostShell::dash, script).output;
    // Every case has its own host, so python3 need not be put back.
    host.removeTool("python3");
    EXPECT_EQ(read, host.run(HostShell::dash, script).output);
    const auto found = parseGrokDiscovery(read, kProject, {}, kNow);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->refs.size(), 1u);
    EXPECT_EQ(found->refs[0].activityState, fileCase.state);
    EXPECT_EQ(found->refs[0].title, fileCase.title);
  }
}

// Whichever reader a host gets, it starts the same few processes for fifty
// session directories as for two: none per session or per file.
TEST(GrokDiscoveryScript, starts_no_process_per_session) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  struct Case {
    const char* name;
    HostShell shell;
    bool gnuFind;
    bool exchangeProbe;
  };
  const Case cases[] = {
      {"awk readers under dash", HostShell::dash, true, true},
      {"awk readers under bash", HostShell::bashPosix, true, true},
      {"python3 reader", HostShell::dash, false, true},
      {"python3 tail reader", HostShell::dash, true, false},
  };
  // The ids depend only on i, so writing fifty sessions replaces the first two and adds the rest.
  // Two are enough to hold both kinds: 0 has a summary and 1 is live.
  const auto sessionsUpTo = [](int count) {
    std::vector<test::GrokSession> sessions;
    for (int i = 0; i < count; ++i) {
      char id[64];
      std::snprintf(id, sizeof id, "0a1b2c3d-0000-4000-8000-%012d", i);
      sessions.push_back({.id = id, .cwd = kProject, .title = "Work " + std::to_string(i), .live = i % 5 == 1});
    }
    return sessions;
  };
  for (const Case& hostCase : cases) {
    SCOPED_TRACE(hostCase.name);
    test::TempDir root;
    FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
    if (!hostCase.gnuFind) host.useFindWithoutGnuExtensions();
    const std::string script = grokDiscoveryCommand(kProject, hostCase.exchangeProbe);
    test::writeGrokSessions(host, grokSessionDirectoryName(kProject), sessionsUpTo(2), kMtime);
    const int few = test::countProcessStarts(host, hostCase.shell, script);
    // A negative count means that nothing could be measured, and the comparison below would have
    // no base.
    if (few < 0) GTEST_SKIP() << "strace is not installed";
    test::writeGrokSessions(host, grokSessionDirectoryName(kProject), sessionsUpTo(50), kMtime);
    EXPECT_LE(test::countProcessStarts(host, hostCase.shell, script), few);
    // A script that read nothing would also start few processes, so the sessions have to be there
    // as well.
    const auto found = parseGrokDiscovery(host.run(hostCase.shell, script).output, kProject, {}, kNow);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->refs.size(), 50u);
  }
}

class GrokScriptsOnHost : public ::testing::TestWithParam<HostShell> {
 protected:
  void SetUp() override { populate(host_); }
  std::string run(const std::string& script) { return host_.run(GetParam(), script).output; }

  // root_ has to stay above host_, which is built from its path and must be gone before the folder
  // is.
  test::TempDir root_;
  FakeAgentHost host_{root_.path()};
};

// The nested path is passed to the parse alone, not to the command, so it is the parse that drops
// kNested and leaves two of the three sessions.
TEST_P(GrokScriptsOnHost, finds_summary_and_live_sessions_of_the_project) {
  const auto found = parseGrokDiscovery(run(grokDiscoveryCommand(kProject)), kProject, {kProject + "/nested"}, kNow);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->refs.size(), 2u);
  const AgentSessionRef& summary = found->refs[0];
  EXPECT_EQ(summary.id, kSummary);
  EXPECT_EQ(summary.title, "Summary work");
  EXPECT_EQ(summary.model, "grok-4");
  EXPECT_EQ(summary.activityState, SessionActivityState::completed);
  EXPECT_EQ(summary.lastReplyAt, Instant::parseIso8601("2026-03-01T11:01:00Z")->toLocal());
  EXPECT_EQ(summary.filePath.substr(summary.filePath.rfind('/')), "/updates.jsonl");
  const auto summaryDir = host_.home() / ".grok/sessions" / grokSessionDirectoryName(kProject) / kSummary;
  // Entry i of files belongs to entry i of refs. The size is the sum of both files, so growth in
  // either one changes it.
  EXPECT_EQ(found->files[0].size, static_cast<std::int64_t>(std::filesystem::file_size(summaryDir / "summary.json") +
                                                            std::filesystem::file_size(summaryDir / "updates.jsonl")));
  // The host reports seconds and the listing holds milliseconds.
  EXPECT_EQ(found->files[0].mtimeMs, kMtime * 1000);
  const AgentSessionRef& live = found->refs[1];
  EXPECT_EQ(live.id, kLive);
  EXPECT_EQ(live.title, "Live work");
  EXPECT_EQ(live.replyPreview, "On it");
  EXPECT_EQ(found->activeSessionIds, std::set<std::string>{kSummary});
}

// The parse has to return a value with no sessions in it. An empty optional would mean that the
// answer itself could not be used.
TEST_P(GrokScriptsOnHost, a_missing_project_directory_is_an_empty_finished_answer) {
  const auto found = parseGrokDiscovery(run(grokDiscoveryCommand("/elsewhere")), "/elsewhere", {}, kNow);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->refs.empty());
}

// GoogleTest accepts only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Shells, GrokScriptsOnHost, ::testing::Values(HostShell::dash, HostShell::bashPosix),
                         [](const auto& info) { return info.param == HostShell::dash ? "dash" : "bashPosix"; });

class GrokScannerOverSshd : public test::LoopTest {};

TEST_F(GrokScannerOverSshd, reads_the_project_through_the_login_shell) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path());
  populate(host);
  // The SSH session gets the fake home as its own, so the script finds the populated folders
  // through the home of the login shell.
  test::SshdFixture sshd(test::SshdOptions{.sessionHome = host.home()});
  test::TempDir keys;
  std::shared_ptr<SshHandle> handle = run(test::connectToSshd(sshd, keys.path()));
  const auto found = run(discoverGrokSessions(*handle, GrokDiscoveryRequest{.projectPath = kProject}, kNow));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->refs.size(), 3u);  // no excluded paths given: the nested session too
  // Closes the connection while the server it leads to is still running.
  handle->close();
}

}  // namespace
}  // namespace vessa
