#include "services/virtual_display/mac_apps_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "domain/virtual_display/mac_app_icons.h"
#include "domain/virtual_display/mac_app_scripts.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/mac_stand_in.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

class MacAppsServiceTest : public test::SshdSessionTest {};

TEST_F(MacAppsServiceTest, a_path_that_is_no_bundle_fails_without_reaching_the_host) {
  // An unchanged count of sessions at the end proves the paths were refused locally, before any
  // command was sent.
  const auto sessionsBefore = sshd_->sessionsStarted();
  // One path is not absolute, one lacks the .app ending and one is empty. Opening throws for each,
  // while the bundle id lookup answers with no value.
  for (const char* path : {"Safari.app", "/Applications/Safari", ""}) {
    try {
      run(MacAppsService::openApp(handle_, path));
      ADD_FAILURE() << path << " opened";
    } catch (const MacAppsException& error) {
      EXPECT_EQ(error.message(), "Invalid Mac application path") << path;
    }
    EXPECT_EQ(run(MacAppsService::bundleIdForPath(handle_, path)), std::nullopt) << path;
  }
  EXPECT_EQ(sshd_->sessionsStarted(), sessionsBefore);
}

TEST_F(MacAppsServiceTest, on_a_host_without_macos_tools_opening_reports_the_hosts_error) {
  // A folder named like a bundle exists on any host; only macOS can open it.
  const auto bundle = sshd_->home() / "Tools.app";
  std::filesystem::create_directories(bundle);
  try {
    run(MacAppsService::openApp(handle_, bundle.string()));
    ADD_FAILURE() << "a Linux host opened a bundle";
  } catch (const MacAppsException& error) {
    // Only the start is compared, because what follows the marker depends on the host's shell and
    // tools.
    EXPECT_TRUE(error.message().starts_with("Could not open the Mac application (###ERR:open:")) << error.message();
  }
  EXPECT_EQ(run(MacAppsService::bundleIdForPath(handle_, bundle.string())), std::nullopt);
}

// The two listings fail differently: without mdfind the app list throws, while the Dock simply
// comes back empty.
TEST_F(MacAppsServiceTest, a_linux_host_lists_no_apps_and_an_empty_dock) {
  try {
    run(MacAppsService::listApps(handle_));
    ADD_FAILURE() << "a Linux host listed apps";
  } catch (const MacAppsException& error) {
    EXPECT_EQ(error.message(), "Application listing requires a macOS host with mdfind");
  }
  EXPECT_TRUE(run(MacAppsService::listDock(handle_)).empty());
}

