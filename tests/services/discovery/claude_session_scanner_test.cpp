/*
 * Runs the generated shell scripts that list and fetch Claude transcripts against a fake agent
 * home on disk, and parses what they print. populate() lays out the same home for the script tests
 * and the sshd test, so the project path and session ids are shared expectations. A command
 * builder makes a script, a shell runs it, a parser turns the text into files, and each listed
 * path and size becomes a fetch target. The last test sends the same steps through a real sshd on
 * the coroutine loop.
 */
#include "services/discovery/claude_session_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/io/sh_command.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "domain/discovery/transcript_commands.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/host_script_harness.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

// 2026-03-01T12:00:00Z in seconds, an hour after the first record in titledSession(). Listed files
// report milliseconds, hence the factor of 1000 in the checks.
constexpr long long kMtime = 1772366400;
const Instant kNow = Instant::fromSecondsSinceEpoch(kMtime + 3600);
// Holds a space, both kinds of quote, a percent sign, a backslash followed by n and a non-ASCII
// letter, so a quoting slip or a printf-style expansion in a script would change the path and lose
// the sessions.
const std::string kProject = "/work/my app's \"100%\" \\n ü";
const std::string kSessionA = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kSessionB = "0a1b2c3d-0000-4000-8000-00000000000b";

std::string recorded() {
  return transcript_fixtures::readFile(std::filesystem::path(VESSA_TRANSCRIPT_FIXTURES_DIR) /
                                       "claude-code/marot__spotter__short.jsonl");
}

// One prompt and its finished reply. The title, preview, model and reply time that the fetch test
// expects for kSessionB are taken from these two lines, so change both together.
std::string titledSession() {
  return R"({"type":"user","entrypoint":"sdk-ts","timestamp":"2026-03-01T11:00:00Z","message":{"role":"user","content":"Hello there"}})"
         "\n"
         R"({"type":"assistant","timestamp":"2026-03-01T11:01:00Z","message":{"id":"m","role":"assistant","model":"claude-x","stop_reason":"end_turn","content":[{"type":"text","text":"Hi!"}]}})"
         "\n";
}

// The host's projects: one beside the project whose name starts the same,
// and one nested in it.
const std::vector<std::string> kHostProjects = {kProject, kProject + "-old", kProject + "/nested"};

// A fake agent home: the project's own directory, those of the other
// projects and a second config root.
void populate(FakeAgentHost& host) {
  const std::string dir = ".claude/projects/" + claudeProjectDirName(kProject) + "/";
  host.writeFile(dir + kSessionA + ".jsonl", recorded(), kMtime);
  host.writeFile(dir + kSessionB + ".jsonl", titledSession(), kMtime + 10);
  // Lies in a folder below the session's own, so a listing that descended into it would report
  // agent-x as a further session.
  host.writeFile(dir + kSessionB + "/subagents/agent-x.jsonl", titledSession(), kMtime);
  host.writeFile(".claude/projects/" + claudeProjectDirName(kProject + "-old") + "/0a1b2c3d-0000-0000-0000-00000000000c.jsonl",
                 titledSession(), kMtime);
  host.writeFile(".claude/projects/" + claudeProjectDirName(kProject + "/nested") + "/0a1b2c3d-0000-0000-0000-00000000000d.jsonl",
                 titledSession(), kMtime);
}

