#include "services/host_setup/linux_self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "domain/host_setup/app_self_update_progress.h"
#include "domain/host_setup/linux_update_plan.h"
#include "support/closed_port.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/loopback_https_server.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// One step above 1.11.25, which the tests below treat as the running version.
constexpr char newerVersion[] = "1.11.26";
// No process ever has this id (it is the kernel's pid_max ceiling), so the
// restart shell does not wait for anyone.
constexpr std::int64_t absentProcessId = 4194304;
constexpr char checksumFailed[] = "The downloaded package failed its checksum check.";
constexpr char signatureFailed[] = "The update's signature could not be verified.";
constexpr char networkFailed[] = "Could not reach the download server.";
// The general text, used where the user is not told the exact reason: an address off the origin,
// one that is no package, or a package whose control data does not fit.
constexpr char notInstalled[] = "The update could not be installed.";
constexpr char notNewer[] = "This release is not newer than the running build.";
constexpr char needsAdmin[] =
    "Installing the update needs administrator access. Set up passwordless sudo for this account, or install polkit "
    "so the system can ask.";

// Needs a host whose architecture has a Debian name, since the optional is read without a check.
std::string runningArch() { return std::string(linuxDebArchName(*runningLinuxDebArch())); }

// Neighbouring repeats are merged, so downloading, downloading, extracting becomes two stages
// however many progress events there were. A stage that came back later would show a second time.
std::vector<AppSelfUpdateStage> stagesOf(const std::vector<AppSelfUpdateProgress>& events) {
  std::vector<AppSelfUpdateStage> stages;
  for (const auto& event : events) {
    if (stages.empty() || stages.back() != event.stage) stages.push_back(event.stage);
  }
  return stages;
}

std::optional<AppSelfUpdateProgress> lastOf(const std::vector<AppSelfUpdateProgress>& events,
                                            AppSelfUpdateStage stage) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->stage == stage) return *it;
  }
  return std::nullopt;
}

