/*
 * Checks how Codex threads are found on a host by two routes: a query through sqlite3, and a scan
 * of the rollout files that works without it. Script tests run the generated commands in a fake
 * home whose tool folder decides what the shell can call, so taking a tool away forces the
 * fallback. threads() is the common data behind the populated homes, and the expected ids, order
 * and titles come from its rows. The last test runs listing, fetch and scan through sshd.
 */
#include "services/discovery/codex_session_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "domain/discovery_codex/codex_rollout_files.h"
#include "domain/discovery_codex/codex_session_discovery.h"
#include "support/codex_home_fixture.h"
#include "support/host_script_harness.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

constexpr long long kMtime = 1772366400;
// LIKE wildcards and a quote, matched literally.
const std::string kProject = "/w/a%_'b";
// kInside runs in the project itself, kSub in a plain sub-folder, kNested in a folder that tests
// may exclude as a project of its own, kLookalike in an unrelated folder.
const std::string kInside = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kSub = "0a1b2c3d-0000-4000-8000-00000000000b";
const std::string kNested = "0a1b2c3d-0000-4000-8000-00000000000c";
const std::string kLookalike = "0a1b2c3d-0000-4000-8000-00000000000d";

std::vector<std::string> toolsWithSqlite() { return test::defaultHostToolsWith({"sqlite3"}); }

// Rows are ordered newest first by their last field, 30, 20, 10 and 0 seconds after kMtime, which
// is the order the listing must return. The last row shows the wildcard trap: read as a pattern,
// a%_'b matches aXY'b, with % taking X and _ taking Y.
const std::vector<test::CodexThread>& threads() {
  static const std::vector<test::CodexThread> all = {
      {kInside, kProject, "cli", "Named thread", "first", (kMtime + 30) * 1000},
      {kSub, kProject + "/sub", "exec", "", "Sub title", (kMtime + 20) * 1000},
      {kNested, kProject + "/nested", "cli", "", "Nested", (kMtime + 10) * 1000},
      // Would match if the quote or LIKE wildcards of the project were not literal.
      {kLookalike, "/w/aXY'b/src", "cli", "", "Lookalike", kMtime * 1000},
  };
  return all;
}

void populate(FakeAgentHost& host, bool nameColumn) { test::writeCodexHome(host, threads(), nameColumn, kMtime); }

// Keeps the listing's order, because newest first is part of what is checked.
std::vector<std::string> idsOf(const std::vector<ListedFile>& files) {
  std::vector<std::string> ids;
  for (const auto& file : files) ids.push_back(file.id);
  return ids;
}

struct CodexHostCase {
  HostShell shell;
  // The expected titles are the same for both values, so a thread's name must be found in either
  // layout.
  bool nameColumn;
};

class CodexScriptsOnHost : public ::testing::TestWithParam<CodexHostCase> {
 protected:
  void SetUp() override { populate(host_, GetParam().nameColumn); }
  std::string run(const std::string& script) { return host_.run(GetParam().shell, script).output; }

  test::TempDir root_;
  FakeAgentHost host_{root_.path(), toolsWithSqlite()};
};

TEST_P(CodexScriptsOnHost, lists_the_projects_threads_newest_first_with_their_names) {
  const auto files = parseCodexListing(run(codexListingCommand(kProject, {kProject + "/nested"})));
  ASSERT_TRUE(files);
  ASSERT_EQ(idsOf(*files), (std::vector<std::string>{kInside, kSub}));
  EXPECT_EQ((*files)[0].title, "Named thread");
  EXPECT_EQ((*files)[0].mtimeMs, (kMtime + 30) * 1000);
  EXPECT_FALSE((*files)[0].spawnedByAgent);
  // This row has an empty name, so its title stands in; its source is exec where the first row has
  // cli, which makes it agent-spawned.
  EXPECT_EQ((*files)[1].title, "Sub title");
  EXPECT_TRUE((*files)[1].spawnedByAgent);
  const auto limited = parseCodexListing(run(codexListingCommand(kProject, {}, 1)));
  ASSERT_TRUE(limited);
  EXPECT_EQ(idsOf(*limited), std::vector<std::string>{kInside});
}

