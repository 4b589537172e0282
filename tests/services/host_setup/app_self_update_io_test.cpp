/*
 * Drives the process-wide update facade and checks the events that come out of its stream. The
 * fixture configures the facade, then subscribes, so whatever a test triggers lands in one vector
 * that the assertions read once the loop is idle. Two tests cover runs that end in an error, one
 * cancels a download held open by a loopback server, and the last sends calls from the platform
 * side of a method channel. The configured exit hook fails the test, so a run that got as far as
 * installing would show.
 */
#include "services/host_setup/app_self_update_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "domain/host_setup/linux_update_plan.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "support/loop_test.h"
#include "support/loopback_https_server.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The facade is one per process: each test configures it afresh and
// listens to its stream for as long as the test runs.
class AppSelfUpdateTest : public test::LoopTest {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "tmp");
    const auto aptGet = dir_ / "bin" / "apt-get";
    // An apt-get that succeeds and does nothing. PATH is set to this folder alone, so the result
    // does not depend on the host's own programs.
    std::ofstream(aptGet) << "#!/bin/sh\nexit 0\n";
    ::chmod(aptGet.c_str(), 0755);
    configure("https://127.0.0.1:1");
    // Subscribed once per test. The cancel test configures the facade a second time and still
    // reads its events through this same subscription.
    subscription_ = AppSelfUpdate::events().listen([this](const AppSelfUpdateProgress& event) {
      events_.push_back(event);
    });
  }

  void configure(const std::string& origin, const std::string& caFile = {}) {
    LinuxSelfUpdateOptions options;
    options.environment = ProcessEnvironment{{"PATH", (dir_ / "bin").string()}, {"INVOCATION_ID", "unit-test"}};
    options.releaseOrigin = origin;
    options.releasePublicKey = test::ReleaseSigningKey::testKey().publicKeyBase64();
    options.caFile = caFile;
    options.temporaryRoot = dir_ / "tmp";
    options.exitProcess = [] { ADD_FAILURE() << "no run here may install"; };
    AppSelfUpdate::configure(std::move(options));
  }

  // Keeps repeated stages, so comparing the whole list also proves that each stage was reported
  // once.
  std::vector<AppSelfUpdateStage> stages() const {
    std::vector<AppSelfUpdateStage> stages;
    for (const auto& event : events_) stages.push_back(event.stage);
    return stages;
  }

  test::TempDir dir_;
  std::vector<AppSelfUpdateProgress> events_;
  // Declared after events_, so it is destroyed before the vector its listener writes to.
  StreamSubscription subscription_;
};

TEST_F(AppSelfUpdateTest, an_empty_address_gives_one_bare_error_and_no_run) {
  run(AppSelfUpdate::checkAndInstall(""));
  runUntilIdle();
  EXPECT_EQ(events_, (std::vector<AppSelfUpdateProgress>{{AppSelfUpdateStage::error, 0, 0, 0.0, std::nullopt}}));
}

TEST_F(AppSelfUpdateTest, runs_report_on_the_stream_and_end_dismissed) {
  struct Case {
    const char* what;
    std::string releaseUrl;
    std::optional<int> noticeBuild;
    std::string expected;
  };
  // The second address is on the configured origin and names a newer version, so only the notice's
  // build number, 263, can turn it down.
  const std::vector<Case> cases{
      {"an address off the release origin", "https://vessalink.example/linux/1.11.26/vessalink_1.11.26_amd64.deb",
       std::nullopt, "The update could not be installed."},
      {"a notice for an older build", "https://127.0.0.1:1/linux/1.11.26/vessalink_1.11.26_amd64.deb", 263,
       "This release is not newer than the running build."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    if (c.noticeBuild) {
      run(AppSelfUpdate::checkAndInstall(c.releaseUrl, *c.noticeBuild));
    } else {
      run(AppSelfUpdate::checkAndInstall(c.releaseUrl));
    }
    // Lets events still waiting on the loop reach the listener before they are compared.
    runUntilIdle();
    EXPECT_EQ(stages(), (std::vector<AppSelfUpdateStage>{AppSelfUpdateStage::checking, AppSelfUpdateStage::error,
                                                          AppSelfUpdateStage::dismissed}));
    // Fatal on purpose: the next line reads index 1.
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[1].message, c.expected);
  }
}