// A release server on 127.0.0.1 with the test key's releases, stand-in
// programs as the only PATH, and a run that records its events and its exit.
class LinuxSelfUpdateTest : public test::LoopTest {
 public:
  void SetUp() override {
    // The skip returns from SetUp with server_ still null, so a derived SetUp has to test
    // IsSkipped() before it goes on.
    if (!test::LoopbackHttpsServer::available()) GTEST_SKIP() << "openssl or python3 is missing";
    // Server and release fixture share the served folder, so a published file can be fetched at
    // once and a changed one is what the next request gets.
    server_ = std::make_unique<test::LoopbackHttpsServer>(dir_ / "served", dir_ / "tls");
    releases_ = std::make_unique<test::ReleaseFixture>(dir_ / "served", dir_ / "build");
    fs::create_directories(bin());
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "calls");
    standIn("apt-get", "exit 0");
    standIn("sudo", "exit 0");
    // Under a service manager a Debian run only exits: no restart shell.
    environment_ = {{"PATH", bin().string()}, {"HOME", (dir_ / "home").string()}, {"INVOCATION_ID", "unit-test"}};
  }

  fs::path bin() const { return dir_ / "bin"; }

  // A program on PATH that records its arguments (one call a line) and then
  // runs `body`; it uses only the shell's own commands.
  void standIn(const std::string& name, const std::string& body) {
    const auto program = bin() / name;
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (dir_ / "calls" / name).string() << "'\n"
                           << body << "\n";
    ::chmod(program.c_str(), 0755);
  }
  // Removing a program that is not there does no harm, so cases can call this without knowing what
  // the one before set up.
  void removeStandIn(const std::string& name) { fs::remove(bin() / name); }
  // A program that never ran has no file; the tests count on that reading as empty text.
  std::string callsOf(const std::string& name) const { return test::readWholeFile(dir_ / "calls" / name); }

  LinuxSelfUpdateOptions options() const {
    LinuxSelfUpdateOptions options;
    options.environment = environment_;
    // Besides keeping the restart shell from waiting, the fixed id makes the AppImage staging name
    // predictable.
    options.processId = absentProcessId;
    // origin_ and caFile_ replace the server's own values only when a test sets them. Both are
    // read when the run is made, so they must be set before makeRun().
    options.releaseOrigin = origin_.empty() ? server_->origin() : origin_;
    options.releasePublicKey = releases_->key().publicKeyBase64();
    options.caFile = caFile_ ? *caFile_ : server_->caFile().string();
    options.downloadPageUrl = "https://vessalink.app/download";
    options.temporaryRoot = dir_ / "tmp";
    // Counts instead of exiting, so the test can go on to check what happened. The shared counter
    // is captured by value and does not tie the hook to the fixture.
    options.exitProcess = [exits = exits_] { ++*exits; };
    return options;
  }

  std::shared_ptr<LinuxSelfUpdate> makeRun() {
    auto events = events_;
    // Holds the event list through its own shared pointer. The stage name is looked up and read
    // without a check, so each name the updater sends must be a known one.
    return LinuxSelfUpdate::create(options(), [events](std::string_view stage, std::int64_t received,
                                                       std::int64_t total, double progress,
                                                       std::optional<std::string> message) {
      events->push_back({*appSelfUpdateStageFromWireName(stage), received, total, progress, std::move(message)});
    });
  }

  void runUpdate(const std::string& releaseUrl, std::optional<int> noticeBuild = std::nullopt) {
    // The local pointer keeps the update object alive until the run has ended.
    auto update = makeRun();
    run(update->run(releaseUrl, noticeBuild));
  }

  // Fills in only version and architecture, and only when they are empty. A case can therefore set
  // controlVersion to 1.11.27 and still have the file published under the 1.11.26 address.
  std::string publishNewer(test::DebRelease release = {}) {
    if (release.version.empty()) release.version = newerVersion;
    if (release.arch.empty()) release.arch = runningArch();
    return releases_->publishDeb(release);
  }

  const std::vector<AppSelfUpdateProgress>& events() const { return *events_; }
  // The last error's message, "" when the run had none.
  std::string errorMessage() const {
    const auto error = lastOf(events(), AppSelfUpdateStage::error);
    return error && error->message ? *error->message : "";
  }
  bool endedDismissed() const { return !events().empty() && events().back().stage == AppSelfUpdateStage::dismissed; }
  // Looks for the install command only, so the earlier question sudo -n true does not count as an
  // attempt.
  bool installAttempted() const { return callsOf("sudo").find("install") != std::string::npos; }
  bool temporaryRootEmpty() const { return fs::is_empty(dir_ / "tmp"); }
  bool downloadStarted() const {
    for (const auto& event : events()) {
      if (event.stage == AppSelfUpdateStage::downloading && event.received > 0) return true;
    }
    return false;
  }
  // Waits until the download has `bytes` on disk as far as the events tell.
  void runUntilReceived(std::int64_t bytes) {
    // A failed ASSERT returns from this helper and not from the test that called it.
    ASSERT_TRUE(runUntil([&] {
      const auto last = lastOf(events(), AppSelfUpdateStage::downloading);
      return last && last->received >= bytes;
    }));
  }

  test::TempDir dir_;
  std::unique_ptr<test::LoopbackHttpsServer> server_;
  std::unique_ptr<test::ReleaseFixture> releases_;
  ProcessEnvironment environment_;
  std::string origin_;
  std::optional<std::string> caFile_;
  std::shared_ptr<std::vector<AppSelfUpdateProgress>> events_ = std::make_shared<std::vector<AppSelfUpdateProgress>>();
  std::shared_ptr<int> exits_ = std::make_shared<int>(0);
};

TEST_F(LinuxSelfUpdateTest, installs_a_signed_newer_package_with_passwordless_sudo_and_exits) {
  const auto path = publishNewer({.payloadBytes = 300 * 1000});
  // Taken from the finished file, since the package is more than its payload.
  const auto size = static_cast<std::int64_t>(fs::file_size(releases_->file(path)));

  runUpdate(server_->url(path));

  EXPECT_EQ(errorMessage(), "");
  EXPECT_EQ(stagesOf(events()), (std::vector<AppSelfUpdateStage>{AppSelfUpdateStage::checking,
                                                                  AppSelfUpdateStage::downloading,
                                                                  AppSelfUpdateStage::extracting,
                                                                  AppSelfUpdateStage::installing}));
  // The first progress event comes before any bytes: nothing received, but the total already known
  // from the announced length.
  const auto& first = *std::find_if(events().begin(), events().end(),
                                    [](const auto& e) { return e.stage == AppSelfUpdateStage::downloading; });
  EXPECT_EQ(first.received, 0);
  EXPECT_EQ(first.total, size);
  const auto last = *lastOf(events(), AppSelfUpdateStage::downloading);
  EXPECT_EQ(last.received, size);
  EXPECT_EQ(last.progress, 1.0);
  // Sudo is called twice: to ask whether it works without a password, then to install. The
  // folder's last six characters are random, hence the pattern, and the dots of the version are
  // escaped so that they match only dots.
  const std::regex expected("-n true\n-n /usr/bin/env DEBIAN_FRONTEND=noninteractive /usr/bin/apt-get install -y " +
                            (dir_ / "tmp").string() + "/vessalink-update-[A-Za-z0-9]{6}/vessalink_1\\.11\\.26_" +
                            runningArch() + "\\.deb\n");
  // regex_match has to cover the whole record, so a third call through sudo would fail here.
  EXPECT_TRUE(std::regex_match(callsOf("sudo"), expected)) << callsOf("sudo");
  EXPECT_EQ(*exits_, 1);
  // The package's folder is removed after a successful run too.
  EXPECT_TRUE(temporaryRootEmpty());
}