// Sorted, since the listing tests check which files are found and not their order.
std::vector<std::string> idsOf(const std::vector<ListedFile>& files) {
  std::vector<std::string> ids;
  for (const auto& file : files) ids.push_back(file.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

class ClaudeScriptsOnHost : public ::testing::TestWithParam<HostShell> {
 protected:
  void SetUp() override { populate(host_); }
  std::string run(const std::string& script) { return host_.run(GetParam(), script).output; }

  // Must stay above host_, whose initializer reads root_.path(); members are built in declaration
  // order.
  test::TempDir root_;
  FakeAgentHost host_{root_.path()};
};

TEST_P(ClaudeScriptsOnHost, lists_only_the_projects_own_transcripts) {
  // A session started in a sub-folder of the project.
  const std::string inSubFolder = "0a1b2c3d-0000-0000-0000-00000000000e";
  // kProject/src is not among kHostProjects, so its session counts as the project's, while /nested
  // is listed there and stays out.
  host_.writeFile(".claude/projects/" + claudeProjectDirName(kProject + "/src") + "/" + inSubFolder + ".jsonl",
                  titledSession(), kMtime);
  const auto files = parseClaudeListing(run(claudeListingCommand(kProject, kHostProjects, {})));
  ASSERT_TRUE(files);
  // The sub-folder id comes first after sorting: its third group is 0000 where the other two have
  // 4000.
  EXPECT_EQ(idsOf(*files), (std::vector<std::string>{inSubFolder, kSessionA, kSessionB}));
  for (const auto& file : *files) {
    EXPECT_EQ(file.path.rfind((host_.home() / ".claude/projects").string(), 0), 0u) << file.path;
    EXPECT_EQ(file.size, static_cast<std::int64_t>(std::filesystem::file_size(file.path)));
  }
  // The cut-off falls between the two populated sessions: kSessionA at kMtime is dropped,
  // kSessionB at kMtime + 10 stays.
  const auto since = parseClaudeListing(run(claudeListingCommand(kProject, kHostProjects, {}, kMtime + 5)));
  ASSERT_TRUE(since);
  EXPECT_EQ(idsOf(*since), std::vector<std::string>{kSessionB});
  EXPECT_EQ((*since)[0].mtimeMs, (kMtime + 10) * 1000);
}

TEST_P(ClaudeScriptsOnHost, searches_every_profile_root) {
  const auto profileRoot = root_.path() / "profile claude";
  // writeFile resolves against the home, a direct child of root_, so the leading .. places the
  // profile beside the home and not in it. The space in its name also has to survive quoting.
  host_.writeFile(std::filesystem::path("..") / "profile claude" / "projects" / claudeProjectDirName(kProject) /
                      "0a1b2c3d-0000-0000-0000-0000000000ee.jsonl",
                  titledSession(), kMtime);
  const auto files = parseClaudeListing(run(
      claudeListingCommand(kProject, kHostProjects, {{.kind = AgentCliKind::claude, .configHome = profileRoot.string()}})));
  ASSERT_TRUE(files);
  EXPECT_EQ(files->size(), 3u);
}

TEST_P(ClaudeScriptsOnHost, listing_without_a_claude_home_is_empty_but_finished) {
  std::filesystem::remove_all(host_.home() / ".claude");
  const auto files = parseClaudeListing(run(claudeListingCommand(kProject, kHostProjects, {})));
  // A missing folder must still give a value holding an empty list; having no value is the
  // separate outcome that these tests treat as a failed listing.
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
}

TEST_P(ClaudeScriptsOnHost, fetch_gives_refs_with_titles_and_activity) {
  const auto files = parseClaudeListing(run(claudeListingCommand(kProject, kHostProjects, {})));
  ASSERT_TRUE(files);
  std::vector<ClaudeFetchTarget> targets;
  for (const auto& file : *files) targets.push_back({.path = file.path, .size = file.size});
  const std::string output = run(claudeFetchSessionsCommand(targets));
  ASSERT_NE(output.find("###FETCH_OK"), std::string::npos);
  auto refs = parseClaudeDiscovery(output, kNow);
  ASSERT_EQ(refs.size(), 2u);
  // Puts kSessionA at index 0 and kSessionB at 1, whatever order the fetch returned.
  std::sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  EXPECT_TRUE(refs[0].title.has_value());
  EXPECT_TRUE(refs[0].updatedAt.has_value());
  EXPECT_EQ(refs[1].title, "Hello there");
  EXPECT_EQ(refs[1].activityState, SessionActivityState::completed);
  EXPECT_EQ(refs[1].replyPreview, "Hi!");
  EXPECT_EQ(refs[1].model, "claude-x");
  EXPECT_TRUE(refs[1].spawnedByAgent);
  EXPECT_EQ(refs[1].lastReplyAt, Instant::parseIso8601("2026-03-01T11:01:00Z")->toLocal());
}

TEST_P(ClaudeScriptsOnHost, listing_starts_no_process_per_file) {
  const std::string dir = ".claude/projects/" + claudeProjectDirName(kProject) + "/";
  const std::string script = claudeListingCommand(kProject, kHostProjects, {});
  // Baseline with the two populated sessions; a negative count means the starts could not be
  // traced.
  const int before = test::countProcessStarts(host_, GetParam(), script);
  if (before < 0) GTEST_SKIP() << "strace is not installed";
  for (int i = 0; i < 40; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "0a1b2c3d-0000-0000-0000-%012d", i);
    host_.writeFile(dir + id + ".jsonl", "{}\n", kMtime);
  }
  // Forty more files must add no process at all, so the equality is exact: one extra command per
  // file would raise the count by 40.
  EXPECT_EQ(test::countProcessStarts(host_, GetParam(), script), before);
}

INSTANTIATE_TEST_SUITE_P(Shells, ClaudeScriptsOnHost, ::testing::Values(HostShell::dash, HostShell::bashPosix),
                         [](const auto& info) { return info.param == HostShell::dash ? "dash" : "bashPosix"; });

class ClaudeScannerOverSshd : public test::LoopTest {};

TEST_F(ClaudeScannerOverSshd, finds_the_projects_sessions_with_titles_and_activity) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path());
  populate(host);
  test::SshdFixture sshd(test::SshdOptions{.sessionHome = host.home()});
  test::TempDir keys;
  SshSessionConnector connector(HostKeyFiles{keys / "user_known_hosts", keys / "known_hosts"});
  std::shared_ptr<SshHandle> handle = run(connector.connect(sshd.hostConfig(), sshd.privateKey()));

  const auto files =
      run(listClaudeSessions(*handle, ClaudeListingRequest{.projectPath = kProject, .knownProjectPaths = kHostProjects}));
  ASSERT_TRUE(files);
  // ASSERT and not EXPECT, because files->front() below needs a non-empty list.
  ASSERT_EQ(idsOf(*files), (std::vector<std::string>{kSessionA, kSessionB}));
  std::vector<ClaudeFetchTarget> targets;
  for (const auto& file : *files) targets.push_back({.path = file.path, .size = file.size});
  const auto refs = run(fetchClaudeSessions(*handle, targets, kNow));
  ASSERT_EQ(refs.size(), 2u);
  for (const auto& ref : refs) {
    EXPECT_TRUE(ref.title.has_value()) << ref.id;
    EXPECT_TRUE(ref.activityAt.has_value()) << ref.id;
  }
  // The transcript commands reach sh intact through the login shell too.
  const std::string version = run(handle->run(shCommand(sessionVersionCommand(files->front().path, 0))));
  const auto parsed = parseSessionVersion(version);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size, files->front().size);
  EXPECT_EQ(parsed->fingerprint.size(), 128u);
  handle->close();
}

}  // namespace
}  // namespace vessa