// sshd whose sessions see only a folder of chosen tools, with stand-ins for
// the macOS ones written by each test.
class MacAppsOverStandInTest : public test::LoopTest {
 protected:
  // The fake host comes first because the server's options take its home and tool folder. Sessions
  // find their tools in that folder alone, so a tool missing there is missing for the scripts as
  // well.
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    host_ = std::make_unique<test::FakeAgentHost>(dir_.path());
    sshd_ = std::make_unique<test::SshdFixture>(
        test::SshdOptions{.sessionHome = host_->home(), .path = host_->toolDir().string()});
    handle_ = run(test::connectToSshd(*sshd_, keys_.path()));
  }
  // This also runs after a skipped or failed SetUp, when there may be no handle yet.
  void TearDown() override {
    if (handle_) handle_->close();
  }
  // Writes a tool that logs its arguments, one per line, to a file in the session's home and then
  // runs the body. An argument with spaces stays on one line, which shows how the script quoted
  // it. The log is appended to, so calls add up until a test removes the file.
  void stub(const std::string& name, const std::string& body) {
    const auto path = host_->toolDir() / name;
    // Opening an existing link for writing would change its target, so the old entry goes first
    // and a new file takes its place.
    std::filesystem::remove(path);
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >>\"$HOME/" << name << ".args\"\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string argsOf(const std::string& name) { return test::readWholeFile(host_->home() / (name + ".args")); }

  test::TempDir dir_;
  test::TempDir keys_;
  std::unique_ptr<test::FakeAgentHost> host_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(MacAppsOverStandInTest, apps_found_twice_are_read_once_and_an_unusable_filter_excludes_nothing) {
  // No PlistBuddy on this host, so the exclusion step reports its marker.
  stub("mdfind",
       "case \"$2\" in /Applications) printf '%s\\n' /Applications/Safari.app /Applications/Notes.app ;; "
       "/System/Applications) printf '%s\\n' /Applications/Safari.app ;; esac");
  // The stub answers for both apps in one output, with the bundle id ahead of the name although
  // the names are asked for first. Fields must therefore be matched by key, and "(null)" must
  // become an absent value rather than text.
  stub("mdls",
       "printf '%s\\n' 'kMDItemCFBundleIdentifier = \"com.apple.Safari\"' 'kMDItemDisplayName = \"Safari\"' "
       "'kMDItemLastUsedDate = 2026-12-31 09:00:00 +0000' 'kMDItemCFBundleIdentifier = (null)' "
       "'kMDItemDisplayName = \"Notes\"' 'kMDItemLastUsedDate = (null)'");
  const auto apps = run(MacAppsService::listApps(handle_));
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0], (MacAppInfo{"Safari", "/Applications/Safari.app",
                                 Instant::parseIso8601("2026-12-31T09:00:00Z")->toUtc(), "com.apple.Safari"}));
  EXPECT_EQ(apps[1], (MacAppInfo{"Notes", "/Applications/Notes.app", std::nullopt, std::nullopt}));
  // The log holds one set of options and each path once: a single mdls call covered both apps, and
  // Safari, found in two folders, was not repeated.
  EXPECT_EQ(argsOf("mdls"),
            "-name\nkMDItemDisplayName\n-name\nkMDItemLastUsedDate\n-name\nkMDItemCFBundleIdentifier\n"
            "/Applications/Safari.app\n/Applications/Notes.app\n");
}