TEST_F(LinuxSelfUpdateTest, a_download_of_unknown_length_reports_no_total_and_ends_complete) {
  const auto path = publishNewer({.payloadBytes = 300 * 1000});
  // With no length announced the total stays 0, which here means unknown. The last progress event
  // must still reach 1.0.
  server_->sendWithoutLength(path);

  runUpdate(server_->url(path));

  EXPECT_EQ(errorMessage(), "");
  for (const auto& event : events()) {
    if (event.stage == AppSelfUpdateStage::downloading) {
      EXPECT_EQ(event.total, 0);
    }
  }
  EXPECT_EQ(lastOf(events(), AppSelfUpdateStage::downloading)->progress, 1.0);
  EXPECT_EQ(*exits_, 1);
}

TEST_F(LinuxSelfUpdateTest, chooses_how_to_gain_administrator_rights_and_reports_the_installer) {
  struct Case {
    const char* what;
    std::optional<std::string> sudo;    // the stand-in's body; none: no sudo at all
    std::optional<std::string> pkexec;  // likewise
    std::string expectedError;
    const char* installer;  // the program that got the install command
  };
  // For sudo -n true the second argument is true, so the script exits 0 and sudo counts as usable.
  // For the install call it is /usr/bin/env, so the script prints both lines and exits 100. The
  // user gets the second line without its E: prefix.
  const std::string aptFailure =
      "case \"$2\" in true) exit 0;; esac\nprintf 'E: The following information from --solver 3.0\\n"
      "E: Unable to correct problems, you have held broken packages.\\n' >&2\nexit 100";
  const std::vector<Case> cases{
      {"sudo without a password", "exit 0", "exit 0", "", "sudo"},
      {"sudo asks for one, polkit asks instead", "exit 1", "exit 0", "", "pkexec"},
      {"neither", std::nullopt, std::nullopt, needsAdmin, nullptr},
      {"sudo asks for a password and there is no polkit", "exit 1", std::nullopt, needsAdmin, nullptr},
      {"the installer fails", aptFailure, std::nullopt, "Unable to correct problems, you have held broken packages.",
       "sudo"},
      {"the installer fails silently", "case \"$2\" in true) exit 0;; esac\nexit 3", std::nullopt,
       "The installer exited with code 3.", "sudo"},
  };
  // Published once, because the cases differ only in how rights are gained, not in the package.
  const auto path = publishNewer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events_->clear();
    *exits_ = 0;
    // Clears the record, so that a call made in an earlier case cannot satisfy this one.
    fs::remove_all(dir_ / "calls");
    fs::create_directories(dir_ / "calls");
    removeStandIn("sudo");
    removeStandIn("pkexec");
    if (c.sudo) standIn("sudo", *c.sudo);
    if (c.pkexec) standIn("pkexec", *c.pkexec);

    runUpdate(server_->url(path));

    EXPECT_EQ(errorMessage(), c.expectedError);
    // The download came first: the question of rights is asked only then.
    EXPECT_TRUE(lastOf(events(), AppSelfUpdateStage::extracting).has_value());
    // The program exits only when the installer succeeded; after an error it has to keep running.
    EXPECT_EQ(*exits_, c.expectedError.empty() ? 1 : 0);
    if (c.installer) {
      // Searched for inside the record, because sudo and pkexec put different arguments ahead of
      // the command.
      EXPECT_NE(callsOf(c.installer).find("/usr/bin/apt-get install -y " + (dir_ / "tmp").string()),
                std::string::npos);
    }
    if (!c.expectedError.empty()) {
      EXPECT_TRUE(endedDismissed());
    }
    EXPECT_TRUE(temporaryRootEmpty());
  }
}

