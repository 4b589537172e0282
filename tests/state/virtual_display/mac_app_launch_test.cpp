#include "state/virtual_display/mac_app_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "state/kit/overlays/snack_bars.h"
#include "support/english_texts.h"
#include "support/file_helpers.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A host whose `open` is a stand-in that records its argument and fails
// when told to.
class MacAppLaunchTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(tools());
    fs::create_directories(home());
    std::ofstream(tools() / "open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened\"\n"
                                       "if [ -f \"$HOME/fail\" ]; then echo 'boom' >&2; exit 1; fi\n";
    fs::permissions(tools() / "open", fs::perms::owner_all);
    addHost("mac", test::SshdOptions{.sessionHome = home(), .path = tools().string() + ":/usr/bin:/bin"});
    // The browser that offers a bundle is showing that host's files.
    handleOf("mac");
  }
  fs::path home() const { return directory_ / "mac-home"; }
  fs::path tools() const { return directory_ / "mac-tools"; }

  struct Seen {
    int errors = 0;
    std::optional<bool> reportedForDisplay;
    std::optional<std::pair<std::string, std::string>> shownInDisplay;
  };

  Seen launch(const std::string& hostId, std::optional<std::string> bundleId, bool withDisplay) {
    Seen seen;
    MacAppLaunch launch{.bundleId = std::move(bundleId), .hostId = hostId, .appName = "Safari",
                        .bundlePath = "/Applications/Safari.app"};
    launch.onError = [&seen] { ++seen.errors; };
    launch.beforeReport = [&seen](bool display) { seen.reportedForDisplay = display; };
    if (withDisplay) {
      launch.openInDisplay = [&seen](const std::string& host, const std::string& id) {
        seen.shownInDisplay = std::pair(host, id);
      };
    }
    run(launchMacAppAndShow(*real_, test::english, std::move(launch)));
    return seen;
  }
  std::shared_ptr<const SnackBarData> bar() { return real_->read(snackBarSlotProvider)->current(); }
};

TEST_F(MacAppLaunchTest, an_opened_app_is_reported_and_shown_in_the_display_only_with_its_identifier) {
  struct Case {
    const char* name;
    std::optional<std::string> bundleId;
    bool withDisplay;
    SnackBarKind kind;
    const char* message;
    bool shown;
  };
  const Case cases[] = {
      {"no display view", "com.apple.Safari", false, SnackBarKind::success, "Opened Safari", false},
      {"no identifier", std::nullopt, true, SnackBarKind::success, "Opened Safari", false},
      {"both", "com.apple.Safari", true, SnackBarKind::info, "Opening Safari on display…", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = launch("mac", c.bundleId, c.withDisplay);
    EXPECT_EQ(test::readWholeFile(home() / "opened"), "/Applications/Safari.app");
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->kind, c.kind);
    EXPECT_EQ(bar()->message, c.message);
    EXPECT_EQ(seen.errors, 0);
    EXPECT_EQ(seen.reportedForDisplay, c.shown);
    EXPECT_EQ(seen.shownInDisplay.has_value(), c.shown);
    const std::pair<std::string, std::string> wanted("mac", "com.apple.Safari");
    if (c.shown) {
      EXPECT_EQ(*seen.shownInDisplay, wanted);
    }
  }
}

TEST_F(MacAppLaunchTest, a_failed_open_calls_the_error_action_and_names_the_app_and_the_error) {
  std::ofstream(home() / "fail") << "";
  Seen seen = launch("mac", "com.apple.Safari", true);
  EXPECT_EQ(seen.errors, 1);
  EXPECT_EQ(seen.reportedForDisplay, false);
  EXPECT_FALSE(seen.shownInDisplay);
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->kind, SnackBarKind::error);
  EXPECT_EQ(bar()->message, "Couldn't open Safari: Could not open the Mac application (###ERR:open:1\nboom)");

  seen = launch("gone", std::nullopt, false);
  EXPECT_EQ(seen.errors, 1);
  EXPECT_EQ(bar()->message, "Couldn't open Safari: Host not connected");
}

}  // namespace
}  // namespace vessa