TEST_P(CodexScriptsOnHost, fetch_reads_the_rollout_tails_of_chosen_threads) {
  const std::string output = run(codexFetchSessionsCommand(kProject, {kInside, kNested}, {}, {}));
  ASSERT_NE(output.find(kCodexOkMarker), std::string::npos);
  const auto refs = parseCodexSqliteDiscovery(output);
  ASSERT_EQ(refs.size(), 2u);
  const auto inside = std::find_if(refs.begin(), refs.end(), [](const auto& ref) { return ref.id == kInside; });
  ASSERT_NE(inside, refs.end());
  EXPECT_EQ(inside->title, "Named thread");
  // The reply time and text are not in threads(); they have to come from the rollout file.
  EXPECT_EQ(inside->lastReplyAt, Instant::parseIso8601("2026-03-01T11:01:00Z")->toLocal());
  EXPECT_EQ(inside->replyPreview, "Done");
}

TEST_P(CodexScriptsOnHost, without_sqlite3_the_rollout_scan_finds_the_project) {
  host_.removeTool("sqlite3");
  // No value, as opposed to an empty list, lets a caller tell a query that did not run from a
  // project without threads.
  EXPECT_EQ(parseCodexListing(run(codexListingCommand(kProject, {}))), std::nullopt);
  EXPECT_NE(run(codexFetchSessionsCommand(kProject, {kInside}, {}, {})).find(kCodexNoSqliteMarker), std::string::npos);
  // The scan command is not told the project; the parser picks the matching sessions and applies
  // the exclusion afterwards.
  auto refs = parseCodexScanDiscovery(run(codexScanDiscoveryCommand({})), kProject, {kProject + "/nested"});
  std::vector<std::string> ids;
  for (const auto& ref : refs) ids.push_back(ref.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{kInside, kSub}));
}

TEST_P(CodexScriptsOnHost, finds_a_rollout_by_id_and_reads_its_settings) {
  const std::string path = run(findCodexRolloutCommand(kSub));
  ASSERT_NE(path.find(kSub), std::string::npos);
  // The command prints the path with a line feed, which has to go before the path is used as an
  // argument.
  const std::string trimmed = path.substr(0, path.find('\n'));
  // The working folder is expected from the rollout, model and search from this file, so one meta
  // command must merge both sources.
  host_.writeFile(".codex/config.toml", "model = \"from-config\"\nsearch = true\n", kMtime);
  const CodexSessionMeta meta = parseCodexSessionMeta(run(codexSessionMetaCommand(trimmed)));
  EXPECT_EQ(meta.cwd, kProject + "/sub");
  EXPECT_EQ(meta.model, "from-config");
  EXPECT_EQ(meta.searchEnabled, true);
  EXPECT_EQ(run(findCodexRolloutCommand("0a1b2c3d-ffff-4000-8000-00000000000a")), "");
}

INSTANTIATE_TEST_SUITE_P(Hosts, CodexScriptsOnHost,
                         ::testing::Values(CodexHostCase{HostShell::dash, true}, CodexHostCase{HostShell::dash, false},
                                           CodexHostCase{HostShell::bashPosix, true}),
                         [](const auto& info) {
                           return std::string(info.param.shell == HostShell::dash ? "dash" : "bashPosix") +
                                  (info.param.nameColumn ? "_names" : "_legacyNames");
                         });

// The rollout scan reads every file in one python3 run where it can; its
// output is the plain sh form's, byte for byte.
TEST(CodexRolloutScan, reads_the_same_with_python3_as_with_head_tail_and_grep) {
  if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3"}));
  populate(host, true);
  // Gets forty replies, numbered 0 to 39, so that finding the last one proves the end of the file
  // was read.
  std::string manyExchanges = test::codexRollout({kNested, kProject});
  for (int i = 0; i < 40; ++i) {
    manyExchanges += R"({"timestamp":"2026-03-01T12:00:00Z","type":"event_msg","payload":{"type":"agent_message","message":"reply )" +
                     std::to_string(i) + "\"}}\n";
  }
  host.writeFile(".codex/sessions/2026/03/02/rollout-2026-03-02T10-00-00-" + kNested + ".jsonl", manyExchanges,
                 kMtime);
  // No line feed at all, and a last line without one.
  host.writeFile(".codex/sessions/2026/03/02/rollout-2026-03-02T11-00-00-" + kLookalike + ".jsonl",
                 std::string(70000, 'x'), kMtime);
  // The appended record lacks its closing brace as well as its line feed, like a line still being
  // written.
  host.writeFile(".codex/sessions/2026/03/02/rollout-2026-03-02T12-00-00-" + kSub + ".jsonl",
                 test::codexRollout({kSub, kProject}) + R"({"type":"event_msg","payload":{"type":"user_message"})",
                 kMtime);
  for (const bool exchangeProbe : {true, false}) {
    const std::string script = codexScanDiscoveryCommand({}, exchangeProbe);
    const std::string withPython = host.run(HostShell::dash, script).output;
    EXPECT_NE(withPython.find("reply 39"), std::string::npos);
    // The first run had python3; without it the same script must fall back to the shell tools and
    // print identical bytes.
    host.removeTool("python3");
    EXPECT_EQ(host.run(HostShell::dash, script).output, withPython) << exchangeProbe;
    // Put back for the second round, which would otherwise compare the shell form with itself.
    std::filesystem::create_symlink(test::findHostTool("python3"), host.toolDir() / "python3");
  }
}