// Each case spoils one part of a release the server offers; the run must
// end in the error, leave nothing behind and install nothing.
TEST_F(LinuxSelfUpdateTest, refuses_a_package_that_fails_a_check) {
  struct Case {
    const char* what;
    std::function<std::string(LinuxSelfUpdateTest&)> arrange;  // gives the release address
    std::string expected;
  };
  // Builds an arrange step for releases that are wrong only in their own control data. The release
  // is captured by value because the step runs after this call has returned.
  auto published = [](test::DebRelease release = {}) {
    return [release](LinuxSelfUpdateTest& t) { return t.server_->url(t.publishNewer(release)); };
  };
  // The cases follow the order of the checks: signature, list, download, checksum, then the
  // package's own data. In the last three the list, signature and checksum all agree, and only the
  // control fields contradict the file name, which gives the general message.
  const std::vector<Case> cases{
      {"the package is not the one listed",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         // Changes the package after the list was written and signed, so the signature still holds
         // and the checksum does not.
         t.releases_->overwrite(path, test::ReleaseFixture::read(t.releases_->file(path)) + "tail");
         return t.server_->url(path);
       },
       checksumFailed},
      {"the list is signed by another key",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         // The list is untouched and correct; only the key that signed it is wrong.
         t.releases_->resign(test::ReleaseFixture::sumsPathOf(path), test::ReleaseSigningKey::generate());
         return t.server_->url(path);
       },
       signatureFailed},
      {"the list changed after it was signed",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         const auto sums = t.releases_->file(test::ReleaseFixture::sumsPathOf(path));
         // Appends a well-formed line and leaves the package's own line as it was, so nothing but
         // the signature can notice.
         std::ofstream(sums, std::ios::app) << std::string(64, 'a') << "  other.deb\n";
         return t.server_->url(path);
       },
       signatureFailed},
      {"a foreign list that does not name the package",
       [](LinuxSelfUpdateTest& t) {
         // The signature is checked before the list is read at all.
         const auto path = t.publishNewer();
         const auto sums = test::ReleaseFixture::sumsPathOf(path);
         t.releases_->overwrite(sums, std::string(64, 'a') + "  vessalink_1.11.26_other.deb\n");
         t.releases_->resign(sums, test::ReleaseSigningKey::generate());
         return t.server_->url(path);
       },
       signatureFailed},
      {"the list has no signature",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         fs::remove(t.releases_->file(test::ReleaseFixture::sumsPathOf(path) + ".sig"));
         return t.server_->url(path);
       },
       signatureFailed},
      {"the list has no line for the package",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         const auto sums = test::ReleaseFixture::sumsPathOf(path);
         t.releases_->overwrite(sums, std::string(64, 'a') + "  vessalink_1.11.26_other.deb\n");
         // Signed again with the right key. Otherwise the run would stop at the signature and
         // never look for the missing line.
         t.releases_->resign(sums, t.releases_->key());
         return t.server_->url(path);
       },
       "No Linux " + runningArch() + " package is published for this version yet."},
      {"there is no list",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         fs::remove(t.releases_->file(test::ReleaseFixture::sumsPathOf(path)));
         return t.server_->url(path);
       },
       "Could not read the release checksums (HTTP 404)."},
      {"the package is missing",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         t.server_->answerStatus(path, 404);
         return t.server_->url(path);
       },
       "Could not download the update (HTTP 404)."},
      {"the package is redirected elsewhere",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         // The redirect is not followed; its status is reported like any other failed download.
         t.server_->answerStatus(path, 302, "https://example.com/vessalink.deb");
         return t.server_->url(path);
       },
       "Could not download the update (HTTP 302)."},
      {"the body ends before its announced length",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         // Announces 1000 bytes more than the server will send, so the connection ends too early
         // and counts as a network failure.
         t.server_->announceLength(path, fs::file_size(t.releases_->file(path)) + 1000);
         return t.server_->url(path);
       },
       networkFailed},
      {"the body runs on past its announced length",
       [](LinuxSelfUpdateTest& t) {
         const auto path = t.publishNewer();
         // Announcing 1000 bytes too few is caught by the checksum and not reported as a network
         // failure.
         t.server_->announceLength(path, fs::file_size(t.releases_->file(path)) - 1000);
         return t.server_->url(path);
       },
       checksumFailed},
      {"the server's certificate is not from a trusted CA",
       [](LinuxSelfUpdateTest& t) {
         // A server on a port of its own: a TLS session from the earlier
         // cases would be resumed without showing a certificate at all.
         auto fresh = std::make_unique<test::LoopbackHttpsServer>(t.dir_ / "served", t.dir_ / "tls-fresh");
         // The new server offers the same folder, so the package published below can still be
         // found. It stays in place for the cases that follow.
         t.server_ = std::move(fresh);
         t.caFile_ = "";
         return t.server_->url(t.publishNewer());
       },
       networkFailed},
      {"the server is down",
       [](LinuxSelfUpdateTest& t) {
         // The origin moves along with the address, so the address passes the origin check and
         // only the connection fails.
         t.origin_ = "https://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
         return t.origin_ + test::ReleaseFixture::debPathFor(newerVersion, runningArch());
       },
       networkFailed},
      {"the package calls itself another version", published({.controlVersion = "1.11.27"}), notInstalled},
      {"the package is for another architecture", published({.controlArch = "riscv64"}), notInstalled},
      {"the package is another program", published({.controlPackage = "vessalink-tools"}), notInstalled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events_->clear();
    *exits_ = 0;
    fs::remove_all(dir_ / "calls");
    fs::create_directories(dir_ / "calls");
    origin_.clear();
    caFile_.reset();
    // Drops the files the last case changed or deleted. A case that needs a release publishes it
    // anew.
    fs::remove_all(dir_ / "served");
    // Undoes a status or length that an earlier case set for this path, so it has to come before
    // arrange, which may set a new one.
    server_->serveNormally(test::ReleaseFixture::debPathFor(newerVersion, runningArch()));
    const auto releaseUrl = c.arrange(*this);

    runUpdate(releaseUrl);

    EXPECT_EQ(errorMessage(), c.expected);
    EXPECT_TRUE(endedDismissed());
    EXPECT_FALSE(installAttempted());
    EXPECT_EQ(*exits_, 0);
    EXPECT_TRUE(temporaryRootEmpty());
  }
}