// The message is either a plain statement that a tool is missing or the marker with the tool's
// exit status. In the last case it also carries what the tool wrote to standard error.
TEST_F(MacAppsOverStandInTest, listing_failures_carry_the_hosts_answer) {
  struct Case {
    const char* name;
    const char* mdfind;
    const char* mdls;  // none: no mdls on the host
    const char* message;
  };
  const Case cases[] = {
      {"a failing search", "exit 4", "exit 0", "Could not search for Mac applications (###ERR:mdfind:4)"},
      {"no mdls", "printf '%s\\n' /Applications/Safari.app", nullptr,
       "Application listing requires a macOS host with mdls"},
      {"a failing read", "printf '%s\\n' /Applications/Safari.app", "echo 'mdls: no index' >&2; exit 1",
       "Could not read Mac application metadata (###ERR:mdls:1\nmdls: no index)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stub("mdfind", c.mdfind);
    if (c.mdls) {
      stub("mdls", c.mdls);
    } else {
      // The case before left an mdls stub in place, so leaving it alone would not do; it has to be
      // removed.
      host_->removeTool("mdls");
    }
    try {
      run(MacAppsService::listApps(handle_));
      ADD_FAILURE() << "listed";
    } catch (const MacAppsException& error) {
      EXPECT_EQ(error.message(), c.message);
    }
  }
  // Folders without bundles: the reduced read answers, and the list is empty.
  stub("mdfind", "exit 0");
  stub("mdls", "exit 0");
  EXPECT_TRUE(run(MacAppsService::listApps(handle_)).empty());
}

TEST_F(MacAppsOverStandInTest, open_fails_with_the_warning_it_printed) {
  // The tool exits with 0, so the printed warning is the only sign of failure, and the marker duly
  // shows status 0.
  stub("open", "echo 'LSOpenURLsWithRole() warning: app is damaged' >&2; exit 0");
  try {
    run(MacAppsService::openApp(handle_, "/Applications/It's Safari.app"));
    ADD_FAILURE() << "a warning counted as success";
  } catch (const MacAppsException& error) {
    EXPECT_EQ(error.message(),
              "Could not open the Mac application (###ERR:open:0\nLSOpenURLsWithRole() warning: app is damaged)");
  }
  // The first attempt already logged the path. Without removing the log, the check below would see
  // it twice.
  std::filesystem::remove(host_->home() / "open.args");
  stub("open", "exit 0");
  run(MacAppsService::openApp(handle_, "/Applications/It's Safari.app"));
  // The path arrives as one argument with its apostrophe and space intact, so the quoting held.
  EXPECT_EQ(argsOf("open"), "/Applications/It's Safari.app\n");
}

// The macOS stand-in host: its folders where macOS keeps them, reached
// through sshd.
class MacIconsOnStandInTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    if (!test::MacStandIn::available()) GTEST_SKIP() << "bwrap cannot make namespaces here";
    mac_ = std::make_unique<test::MacStandIn>(dir_.path());
    sshd_ = std::make_unique<test::SshdFixture>(mac_->sshdOptions());
    handle_ = run(test::connectToSshd(*sshd_, keys_.path()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }
  // The icon's colour at its centre, as RRGGBB.
  static std::string centreColour(const MacAppIconBytes& png) {
    // A failed decode returns words instead of a colour, so the mismatch explains itself in the
    // test's output.
    const auto image = decodeMacAppIconPng(png);
    if (!image) return "not a PNG";
    // Pixels lie row by row, four bytes each. For a 16 by 16 image the centre starts at (8 * 16 +
    // 8) * 4 = 544.
    const std::size_t at = (static_cast<std::size_t>(image->height / 2) * image->width + image->width / 2) * 4;
    char text[7];
    std::snprintf(text, sizeof text, "%02x%02x%02x", static_cast<int>(image->pixels[at]),
                  static_cast<int>(image->pixels[at + 1]), static_cast<int>(image->pixels[at + 2]));
    return text;
  }
  // An error of another type becomes a text that matches no expected message, so the comparison
  // fails and says why.
  std::string messageOf(const std::exception_ptr& error) {
    const auto* failure = errorAs<MacAppsException>(error);
    return failure ? failure->message() : "not a MacAppsException";
  }

  test::TempDir dir_;
  test::TempDir keys_;
  std::unique_ptr<test::MacStandIn> mac_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

// Joining the entries into one string checks their content, number and order in a single
// comparison.
TEST_F(MacIconsOnStandInTest, the_catalogue_of_the_stand_in_lists_its_apps_and_dock) {
  std::string names;
  for (const auto& app : run(MacAppsService::listApps(handle_))) names += app.name + "|";
  EXPECT_EQ(names, "Notes|Safari|微信|Tool|Calculator|") << "Helper shows no window";
  std::string dock;
  for (const auto& item : run(MacAppsService::listDock(handle_))) dock += item.toString() + "\n";
  EXPECT_EQ(dock, "MacDockItem(/System/Library/CoreServices/Finder.app, Finder, com.apple.finder)\n"
                  "MacDockItem(/Applications/Safari.app, Safari, com.apple.Safari)\n");
}

TEST_F(MacIconsOnStandInTest, icons_and_their_times_come_for_the_bundles_that_have_one) {
  // The name holds an apostrophe and a command substitution. If a script passed it to the shell
  // unquoted, a file named "ran" would appear, which is looked for further down.
  const std::string odd = mac_->addApp("Applications", "it's $(touch ran)", "\"com.example.odd\"", "(null)", "102030");
  // This bundle exists but has no icon, while Missing.app does not exist at all. Both must drop
  // out quietly, leaving four of the six paths.
  std::filesystem::create_directories(mac_->home() / "Plain.app");
  const std::vector<std::string> paths = {"/Applications/Safari.app", "/Applications/微信.app", odd,
                                          mac_->home().string() + "/Applications/Tool.app",
                                          "/Applications/Missing.app", (mac_->home() / "Plain.app").string()};
  const auto icons = run(MacAppsService::fetchIcons(handle_, paths));
  std::string colours;
  for (const auto& [path, png] : icons) colours += path + "=" + centreColour(png) + "\n";
  // The entries come in byte order of their paths, not in the order asked: "S" sorts before "i",
  // and the Chinese name after both.
  EXPECT_EQ(colours, "/Applications/Safari.app=d03030\n/Applications/it's $(touch ran).app=102030\n"
                     "/Applications/微信.app=30b040\n" +
                         mac_->home().string() + "/Applications/Tool.app=9040c0\n");
  // One conversion for each icon returned, none for the two bundles without one.
  EXPECT_EQ(mac_->sipsConversions(), 4);

  mac_->replaceIcon("/Applications/Safari.app", "ffffff", 1700000000);
  const auto times = run(MacAppsService::statIcons(handle_, paths));
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times.at("/Applications/Safari.app"), 1700000000);
  struct stat info {};
  ASSERT_EQ(::stat((dir_.path() / "root/Applications/微信.app/Contents/Resources/AppIcon.icns").c_str(), &info), 0);
  EXPECT_EQ(times.at("/Applications/微信.app"), info.st_mtime);
  EXPECT_FALSE(std::filesystem::exists(mac_->home() / "ran")) << "a bundle name ran as a command";

  // An empty list must be answered locally, so the number of sessions may not rise.
  const auto sessions = sshd_->sessionsStarted();
  EXPECT_TRUE(run(MacAppsService::fetchIcons(handle_, {})).empty());
  EXPECT_TRUE(run(MacAppsService::statIcons(handle_, {})).empty());
  EXPECT_EQ(sshd_->sessionsStarted(), sessions) << "no path, no script";
}

// Runs the generated commands directly in each shell and feeds the output to the parsers, without
// sshd or the service in between. Two shells guard against syntax that only one of them accepts.
TEST_F(MacIconsOnStandInTest, the_icon_scripts_answer_alike_under_dash_and_bash_posix) {
  const std::vector<std::string> paths = {"/Applications/Safari.app", "/Applications/Notes.app",
                                          "/Applications/Missing.app"};
  for (const char* shell : {"dash", "bash --posix"}) {
    SCOPED_TRACE(shell);
    const auto icons = parseMacAppIconAnswer(mac_->run(shell, macAppIconCommand(paths)));
    EXPECT_EQ(icons.size(), 2u);
    EXPECT_EQ(centreColour(icons.at("/Applications/Notes.app")), "e0c020");
    const auto times = parseMacAppIconTimesAnswer(mac_->run(shell, macAppIconStatCommand(paths)));
    EXPECT_EQ(times.size(), 2u);
    EXPECT_TRUE(times.contains("/Applications/Safari.app"));
  }
  // The conversions write to a temporary folder, and it must be empty again after both shells have
  // run.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "tmp")) << "a converted icon was left behind";
}

TEST_F(MacIconsOnStandInTest, a_host_answer_that_cannot_be_read_fails_the_whole_call) {
  const std::vector<std::string> paths = {"/Applications/Safari.app", "/Applications/Notes.app"};
  const auto bin = dir_.path() / "bin";
  const auto replace = [&](const std::string& tool, const std::string& body) {
    std::filesystem::remove(bin / tool);
    std::ofstream(bin / tool) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(bin / tool, std::filesystem::perms::owner_all);
  };
  // A time that is no number.
  replace("stat", "echo abc");
  // One unreadable answer fails the call for both paths; no partial result is returned.
  EXPECT_EQ(messageOf(failureOf(MacAppsService::statIcons(handle_, paths))), "Invalid icon metadata response from host");
  // An icon far larger than any the host sends.
  mac_->failConversion(2);
  EXPECT_EQ(messageOf(failureOf(MacAppsService::fetchIcons(handle_, paths))), "Invalid icon response from host");
  // Conversion goes back to normal before sips is removed, so the next message is about the
  // missing tool and not the oversized icon.
  mac_->failConversion(0);
  std::filesystem::remove(bin / "sips");
  EXPECT_EQ(messageOf(failureOf(MacAppsService::fetchIcons(handle_, paths))),
            "Application icons require macOS icon tools");
  // Without the execute bit PlistBuddy is present but cannot be run, which must count as missing.
  // The stat stub still prints "abc", so the message also shows that the tools are checked before
  // any time is parsed.
  std::filesystem::permissions(dir_.path() / "root/usr/libexec/PlistBuddy", std::filesystem::perms::owner_read);
  EXPECT_EQ(messageOf(failureOf(MacAppsService::statIcons(handle_, paths))),
            "Application icon metadata requires macOS tools");
}

}  // namespace
}  // namespace vessa
