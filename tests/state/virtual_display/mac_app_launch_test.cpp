#include "state/virtual_display/mac_app_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/kit/overlays/snack_bars.h"
#include "state/virtual_display/host_displays.h"
#include "state/virtual_display/mac_apps.h"
#include "support/english_texts.h"
#include "support/file_helpers.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A host whose `open` is a stand-in that records its argument and fails
// when told to, and whose `mdfind` notes that the apps were listed again.
// The display service is never reached: a probe only counts as asked.
class MacAppLaunchTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(tools());
    fs::create_directories(home());
    std::ofstream(tools() / "open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened\"\n"
                                       "if [ -f \"$HOME/fail\" ]; then echo 'boom' >&2; exit 1; fi\n";
    std::ofstream(tools() / "mdfind") << "#!/bin/sh\necho listed >> \"$HOME/listed\"\n";
    fs::permissions(tools() / "open", fs::perms::owner_all);
    fs::permissions(tools() / "mdfind", fs::perms::owner_all);
    addHost("mac", test::SshdOptions{.sessionHome = home(), .path = tools().string() + ":/usr/bin:/bin"});
    runOverrides_.push_back(vdCatalogueReachProvider.overrideWith([this](Ref) {
      return std::make_shared<const VdCatalogueReach>(VdCatalogueReach{
          .readyHandle = [this](std::string, Duration) -> Task<std::shared_ptr<SshHandle>> {
            ++probes_;
            co_return nullptr;
          },
          .port = [] { return 1; },
      });
    }));
    endRun();
    startRun();
    handleOf("mac");
    // The picker watches both while it is open.
    watchedDisplays_ = real_->listen(hostDisplaysProvider("mac"), [](const auto&, const auto&) {});
    watchedApps_ = real_->listen(macAppsProvider("mac"), [](const auto&, const auto&) {});
  }
  void TearDown() override {
    watchedDisplays_ = {};
    watchedApps_ = {};
    SshdHostsFixture::TearDown();
  }
  fs::path home() const { return directory_ / "mac-home"; }
  fs::path tools() const { return directory_ / "mac-tools"; }

  enum class Show { none, succeeds, fails };

  struct Seen {
    int failed = 0;
    std::optional<bool> openedForDisplay;
    std::vector<std::string> shown;  // bundle ids asked to show
    std::vector<std::pair<SnackBarKind, std::string>> messages;
    int probes = 0;
  };

  struct Launch {
    std::string hostId = "mac";
    std::optional<std::string> bundleId;
    bool viewingDisplay = false;
    Show show = Show::none;
    bool callerGone = false;
  };

  Seen launch(const Launch& how) {
    Seen seen;
    const int probesBefore = probes_;
    auto messages = [&seen](SnackBarData bar) { seen.messages.emplace_back(bar.kind, bar.message); };
    MacAppLaunch launch{.context = messages, .bundleId = how.bundleId, .viewingDisplay = how.viewingDisplay,
                        .hostId = how.hostId, .name = "Safari", .path = "/Applications/Safari.app"};
    launch.onFailed = [&seen] { ++seen.failed; };
    launch.onOpened = [&seen, messages, gone = how.callerGone](bool display) -> MacAppMessages {
      seen.openedForDisplay = display;
      if (gone) return nullptr;
      return messages;
    };
    if (how.show != Show::none) {
      launch.onShowApp = [&seen, fails = how.show == Show::fails](std::string bundleId) {
        seen.shown.push_back(bundleId);
        if (fails) return Future<void>::fromError(std::make_exception_ptr(StateError("no such window")));
        return Future<void>::fromValue();
      };
    }
    run(launchMacAppAndShow(*real_, test::english, std::move(launch)));
    runUntilIdle();
    seen.probes = probes_ - probesBefore;
    return seen;
  }

  int probes_ = 0;
  ProviderSubscription watchedDisplays_, watchedApps_;
};

TEST_F(MacAppLaunchTest, an_opened_app_is_shown_in_the_display_only_with_an_id_and_an_action) {
  using Messages = std::vector<std::pair<SnackBarKind, std::string>>;
  const auto opened = Messages{{SnackBarKind::success, "Opened Safari"}};
  const auto opening = Messages{{SnackBarKind::success, "Opening Safari on display…"}};
  struct Case {
    const char* name;
    Launch how;
    Messages messages;
    bool forDisplay;
    bool shown;
    int probes;
  };
  const Case cases[] = {
      {"no bundle id", {.show = Show::succeeds}, opened, false, false, 1},
      {"no bundle id while viewing a display",
       {.viewingDisplay = true, .show = Show::succeeds},
       opened,
       false,
       false,
       0},
      {"an empty bundle id", {.bundleId = "", .show = Show::succeeds}, opened, false, false, 1},
      {"no show action", {.bundleId = "com.apple.Safari"}, opened, false, false, 1},
      {"bundle id and show action", {.bundleId = "com.apple.Safari", .show = Show::succeeds}, opening, true, true, 0},
      {"the show fails later",
       {.bundleId = "com.apple.Safari", .show = Show::fails},
       {opening[0], {SnackBarKind::error, "Couldn't show Safari on display: no such window"}},
       true,
       true,
       0},
      {"the caller went away", {.bundleId = "com.apple.Safari", .show = Show::succeeds, .callerGone = true}, {}, true,
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(home() / "opened");
    const Seen seen = launch(c.how);
    EXPECT_EQ(test::readWholeFile(home() / "opened"), "/Applications/Safari.app");
    EXPECT_EQ(seen.messages, c.messages);
    EXPECT_EQ(seen.failed, 0);
    EXPECT_EQ(seen.openedForDisplay, c.forDisplay);
    EXPECT_EQ(seen.shown, c.shown ? std::vector<std::string>{"com.apple.Safari"} : std::vector<std::string>{});
    EXPECT_EQ(seen.probes, c.probes);
  }
  // Every launch also lists the apps again, without being waited for.
  EXPECT_TRUE(runUntil([&] { return fs::exists(home() / "listed"); }, seconds(30)));
}

TEST_F(MacAppLaunchTest, a_failed_open_calls_on_failed_and_names_the_app_and_the_error) {
  std::ofstream(home() / "fail") << "";
  struct Case {
    const char* name;
    Launch how;
    const char* message;
  };
  const Case cases[] = {
      {"the host's open fails",
       {.bundleId = "com.apple.Safari", .show = Show::succeeds},
       "Couldn't open Safari: Could not open the Mac application (###ERR:open:1\nboom)"},
      {"offline", {.hostId = "gone"}, "Couldn't open Safari: Host not connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = launch(c.how);
    EXPECT_EQ(seen.failed, 1);
    EXPECT_EQ(seen.openedForDisplay, std::nullopt);
    EXPECT_TRUE(seen.shown.empty());
    EXPECT_EQ(seen.probes, 0);
    EXPECT_EQ(seen.messages, (std::vector<std::pair<SnackBarKind, std::string>>{{SnackBarKind::error, c.message}}));
  }
}

TEST_F(MacAppLaunchTest, the_app_bar_gets_messages_only_while_its_view_is_mounted) {
  bool mounted = true;
  auto post = snackBarsWhile(*real_, [&mounted] { return mounted; });
  post(SnackBarData{.kind = SnackBarKind::success, .message = "first"});
  mounted = false;
  post(SnackBarData{.kind = SnackBarKind::error, .message = "second"});
  const auto bar = real_->read(snackBarSlotProvider)->current();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->message, "first");
}

}  // namespace
}  // namespace vessa