// Addresses off the release origin and releases that are not newer are
// turned down from the address alone: the server never hears of them.
TEST_F(LinuxSelfUpdateTest, refuses_before_any_request) {
  struct Case {
    const char* what;
    std::function<std::string(LinuxSelfUpdateTest&)> releaseUrl;
    std::optional<int> noticeBuild;
    std::string expected;
  };
  const std::string newer = test::ReleaseFixture::debPathFor(newerVersion, runningArch());
  // Builds addresses on the correct origin, so that these cases are refused for their version,
  // notice or file name.
  auto at = [](std::string path) { return [path](LinuxSelfUpdateTest& t) { return t.server_->url(path); }; };
  // The version case compares 1.11.3 with the running 1.11.25. As text the 3 sorts after the 2 and
  // would look newer; as numbers 3 is below 25, so it is older.
  const std::vector<Case> cases{
      {"plain http on the release host and port",
       [newer](LinuxSelfUpdateTest& t) { return "http://127.0.0.1:" + std::to_string(t.server_->port()) + newer; },
       std::nullopt, notInstalled},
      {"another host name for the same server",
       [newer](LinuxSelfUpdateTest& t) { return "https://localhost:" + std::to_string(t.server_->port()) + newer; },
       std::nullopt, notInstalled},
      {"another port",
       [newer](LinuxSelfUpdateTest& t) {
         return "https://127.0.0.1:" + std::to_string(t.server_->port() + 1) + newer;
       },
       std::nullopt, notInstalled},
      {"the release origin as the user name of another host",
       [newer](LinuxSelfUpdateTest& t) {
         const auto port = std::to_string(t.server_->port());
         // The text begins with the exact release origin, so a plain prefix test would accept it.
         // What stands before the @ is user information, and the real host is localhost.
         return "https://127.0.0.1:" + port + "@localhost:" + port + newer;
       },
       std::nullopt, notInstalled},
      {"the running version", at(test::ReleaseFixture::debPathFor("1.11.25", runningArch())), std::nullopt, notNewer},
      {"an older version that sorts later as text", at(test::ReleaseFixture::debPathFor("1.11.3", runningArch())),
       std::nullopt, notNewer},
      {"a notice for the running build", at(newer), 264, notNewer},
      {"an address that is not a package", at("/linux/1.11.26/notes.txt"), std::nullopt, notInstalled},
  };
  // A proper newer package is on offer, so a refusal cannot be put down to a missing file.
  publishNewer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events_->clear();

    runUpdate(c.releaseUrl(*this), c.noticeBuild);

    EXPECT_EQ(errorMessage(), c.expected);
    EXPECT_TRUE(endedDismissed());
    // The server's record is not cleared between cases, so this covers each case so far.
    EXPECT_EQ(server_->requests(), std::vector<std::string>{});
    EXPECT_TRUE(temporaryRootEmpty());
  }
  EXPECT_EQ(callsOf("sudo"), "");
}

