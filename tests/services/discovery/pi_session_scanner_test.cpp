#include "services/discovery/pi_session_scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "domain/discovery/pi_session_discovery.h"
#include "support/host_script_harness.h"
#include "support/loop_test.h"
#include "support/pi_home_fixture.h"
#include "support/sshd_fixture.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

constexpr long long kMtime = 1772366400;
const std::string kProject = "/work/pi app's";
const std::string kPi = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kOmp = "0a1b2c3d-0000-4000-8000-00000000000b";
const std::string kNested = "0a1b2c3d-0000-4000-8000-00000000000c";

void populate(FakeAgentHost& host) {
  test::writePiSession(host, {".pi/agent/sessions/--work--/" + kPi + ".jsonl", kPi, kProject + "/src"}, kMtime);
  test::writePiSession(host, {".omp/agent/sessions/x/" + kOmp + ".jsonl", kOmp, kProject, "OMP work"}, kMtime + 10);
  test::writePiSession(host, {".pi/agent/sessions/n/" + kNested + ".jsonl", kNested, kProject + "/nested"}, kMtime);
}

std::vector<std::string> keysOf(const std::vector<ListedFile>& files) {
  std::vector<std::string> keys;
  for (const auto& file : files) keys.push_back(file.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

class PiScriptsOnHost : public ::testing::TestWithParam<test::HostToolCase> {
 protected:
  void SetUp() override {
    if (GetParam().withTool && test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    populate(host_);
  }
  std::string run(const std::string& script) { return host_.run(GetParam().shell, script).output; }
  static std::vector<std::string> tools() {
    return GetParam().withTool ? test::defaultHostToolsWith({"python3"}) : test::defaultHostTools();
  }

  test::TempDir root_;
  FakeAgentHost host_{root_.path(), tools()};
};

TEST_P(PiScriptsOnHost, lists_the_projects_sessions_of_both_flavours) {
  const std::vector<std::string> excluded{kProject + "/nested"};
  const auto files = parsePiListing(run(piListingCommand(excluded, {}, kProject)), kProject, excluded);
  ASSERT_TRUE(files);
  EXPECT_EQ(keysOf(*files), (std::vector<std::string>{"pi:omp:" + kOmp, "pi:pi:" + kPi}));
  for (const auto& file : *files) {
    EXPECT_EQ(file.size, static_cast<std::int64_t>(std::filesystem::file_size(file.path))) << file.path;
    if (file.piFlavor == PiFlavor::omp) {
      EXPECT_EQ(file.title, "OMP work");
      EXPECT_EQ(file.mtimeMs, (kMtime + 10) * 1000);
    }
  }
  const auto since = parsePiListing(run(piListingCommand(excluded, {}, kProject, kMtime + 5)), kProject, excluded);
  ASSERT_TRUE(since);
  EXPECT_EQ(keysOf(*since), std::vector<std::string>{"pi:omp:" + kOmp});
}

TEST_P(PiScriptsOnHost, fetch_gives_titles_flavours_and_config_roots) {
  const auto files = parsePiListing(run(piListingCommand({}, {}, kProject)), kProject, {});
  ASSERT_TRUE(files);
  auto refs = parsePiFetchedSessions(run(piFetchSessionsCommand(*files)));
  ASSERT_EQ(refs.size(), 3u);
  const auto omp = std::find_if(refs.begin(), refs.end(), [](const auto& ref) { return ref.id == kOmp; });
  ASSERT_NE(omp, refs.end());
  EXPECT_EQ(omp->piFlavor, PiFlavor::omp);
  EXPECT_EQ(omp->piConfigRoot, (host_.home() / ".omp/agent").string());
  EXPECT_EQ(omp->title, "OMP work");
  EXPECT_EQ(omp->lastReplyAt, Instant::parseIso8601("2026-03-01T11:01:00Z")->toLocal());
}

TEST_P(PiScriptsOnHost, an_unreadable_folder_costs_only_its_own_sessions) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const auto locked = host_.home() / ".pi/agent/sessions/n";
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const auto files = parsePiListing(run(piListingCommand({}, {}, kProject)), kProject, {});
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  ASSERT_TRUE(files);
  EXPECT_EQ(keysOf(*files), (std::vector<std::string>{"pi:omp:" + kOmp, "pi:pi:" + kPi}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, PiScriptsOnHost,
                         ::testing::Values(test::HostToolCase{HostShell::dash, true}, test::HostToolCase{HostShell::dash, false},
                                           test::HostToolCase{HostShell::bashPosix, false}),
                         [](const auto& info) { return test::hostToolCaseName(info.param, "python3"); });

class PiScannerOverSshd : public test::LoopTest {};

TEST_F(PiScannerOverSshd, lists_and_fetches_through_the_login_shell) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::TempDir root;
  FakeAgentHost host(root.path());
  populate(host);
  test::SshdFixture sshd(test::SshdOptions{.sessionHome = host.home()});
  test::TempDir keys;
  std::shared_ptr<SshHandle> handle = run(test::connectToSshd(sshd, keys.path()));
  const auto files = run(listPiSessions(*handle, PiListingRequest{.projectPath = kProject,
                                                                   .excludedPaths = {kProject + "/nested"}}));
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(run(fetchPiSessions(*handle, *files)).size(), 2u);
  handle->close();
}

}  // namespace
}  // namespace vessa