class CodexRolloutScanOnHost : public ::testing::TestWithParam<test::HostToolCase> {};

// More rollouts than the scan reads, from two homes, the start times of the
// two alternating: the newest come first across both, the oldest is never read.
TEST_P(CodexRolloutScanOnHost, reads_the_newest_rollouts_of_every_home_in_start_order) {
  if (GetParam().withTool && test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path(),
                     GetParam().withTool ? test::defaultHostToolsWith({"python3"}) : test::defaultHostTools());
  std::vector<std::string> newestFirst;
  // Creates kCodexScanMaxFiles + 1 files, from the newest down to i = 0, the one beyond the limit.
  // For i = 61 the name says 10-01-01 and the file goes to the second home. All files share
  // kMtime, so the expected order can come from the names but not from the file times.
  for (int i = static_cast<int>(kCodexScanMaxFiles); i >= 0; --i) {
    char name[96];
    std::snprintf(name, sizeof name, "rollout-2026-03-01T10-%02d-%02d-0a1b2c3d-0000-4000-8000-%012d.jsonl", i / 60,
                  i % 60, i);
    const std::string home = i % 2 == 0 ? ".codex" : "second";
    newestFirst.push_back(host.writeFile(home + "/sessions/2026/03/01/" + name, "{}\n", kMtime).string());
  }
  newestFirst.pop_back();
  const std::string output =
      host.run(GetParam().shell, "CODEX_HOME=\"$HOME/second\"; export CODEX_HOME; " + codexScanDiscoveryCommand({}))
          .output;
  std::vector<std::string> read;
  for (std::size_t at = output.find("###FILE:"); at != std::string::npos; at = output.find("###FILE:", at)) {
    // Skips the eight characters of the marker, which also makes the next search start past this
    // match.
    at += 8;
    read.push_back(output.substr(at, output.find('\n', at) - at));
  }
  EXPECT_EQ(read, newestFirst);
}

INSTANTIATE_TEST_SUITE_P(Hosts, CodexRolloutScanOnHost,
                         ::testing::Values(test::HostToolCase{HostShell::dash, true},
                                           test::HostToolCase{HostShell::bashPosix, false}),
                         [](const auto& info) { return test::hostToolCaseName(info.param, "python3"); });

class CodexScannerOverSshd : public test::LoopTest {};

TEST_F(CodexScannerOverSshd, lists_and_fetches_through_the_login_shell) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path(), toolsWithSqlite());
  populate(host, false);
  test::SshdFixture sshd(test::SshdOptions{.sessionHome = host.home()});
  test::TempDir keys;
  std::shared_ptr<SshHandle> handle = run(test::connectToSshd(sshd, keys.path()));

  const CodexDiscoveryRequest request{.projectPath = kProject, .excludedPaths = {kProject + "/nested"}};
  const auto files = run(listCodexSessions(*handle, request));
  ASSERT_TRUE(files);
  ASSERT_EQ(idsOf(*files), (std::vector<std::string>{kInside, kSub}));
  // The ids go in as listed, and the title check on refs[0] needs kInside to come back first.
  const CodexFetchResult fetched = run(fetchCodexSessions(*handle, request, idsOf(*files)));
  ASSERT_EQ(fetched.refs.size(), 2u);
  EXPECT_FALSE(fetched.noSqlite);
  EXPECT_EQ(fetched.refs[0].title, "Named thread");
  EXPECT_EQ(run(scanCodexSessions(*handle, request)).size(), 2u);
  handle->close();
}

}  // namespace
}  // namespace vessa