TEST_F(LinuxSelfUpdateTest, without_apt_get_a_package_build_points_to_the_appimage) {
  removeStandIn("apt-get");
  runUpdate(server_->url(publishNewer()));
  EXPECT_EQ(errorMessage(),
            "This distro is not Debian-based (apt-get is unavailable). Download the AppImage from "
            "https://vessalink.app/download and run it from a writable folder in your home directory.");
  // The missing apt-get is noticed before anything is fetched, even though the address and the
  // package are fine.
  EXPECT_EQ(server_->requests(), std::vector<std::string>{});
}

TEST_F(LinuxSelfUpdateTest, cancelling_a_download_ends_the_run_and_installs_nothing) {
  const auto path = publishNewer({.payloadBytes = 200 * 1000});
  // Holds the transfer open after 4096 of some 200000 bytes, so the run is sure to be under way
  // when it is inspected and cancelled.
  server_->stallAfter(path, 4096);
  auto update = makeRun();
  auto done = update->run(server_->url(path)).start();
  runUntilReceived(4096);
  // Private while it downloads: the folder only for this user, the file too.
  ASSERT_EQ(std::distance(fs::directory_iterator(dir_ / "tmp"), fs::directory_iterator()), 1);
  // The folder's name is random, so it is read from the directory, which the line above has shown
  // to hold one entry.
  const auto folder = fs::directory_iterator(dir_ / "tmp")->path();
  EXPECT_EQ(test::permissionBits(folder), 0700u);
  EXPECT_EQ(test::permissionBits(folder / fs::path(path).filename()), 0600u);

  update->cancel();
  // The run has to end fully before the checks, since it removes its folder on the way out.
  await(done);

  ASSERT_GE(events().size(), 2u);
  // Compared as a whole event: the counters are back at 0 and do not repeat the bytes received so
  // far.
  EXPECT_EQ(events()[events().size() - 2], (AppSelfUpdateProgress{AppSelfUpdateStage::error, 0, 0, 0.0,
                                                                   std::string("Update cancelled.")}));
  EXPECT_TRUE(endedDismissed());
  EXPECT_FALSE(installAttempted());
  EXPECT_TRUE(temporaryRootEmpty());
}

TEST_F(LinuxSelfUpdateTest, a_download_that_stalls_for_a_minute_fails_as_unreachable) {
  const auto path = publishNewer({.payloadBytes = 200 * 1000});
  server_->stallAfter(path, 4096);
  auto update = makeRun();
  auto done = update->run(server_->url(path)).start();
  runUntilReceived(4096);

  // After 59 s of silence the run must still be open; one second more makes the full minute and
  // ends it.
  advance(seconds(59));
  EXPECT_FALSE(done.isCompleted());
  advance(seconds(1));
  await(done);

  EXPECT_EQ(errorMessage(), networkFailed);
  EXPECT_TRUE(endedDismissed());
  EXPECT_FALSE(installAttempted());
  EXPECT_TRUE(temporaryRootEmpty());
}

// As the benchmark and the window check use it: on its own, against a
// server whose certificate comes from the checked-in test CA.
TEST_F(LinuxSelfUpdateTest, download_and_verify_alone_leaves_the_checked_file) {
  const auto signing = fs::path(VESSA_TESTS_DIR) / "support" / "release_signing";
  auto signedByTestCa = std::make_unique<test::LoopbackHttpsServer>(
      dir_ / "served", dir_ / "tls-test-ca",
      test::LoopbackHttpsServerOptions{.caCertificate = signing / "ca.pem", .caKey = signing / "ca.key"});
  server_ = std::move(signedByTestCa);
  // Set together with the new server; the certificate is now checked against the test CA's own
  // file.
  caFile_ = (signing / "ca.pem").string();
  const auto path = publishNewer();
  const auto target = dir_ / "tmp" / "package.deb";
  auto update = makeRun();
  // Called without run(), so there is no folder that gets cleaned up. The caller names the target,
  // and the checked file stays there.
  run(update->downloadAndVerify(server_->url(path), server_->url(test::ReleaseFixture::sumsPathOf(path)), target,
                                *runningLinuxDebArch()));
  EXPECT_EQ(test::readWholeFile(target), test::readWholeFile(releases_->file(path)));
  EXPECT_EQ(test::permissionBits(target), 0600u);
}

