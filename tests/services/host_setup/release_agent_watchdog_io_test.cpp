#include "services/host_setup/release_agent_watchdog_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class ReleaseAgentWatchdogTest : public test::LoopTest {
 protected:
  // A checkout at `root` whose session script runs `body` and records that it ran.
  fs::path checkout(const std::string& root, const std::string& body) {
    const auto path = directory_.path() / root;
    fs::create_directories(path / "scripts");
    std::ofstream(path / "scripts/release_agent_session.sh")
        << "printf '%s %s\\n' \"$PWD\" \"$1\" >> '" << ranFile().string() << "'\n" << body << "\n";
    return path;
  }
  fs::path ranFile() const { return directory_.path() / "ran"; }
  std::string ran() const {
    std::ifstream in(ranFile());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ReleaseAgentWatchdog watchdog() {
    return ReleaseAgentWatchdog([this](const std::string& name) -> std::optional<std::string> {
      auto found = environment_.find(name);
      if (found == environment_.end()) return std::nullopt;
      return found->second;
    });
  }
  std::vector<std::string> watchdogLines() const { return log_.linesContaining("ReleaseAgent watchdog"); }

  test::TempDir directory_;
  std::map<std::string, std::string> environment_;
  test::LogCapture log_;
};

TEST_F(ReleaseAgentWatchdogTest, FindsTheFirstCandidateHoldingTheScript) {
  checkout("home/Dev/VessaLink", "");
  fs::create_directories(directory_.path() / "empty");
  struct Case {
    std::map<std::string, std::string> environment;
    std::optional<std::string> repository;
  };
  const std::string home = (directory_.path() / "home").string();
  const std::string empty = (directory_.path() / "empty").string();
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"HOME", ""}, {"VESSALINK_RELEASE_REPO", ""}}, std::nullopt},
      {{{"VESSALINK_RELEASE_REPO", empty}}, std::nullopt},
      {{{"VESSALINK_RELEASE_REPO", empty}, {"HOME", home}}, home + "/Dev/VessaLink"},
      {{{"VESSALINK_RELEASE_REPO", home + "/Dev/VessaLink"}, {"HOME", empty}}, home + "/Dev/VessaLink"},
  };
  for (const auto& c : cases) {
    environment_ = c.environment;
    EXPECT_EQ(watchdog().findRepository(), c.repository) << testing::PrintToString(c.environment);
  }
}

TEST_F(ReleaseAgentWatchdogTest, RunsTheScriptAfterTheDelayAndLogsItsExit) {
  const auto repo = checkout("repo", "exit 3");
  environment_["VESSALINK_RELEASE_REPO"] = repo.string();
  auto check = watchdog();
  auto done = check.ensureAlive().start();
  advance(seconds(19));
  EXPECT_EQ(ran(), "");
  advance(seconds(1));
  await(done);
  EXPECT_EQ(ran(), repo.string() + " ensure\n");
  EXPECT_EQ(watchdogLines(), std::vector<std::string>{"ReleaseAgent watchdog: exit 3"});
}

TEST_F(ReleaseAgentWatchdogTest, LogsTheScriptsTrimmedOutput) {
  environment_["VESSALINK_RELEASE_REPO"] = checkout("repo", "printf '  session alive \\n\\n'").string();
  auto check = watchdog();
  await(check.ensureAlive().start());
  EXPECT_EQ(watchdogLines(), std::vector<std::string>{"ReleaseAgent watchdog: exit 0 - session alive"});
}

TEST_F(ReleaseAgentWatchdogTest, RunsOncePerProcessEvenWhenTheFirstFoundNothing) {
  auto check = watchdog();
  await(check.ensureAlive().start());
  environment_["VESSALINK_RELEASE_REPO"] = checkout("repo", "").string();
  await(check.ensureAlive().start());
  EXPECT_EQ(ran(), "");
  EXPECT_TRUE(watchdogLines().empty());
}

TEST_F(ReleaseAgentWatchdogTest, StopsWaitingAfterTheLimitAndLeavesTheScriptRunning) {
  const auto alive = directory_.path() / "still-alive";
  environment_["VESSALINK_RELEASE_REPO"] = checkout("repo", "sleep 1; touch '" + alive.string() + "'").string();
  auto check = watchdog();
  auto done = check.ensureAlive().start();
  advance(seconds(20));
  runUntil([&] { return !ran().empty(); });
  advance(seconds(90));
  await(done);
  EXPECT_EQ(watchdogLines(), std::vector<std::string>{"ReleaseAgent watchdog: timed out, leaving the session alone"});
  for (int i = 0; i < 100 && !fs::exists(alive); ++i) usleep(50000);
  EXPECT_TRUE(fs::exists(alive)) << "the script was killed";
}

TEST_F(ReleaseAgentWatchdogTest, ACheckoutGoneBeforeTheRunIsSkipped) {
  const auto repo = checkout("repo", "");
  environment_["VESSALINK_RELEASE_REPO"] = repo.string();
  auto check = watchdog();
  auto done = check.ensureAlive().start();
  runUntilIdle();
  fs::remove_all(repo);
  advance(seconds(20));
  await(done);
  const auto lines = watchdogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ReleaseAgent watchdog: skipped (", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace vessa