TEST_F(AppSelfUpdateTest, cancel_stops_the_current_run) {
  if (!test::LoopbackHttpsServer::available()) GTEST_SKIP() << "openssl or python3 is missing";
  test::LoopbackHttpsServer server(dir_ / "served", dir_ / "tls");
  test::ReleaseFixture releases(dir_ / "served", dir_ / "build");
  // 200000 bytes of payload against a stall after 4096 leave the download unfinished, so the run
  // cannot complete before it is cancelled.
  const auto path = releases.publishDeb(
      {.version = "1.11.26", .arch = std::string(linuxDebArchName(*runningLinuxDebArch())), .payloadBytes = 200000});
  server.stallAfter(path, 4096);
  configure(server.origin(), server.caFile().string());

  auto done = AppSelfUpdate::checkAndInstall(server.url(path)).start();
  // Waiting for received bytes makes sure the cancel meets a download under way and not the
  // earlier check.
  ASSERT_TRUE(runUntil([&] { return !events_.empty() && events_.back().received >= 4096; }));
  AppSelfUpdate::cancel();
  await(done);
  runUntilIdle();

  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_[events_.size() - 2].message, "Update cancelled.");
  EXPECT_EQ(events_.back().stage, AppSelfUpdateStage::dismissed);
}

TEST_F(AppSelfUpdateTest, events_from_the_platform_channel_reach_the_stream) {
  using engine::Value;
  using engine::ValueMap;
  struct Case {
    const char* what;
    std::string method;
    Value arguments;
    std::optional<AppSelfUpdateProgress> expected;
  };
  // In the first case received is 5.9 and arrives as 5, cut and not rounded, while the integer
  // progress 1 arrives as 1.0. Without an expected event the call must leave the stream silent.
  const std::vector<Case> cases{
      {"every field, numbers of either kind", "selfUpdateEvent",
       ValueMap{{"stage", "downloading"}, {"received", 5.9}, {"total", 10}, {"progress", 1}, {"message", "half"}},
       AppSelfUpdateProgress{AppSelfUpdateStage::downloading, 5, 10, 1.0, std::string("half")}},
      {"only the stage", "selfUpdateEvent", ValueMap{{"stage", "upToDate"}},
       AppSelfUpdateProgress{AppSelfUpdateStage::upToDate, 0, 0, 0.0, std::nullopt}},
      {"an unknown stage", "selfUpdateEvent", ValueMap{{"stage", "rebooting"}}, std::nullopt},
      {"no stage", "selfUpdateEvent", ValueMap{{"received", 1}}, std::nullopt},
      {"not a map", "selfUpdateEvent", Value("downloading"), std::nullopt},
      {"another method", "selfUpdateProgress", ValueMap{{"stage", "downloading"}}, std::nullopt},
  };
  engine::Engine engine;
  AppSelfUpdate::attachMessenger(engine.appMessenger());
  engine::MethodChannel platform(engine.platformMessenger(), std::string(AppSelfUpdate::channelName));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    bool answered = false;
    platform.invokeMethod(c.method, c.arguments, [&](engine::MethodResponse response) {
      answered = true;
      // Holds for the ignored calls too: an unknown stage or another method is still answered with
      // success.
      EXPECT_TRUE(response.isSuccess());
    });
    ASSERT_TRUE(runUntil([&] { return answered; }));
    runUntilIdle();
    if (c.expected) {
      EXPECT_EQ(events_, std::vector<AppSelfUpdateProgress>{*c.expected});
    } else {
      EXPECT_EQ(events_, std::vector<AppSelfUpdateProgress>{});
    }
  }
}

}  // namespace
}  // namespace vessa