// Running from an AppImage the run replaces that file instead.
class LinuxAppImageUpdateTest : public LinuxSelfUpdateTest {
 public:
  void SetUp() override {
    LinuxSelfUpdateTest::SetUp();
    // A skip in the base SetUp only returns from that function. Without this line the code below
    // would go on with a half-built fixture.
    if (IsSkipped()) return;
    fs::create_directories(dir_ / "apps");
    std::ofstream(appImage()) << "old build";
    ::chmod(appImage().c_str(), 0755);
    // No apt-get: an AppImage updates without it. INVOCATION_ID does not
    // keep an AppImage from restarting itself.
    removeStandIn("apt-get");
    // APPIMAGE names the file to replace. The variables after it show what a restart does to them:
    // some are dropped, LD_LIBRARY_PATH gets its original value back and VESSA_KEPT passes
    // through.
    environment_["APPIMAGE"] = appImage().string();
    environment_["APPDIR"] = "/tmp/.mount_VessaL";
    environment_["LD_LIBRARY_PATH"] = "/tmp/.mount_VessaL/usr/lib";
    environment_["VESSALINK_APPIMAGE_ORIGINAL_LD_LIBRARY_PATH"] = "/opt/vessa/lib";
    environment_["VESSA_KEPT"] = "kept";
  }

  fs::path appImage() const { return dir_ / "apps" / "VessaLink.AppImage"; }
  // Beside the current file and ending in the process id, which the options fix at 4194304.
  fs::path staging() const { return dir_ / "apps" / ("VessaLink.AppImage.new-" + std::to_string(absentProcessId)); }
  // The address is that of the .deb even here: the run works out the AppImage's own address from
  // it.
  std::string releaseUrl() const {
    return server_->url(test::ReleaseFixture::debPathFor(newerVersion, runningArch()));
  }
  // The new build: a script that writes down how it was started.
  std::string newBuild() const {
    return "#!/bin/sh\n/usr/bin/env > '" + (dir_ / "started.env").string() + "'\npwd > '" +
           (dir_ / "started.cwd").string() + "'\n";
  }
  std::string publishAppImage(const std::string& content) {
    return releases_->publishAppImage(newerVersion, runningArch(), content);
  }
};

TEST_F(LinuxAppImageUpdateTest, replaces_the_file_and_starts_it_without_the_appimage_environment) {
  publishAppImage(newBuild());

  runUpdate(releaseUrl());

  EXPECT_EQ(errorMessage(), "");
  EXPECT_EQ(stagesOf(events()).back(), AppSelfUpdateStage::installing);
  EXPECT_EQ(test::readWholeFile(appImage()), newBuild());
  // The staged file is 0600 while it downloads, so the execute bits have to be added before it
  // takes the old file's place.
  EXPECT_EQ(test::permissionBits(appImage()), 0755u);
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_EQ(*exits_, 1);

  // The restart shell runs on its own; give it real time to start the build.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls on the real clock, since the restarted build is a process outside the test's loop. It
  // stops at the first text or after 20 s.
  while (test::readWholeFile(dir_ / "started.cwd").empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The new build is started in the AppImage's own folder.
  EXPECT_EQ(test::readWholeFile(dir_ / "started.cwd"), (dir_ / "apps").string() + "\n");
  // The leading line break lets a search for a whole line, from break to break, find the first
  // variable too.
  const auto started = "\n" + test::readWholeFile(dir_ / "started.env");
  // The value saved under VESSALINK_APPIMAGE_ORIGINAL_LD_LIBRARY_PATH is back in force; the
  // AppImage's mount path must not reach the new build.
  EXPECT_NE(started.find("\nLD_LIBRARY_PATH=/opt/vessa/lib\n"), std::string::npos) << started;
  EXPECT_NE(started.find("\nVESSA_KEPT=kept\n"), std::string::npos) << started;
  EXPECT_NE(started.find("\nINVOCATION_ID=unit-test\n"), std::string::npos) << started;
  // Exactly the run's environment, changed as above: nothing of this
  // process's own is added (the shell adds only PWD).
  std::set<std::string> names;
  std::istringstream lines(started);
  for (std::string line; std::getline(lines, line);) {
    // Keeps the part before the first equals sign, so LD_LIBRARY_PATH=/opt/vessa/lib gives
    // LD_LIBRARY_PATH.
    if (!line.empty()) names.insert(line.substr(0, line.find('=')));
  }
  names.erase("PWD");
  // APPIMAGE, APPDIR and the variable holding the original library path are missing from this set,
  // so they must not be handed on.
  EXPECT_EQ(names, (std::set<std::string>{"HOME", "INVOCATION_ID", "LD_LIBRARY_PATH", "PATH", "VESSA_KEPT"}));
}

TEST_F(LinuxAppImageUpdateTest, a_file_already_at_the_staging_path_stops_the_update) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& staging, const fs::path& elsewhere)> plant;
  };
  // A link matters as much as a plain file: opening it for writing would change the file it points
  // to.
  const std::vector<Case> cases{
      {"a stale update file", [](const fs::path& staging, const fs::path&) { std::ofstream(staging) << "stale"; }},
      {"a link to another file",
       [](const fs::path& staging, const fs::path& elsewhere) { fs::create_symlink(elsewhere, staging); }},
  };
  publishAppImage(newBuild());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events_->clear();
    const auto elsewhere = dir_ / "elsewhere";
    std::ofstream(elsewhere) << "someone else's";
    c.plant(staging(), elsewhere);

    runUpdate(releaseUrl());

    EXPECT_EQ(errorMessage(),
              "Could not prepare the AppImage update beside the current file. Move the AppImage to a writable folder "
              "in your home directory and remove any stale .new update file before trying again.");
    // symlink_status looks at the link itself, not its target. The refused run must leave what it
    // found there for the user to remove.
    EXPECT_TRUE(fs::exists(fs::symlink_status(staging())));
    EXPECT_EQ(test::readWholeFile(elsewhere), "someone else's");
    EXPECT_EQ(test::readWholeFile(appImage()), "old build");
    // The staging file is tried before the download, so a blocked path costs no request.
    EXPECT_EQ(server_->requests(), std::vector<std::string>{});
    // Clears the path for the next case; for the link this removes only the link.
    fs::remove(staging());
  }
}

