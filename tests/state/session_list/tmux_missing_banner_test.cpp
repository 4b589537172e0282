/*
 * Checks the banner for a host without tmux, from the choice of what it shows to an install run
 * over ssh. The plain tests take tmuxMissingBannerShape and tmuxInstallReport through tables. The
 * model tests bring together the set of hosts marked as missing, the connection to host_ and an
 * install under way, from which the model derives its shape and reports changes. The host is a
 * private sshd with a sudo script that logs its arguments and fails, so the package manager is
 * never run through it.
 */
#include "state/session_list/tmux_missing_banner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "state/discovery/project_discovery.h"
#include "state/host_sessions/tmux_installer_provider.h"
#include "support/file_helpers.h"
#include "support/sshd_fixture.h"

#include "../connection/real_connections_fixture.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

TEST(TmuxMissingBannerShape, offers_the_install_only_while_connected_with_an_open_handle_and_idle) {
  struct Case {
    bool missing;
    std::optional<ConnPhase> phase;
    bool openHandle;
    bool busy;
    TmuxMissingBannerShape shape;
  };
  const TmuxMissingBannerShape hidden{};
  const TmuxMissingBannerShape textOnly{.shown = true};
  const TmuxMissingBannerShape offered{.shown = true, .installOffered = true};
  // missing alone decides whether the banner shows. The install needs a connected phase, an open
  // handle and no install under way, so connected without a handle gives just the text. busy is
  // kept even when the connection has given up, as the last row shows.
  const Case cases[] = {
      {false, std::nullopt, false, false, hidden},
      {false, ConnPhase::reconnecting, false, false, hidden},
      {false, ConnPhase::connected, true, false, hidden},
      {true, std::nullopt, false, false, textOnly},
      {true, ConnPhase::connecting, false, false, textOnly},
      {true, ConnPhase::reconnecting, false, false, textOnly},
      {true, ConnPhase::gaveUp, false, false, textOnly},
      {true, ConnPhase::policyBlocked, false, false, textOnly},
      {true, ConnPhase::connected, false, false, textOnly},
      {true, ConnPhase::connected, true, false, offered},
      {true, ConnPhase::connected, true, true, {.shown = true, .busy = true}},
      {true, ConnPhase::gaveUp, false, true, {.shown = true, .busy = true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tmuxMissingBannerShape(c.missing, c.phase, c.openHandle, c.busy), c.shape)
        << c.missing << " " << (c.phase ? connPhaseName(*c.phase) : "none") << " " << c.openHandle << " " << c.busy;
  }
}

TEST(TmuxInstallReport, tells_each_outcome_and_cuts_a_failure_to_its_first_line) {
  const std::string limit(120, 'x');
  struct Case {
    RemoteTmuxInstallResult result;
    TmuxInstallReport report;
  };
  // The third field is the bare command and is set for the manual outcome alone. A failure is cut
  // to its first line, trimmed and then limited to 120 characters: limit + "y" has 121, so the
  // first 120 stay and "…" follows.
  const Case cases[] = {
      {RemoteTmuxInstalled{}, {SnackBarKind::success, "tmux installed", std::nullopt}},
      {RemoteTmuxNeedsManual{"sudo apt-get install -y tmux"},
       {SnackBarKind::warning, "Command copied — run it on the host: sudo apt-get install -y tmux",
        "sudo apt-get install -y tmux"}},
      {RemoteTmuxInstallFailed{limit}, {SnackBarKind::error, limit, std::nullopt}},
      {RemoteTmuxInstallFailed{limit + "y"}, {SnackBarKind::error, limit + "…", std::nullopt}},
      {RemoteTmuxInstallFailed{"  E: Unable to locate package tmux \nE: second line"},
       {SnackBarKind::error, "E: Unable to locate package tmux", std::nullopt}},
      {RemoteTmuxInstallFailed{limit + "y\nsecond line"}, {SnackBarKind::error, limit + "…", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(tmuxInstallReport(*test::english, c.result), c.report) << c.report.message;
  // Characters, not bytes: 120 two-byte letters stay whole.
  std::string umlauts;
  // 120 letters make 240 bytes, so a limit counted in bytes would cut this text in half. The 121st
  // letter is the first to be cut.
  for (int i = 0; i < 120; ++i) umlauts += "\xC3\xBC";
  EXPECT_EQ(tmuxInstallFailureLine(umlauts), umlauts);
  EXPECT_EQ(tmuxInstallFailureLine(umlauts + "\xC3\xBC"), umlauts + "…");
}

// The banner model over the real connection registry and a saved host on
// a private sshd, whose sudo only notes what it was asked.
class TmuxMissingBannerModelTest : public test::RealConnectionsFixture {
 protected:
  void SetUp() override {
    RealConnectionsFixture::SetUp();
    if (IsSkipped()) return;
    machines_.add({});
    users_.add(AuthUser{"user-1"});
    auto overrides = realConnectorOverrides();
    // Overrides are given when a container is made, so the one from the base SetUp is dropped
    // below and built again with this installer.
    overrides.push_back(tmuxInstallerProvider.overrideWithValue(std::make_shared<const TmuxInstaller>(appDir_.path())));
    real_.reset();
    real_.emplace(std::move(overrides));
    host_ = sshd_.hostConfig();
    host_.id = "build-box";
    // Key and host are saved through container_, while model and connection come from real_, which
    // finds them under the same id.
    run(container_->read(keyStoreProvider)->write(host_.id, sshd_.privateKey()));
    run(container_->read(databaseProvider)->upsertSshHost(host_));
    const auto sudo = sshd_.home() / "bin" / "sudo";
    std::filesystem::create_directories(sudo.parent_path());
    // Each call adds one line with its arguments, so the log also tells how often sudo was asked.
    // The temporary stream closes at the end of this statement, before the mode is set.
    std::ofstream(sudo) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/sudo.log\"\nexit 1\n";
    // A file written by a stream is not executable, and the shell could not run it as a command.
    std::filesystem::permissions(sudo, std::filesystem::perms(0755));
  }

  std::unique_ptr<TmuxMissingBannerModel> model() {
    return std::make_unique<TmuxMissingBannerModel>(*real_, host_.id, [this] { ++changes_; });
  }
  void markMissing(const std::string& hostId) { real_->read(tmuxMissingHostsProvider.notifier())->markMissing(hostId); }
  void connect() {
    auto connection = await(real_->read(connectionManagerProvider)->get(host_.id));
    // Waits in real time, because the ssh connection does not follow a test clock.
    ASSERT_TRUE(test::runUntilReal(loop(), [&] { return connection->currentState().phase == ConnPhase::connected; }));
  }

  test::SshdFixture sshd_;
  test::TempDir appDir_;
  HostConfig host_;
  int changes_ = 0;
};

TEST_F(TmuxMissingBannerModelTest, shows_for_a_missing_host_only_and_offers_the_install_once_connected) {
  // Built before anything is marked, so the shapes below come from changes the model hears of, not
  // from its first look.
  auto banner = model();
  markMissing("another-host");
  EXPECT_EQ(banner->shape(), TmuxMissingBannerShape{}) << "another host's tmux is not this one's";

  markMissing(host_.id);
  EXPECT_EQ(banner->shape(), TmuxMissingBannerShape{.shown = true}) << "no connection yet";
  // Taken after the host was marked, so a higher count later is due to the connection alone.
  const int before = changes_;
  connect();
  EXPECT_EQ(banner->shape(), (TmuxMissingBannerShape{.shown = true, .installOffered = true}));
  EXPECT_GT(changes_, before) << "the view hears of the button without being rebuilt";

  real_->read(tmuxMissingHostsProvider.notifier())->markPresent(host_.id);
  EXPECT_EQ(banner->shape(), TmuxMissingBannerShape{});
}

TEST_F(TmuxMissingBannerModelTest, two_quick_presses_start_one_install_and_the_outcome_frees_the_button) {
  auto banner = model();
  markMissing(host_.id);
  connect();
  std::vector<RemoteTmuxInstallResult> outcomes;
  EXPECT_TRUE(banner->install([&](const auto& result) { outcomes.push_back(result); }));
  // Busy as soon as install() returns, before the loop has run. This is what turns the second
  // press away.
  EXPECT_EQ(banner->shape(), (TmuxMissingBannerShape{.shown = true, .busy = true}));
  // A refused press returns false, and its callback adds no outcome to the one counted below.
  EXPECT_FALSE(banner->install([&](const auto& result) { outcomes.push_back(result); }));
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return !outcomes.empty(); }, std::chrono::seconds(60)));
  EXPECT_EQ(outcomes.size(), 1u);
  // The outcome ends busy and offers the button again. The host is still marked as missing, so the
  // banner stays.
  EXPECT_EQ(banner->shape(), (TmuxMissingBannerShape{.shown = true, .installOffered = true}));
  // Debian's package manager, asked once through sudo; tmux on PATH or the
  // fixed command for the user, never text from the host.
  EXPECT_EQ(test::readWholeFile(sshd_.home() / "sudo.log"), "-n apt-get install -y tmux\n");
  if (const auto* manual = std::get_if<RemoteTmuxNeedsManual>(&outcomes[0])) {
    EXPECT_EQ(manual->command, "sudo apt-get install -y tmux");
  } else {
    EXPECT_TRUE(std::holds_alternative<RemoteTmuxInstalled>(outcomes[0]));
  }
}

}  // namespace
}  // namespace vessa