TEST_F(LinuxAppImageUpdateTest, a_refused_appimage_leaves_the_running_file_alone) {
  struct Case {
    const char* what;
    std::function<std::string(LinuxAppImageUpdateTest&)> arrange;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"signed by another key",
       [](LinuxAppImageUpdateTest& t) {
         const auto path = t.publishAppImage(t.newBuild());
         // An AppImage has a checksum list of its own, named after the file with .sha256 added.
         t.releases_->resign(path + ".sha256", test::ReleaseSigningKey::generate());
         return t.releaseUrl();
       },
       signatureFailed},
      {"not the file listed",
       [](LinuxAppImageUpdateTest& t) {
         const auto path = t.publishAppImage(t.newBuild());
         // The signed list still describes the earlier content, so the signature passes and the
         // checksum fails.
         t.releases_->overwrite(path, "#!/bin/sh\necho tampered\n");
         return t.releaseUrl();
       },
       checksumFailed},
      {"the running version",
       [](LinuxAppImageUpdateTest& t) {
         // The release is complete and properly signed, so only its version can be the reason for
         // the refusal.
         t.releases_->publishAppImage("1.11.25", runningArch(), t.newBuild());
         return t.server_->url(test::ReleaseFixture::debPathFor("1.11.25", runningArch()));
       },
       notNewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    events_->clear();
    const auto releaseUrl = c.arrange(*this);

    runUpdate(releaseUrl);

    EXPECT_EQ(errorMessage(), c.expected);
    EXPECT_TRUE(endedDismissed());
    EXPECT_EQ(test::readWholeFile(appImage()), "old build");
    // Checked without following links, so even a dangling link left at the staging path would
    // count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging())));
    EXPECT_EQ(*exits_, 0);
  }
}

TEST_F(LinuxAppImageUpdateTest, the_new_file_stays_private_and_unrunnable_until_checked) {
  // The padding follows the script's last line as one long comment and makes the file big enough
  // for the stall to catch it half sent.
  const auto path = publishAppImage(newBuild() + std::string(200 * 1000, '#'));
  server_->stallAfter(path, 4096);
  auto update = makeRun();
  auto done = update->run(releaseUrl()).start();
  runUntilReceived(4096);

  // No execute bit and no access for others: content that has not been verified yet can be neither
  // started nor read by another user.
  EXPECT_EQ(test::permissionBits(staging()), 0600u);

  update->cancel();
  await(done);
  EXPECT_EQ(errorMessage(), "Update cancelled.");
  // Cancelling has to remove the partial file, as one left behind would block the next update at
  // this path.
  EXPECT_FALSE(fs::exists(fs::symlink_status(staging())));
  EXPECT_EQ(test::readWholeFile(appImage()), "old build");
}

}  // namespace
}  // namespace vessa
