#include "services/host_sessions/tmux_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/text/ascii_text.h"
#include "core/io/process_runner.h"
#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "domain/host_sessions/tmux_launch.h"
#include "services/host_sessions/tmux_launch.h"
#include "services/host_sessions/tmux_listing.h"
#include "support/fake_agent.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Set by the test that reruns the cases below where /usr/bin holds no tmux
// and no package manager.
constexpr const char* kToolsHiddenVariable = "VESSA_TEST_SYSTEM_TOOLS_HIDDEN";
constexpr const char* kSystemTmux = "/usr/bin/tmux";

void writeFile(const fs::path& path, const std::string& content, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << content; }
  fs::permissions(path, mode);
}

class TmuxInstallerTest : public test::LoopTest {
 protected:
  void connect() {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<test::SshdFixture>();
    handle_ = run(test::connectToSshd(*sshd_, dir_.path()));
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  // The same file for both processors: the test host is one of them.
  void bundle(const std::string& bytes) {
    for (auto target : {BundledTmuxTarget::linuxX64, BundledTmuxTarget::linuxArm64}) {
      writeFile(appDir_ / std::string(*bundledTmuxRelativePath(target)), bytes);
    }
  }
  // A program in ~/bin of the sessions, which the path prefix adds.
  void hostTool(const std::string& name, const std::string& script) {
    writeFile(sshd_->home() / "bin" / name, "#!/bin/sh\n" + script, fs::perms(0755));
  }
  void passwordlessSudo() {
    hostTool("sudo", "printf '%s\\n' \"$*\" >> \"$HOME/sudo.log\"\n[ \"$1\" = -n ] && shift\nexec \"$@\"\n");
  }
  void fakeAptGet() {
    hostTool("apt-get",
             "printf '%s\\n' \"$*\" >> \"$HOME/apt-get.log\"\n[ \"$*\" = 'install -y tmux' ] || exit 100\n"
             "printf '#!/bin/sh\\necho tmux 3.3a\\n' > \"$HOME/bin/tmux\"; chmod 755 \"$HOME/bin/tmux\"\n"
             "echo 'Setting up tmux'\n");
  }
  RemoteTmuxInstallResult install() { return run(TmuxInstaller(appDir_.path()).installTmuxRemote(handle_)); }

  test::TempDir dir_;
  test::TempDir appDir_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(TmuxInstallerTest, copies_the_private_executable_to_a_host_it_runs_on) {
  if (!fs::exists(kSystemTmux)) GTEST_SKIP() << "no tmux to bundle";
  connect();
  const auto tmux = test::readWholeFile(kSystemTmux);
  bundle(tmux);
  passwordlessSudo();
  EXPECT_EQ(install(), RemoteTmuxInstallResult(RemoteTmuxInstalled{}));
  const auto installed = sshd_->home() / ".vessalink/bin/tmux";
  EXPECT_TRUE(test::readWholeFile(installed) == tmux);
  EXPECT_EQ(test::permissionBits(installed), 0755u);
  EXPECT_EQ(test::permissionBits(sshd_->home() / ".vessalink"), 0700u);
  EXPECT_FALSE(fs::exists(sshd_->home() / "sudo.log")) << "the package manager ran as well";
}

TEST_F(TmuxInstallerTest, provisions_this_computer_once_and_then_only_checks) {
  if (!fs::exists(kSystemTmux)) GTEST_SKIP() << "no tmux to bundle";
  if (!run(localBundledTmuxTarget())) GTEST_SKIP() << "no private tmux for this processor";
  test::TempDir home;
  const TmuxInstaller installer(appDir_.path());
  EXPECT_THROW(run(installer.provisionBundledTmuxLocal(home.path().string())), PlatformError);

  bundle(test::readWholeFile(kSystemTmux));
  EXPECT_TRUE(run(installer.provisionBundledTmuxLocal(home.path().string())));
  const auto installed = home / ".vessalink/bin/tmux";
  EXPECT_EQ(test::permissionBits(installed), 0755u);
  struct stat first {};
  ASSERT_EQ(::stat(installed.c_str(), &first), 0);
  EXPECT_TRUE(run(installer.provisionBundledTmuxLocal(home.path().string())));
  struct stat second {};
  ASSERT_EQ(::stat(installed.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino) << "the same executable was written again";

  bundle("#!/bin/sh\necho 'not tmux'\n");
  EXPECT_FALSE(run(installer.provisionBundledTmuxLocal(home.path().string())));
  EXPECT_FALSE(run(installer.provisionBundledTmuxLocal(std::string())));
  EXPECT_FALSE(run(provisionPrivilegeClientLocal()));
}

TEST_F(TmuxInstallerTest, macos_has_no_private_executable_here) {
  auto error = failureOf(TmuxInstaller(appDir_.path()).loadBundledTmuxAsset(BundledTmuxTarget::macos));
  ASSERT_NE(errorAs<UnsupportedError>(error), nullptr);
  EXPECT_EQ(errorAs<UnsupportedError>(error)->message(), "Bundled tmux is unavailable on linux");
}

// Run by cases_without_system_tools_run_where_usr_bin_hides_them.
class TmuxInstallWithoutSystemTools : public TmuxInstallerTest {
 protected:
  void SetUp() override {
    if (!std::getenv(kToolsHiddenVariable)) GTEST_SKIP() << "runs only where /usr/bin hides tmux and apt-get";
    connect();
  }
};

TEST_F(TmuxInstallWithoutSystemTools, a_private_executable_that_does_not_run_falls_through_to_passwordless_sudo) {
  bundle("not an executable");
  passwordlessSudo();
  fakeAptGet();
  EXPECT_EQ(install(), RemoteTmuxInstallResult(RemoteTmuxInstalled{}));
  EXPECT_EQ(test::readWholeFile(sshd_->home() / "sudo.log"), "-n apt-get install -y tmux\n");
  EXPECT_EQ(test::readWholeFile(sshd_->home() / "apt-get.log"), "install -y tmux\n");
}

TEST_F(TmuxInstallWithoutSystemTools, sudo_that_wants_a_password_leaves_the_command_to_the_user) {
  hostTool("sudo", "echo 'sudo: a password is required' >&2\nexit 1\n");
  fakeAptGet();
  EXPECT_EQ(install(), RemoteTmuxInstallResult(RemoteTmuxNeedsManual{"sudo apt-get install -y tmux"}));
  EXPECT_FALSE(fs::exists(sshd_->home() / "apt-get.log"));
}

TEST_F(TmuxInstallWithoutSystemTools, a_linux_host_on_aarch64_receives_the_aarch64_executable) {
  // ~/.vessalink/bin comes first on the host's PATH, so this uname answers.
  writeFile(sshd_->home() / ".vessalink/bin/uname", "#!/bin/sh\necho 'Linux aarch64'\n", fs::perms(0755));
  writeFile(appDir_ / std::string(*bundledTmuxRelativePath(BundledTmuxTarget::linuxX64)), "not for this host");
  const std::string arm = "#!/bin/sh\necho 'tmux 3.3a'\n";
  writeFile(appDir_ / std::string(*bundledTmuxRelativePath(BundledTmuxTarget::linuxArm64)), arm);
  passwordlessSudo();
  EXPECT_EQ(install(), RemoteTmuxInstallResult(RemoteTmuxInstalled{}));
  EXPECT_EQ(test::readWholeFile(sshd_->home() / ".vessalink/bin/tmux"), arm);
  EXPECT_FALSE(fs::exists(sshd_->home() / "sudo.log"));
}

TEST_F(TmuxInstallWithoutSystemTools, a_macos_host_goes_straight_to_the_package_manager) {
  writeFile(sshd_->home() / ".vessalink/bin/uname", "#!/bin/sh\necho 'Darwin arm64'\n", fs::perms(0755));
  bundle("#!/bin/sh\necho 'tmux 3.3a'\n");
  hostTool("brew", "printf '%s\\n' \"$*\" >> \"$HOME/brew.log\"\necho 'Error: no bottle' >&2\nexit 1\n");
  EXPECT_EQ(install(), RemoteTmuxInstallResult(RemoteTmuxInstallFailed{"Error: no bottle"}));
  EXPECT_EQ(test::readWholeFile(sshd_->home() / "brew.log"), "install tmux\n");
  EXPECT_FALSE(fs::exists(sshd_->home() / ".vessalink/bin/tmux"));
}

TEST_F(TmuxInstallWithoutSystemTools, without_a_private_executable_or_package_manager_the_user_gets_advice) {
  EXPECT_EQ(install(), RemoteTmuxInstallResult(RemoteTmuxNeedsManual{std::string(kManualTmuxInstallAdvice)}));
}

TEST_F(TmuxInstallerTest, cases_without_system_tools_run_where_usr_bin_hides_them) {
  if (std::getenv(kToolsHiddenVariable)) GTEST_SKIP() << "already inside";
  if (::geteuid() != 0 || !test::SshdFixture::available()) GTEST_SKIP() << "needs root and sshd";
  // A private mount namespace in which /usr/bin shows links to everything
  // but tmux and the package managers; the cases run again in there.
  const std::string hide =
      "set -e; mount --make-rprivate /; original=\"$1/original\"; view=\"$1/view\"; mkdir \"$original\" \"$view\"; "
      "mount --bind /usr/bin \"$original\"; cp -s \"$original\"/* \"$view\"/ 2>/dev/null || true; "
      "for name in tmux apt-get apt dnf apk brew sudo; do rm -f \"$view/$name\"; done; "
      "mount --bind \"$view\" /usr/bin; exec \"$2\" --gtest_filter='TmuxInstallWithoutSystemTools.*'";
  ProcessOptions probe;
  probe.argv = {"unshare", "--mount", "true"};
  if (run(runProcess(probe)).exitCode != 0) GTEST_SKIP() << "no private mount namespace here";
  ProcessOptions options;
  options.argv = {"unshare", "--mount", "/bin/sh", "-c", hide, "sh", dir_.path().string(),
                  fs::read_symlink("/proc/self/exe").string()};
  options.environment = {{kToolsHiddenVariable, "1"}};
  options.timeLimit = seconds(120);
  auto result = run(runProcess(options));
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("[  PASSED  ] 5 tests"), std::string::npos) << result.standardOutput;
}

// The private tmux that scripts/build-private-tmux.sh put beside this build's
// program, on a host whose PATH finds neither tmux nor a package manager:
// the copy is the only way the host gets tmux.
class PrivateTmuxOnBareHost : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    const auto target = run(localBundledTmuxTarget());
    if (!target) GTEST_SKIP() << "no private tmux for this processor";
    bundled_ = fs::path(test::programDirectoryPath()) / std::string(*bundledTmuxRelativePath(*target));
    if (!fs::exists(bundled_)) GTEST_SKIP() << "no private tmux at " << bundled_.string() << ": " << whyNotBuilt();
    tmux_ = std::make_unique<test::TmuxFixture>(test::TmuxFixtureOptions{.program = bundled_});
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{
        .sessionHome = tmux_->home(), .tmuxTmpDir = tmux_->tmuxTmpDir(), .path = toolsWithoutTmux().string()});
    handle_ = run(test::connectToSshd(*sshd_, keys_.path()));
    // The path prefix adds directories such as /usr/local/bin, which a
    // machine may keep a tmux or a package manager in.
    const auto found = hostOutput(tmuxOnPathCommand());
    const auto manager = hostOutput(detectRemotePackageManagerCommand());
    if (!found.empty() || manager != "none") {
      GTEST_SKIP() << "the host's PATH still finds tmux (" << found << ") or a package manager (" << manager << ")";
    }
  }
  void TearDown() override {
    if (handle_) handle_->close();
    handle_.reset();
    sshd_.reset();
    tmux_.reset();
  }

  static std::string whyNotBuilt() {
    const auto note = fs::path(test::privateTmuxWorkPath()) / "not-built.txt";
    if (fs::exists(note)) return std::string(trimAsciiSpace(test::readWholeFile(note)));
    return "scripts/build-private-tmux.sh builds it (scripts/test.sh runs it)";
  }
  // Links to this computer's programs but tmux and the package managers.
  fs::path toolsWithoutTmux() {
    const auto tools = scratch_.path() / "tools";
    fs::create_directories(tools);
    const std::set<std::string> hidden = {"tmux", "brew", "apt-get", "apt", "dnf", "apk"};
    for (const char* directory : {"/usr/bin", "/bin"}) {
      for (const auto& entry : fs::directory_iterator(directory)) {
        const auto name = entry.path().filename();
        if (hidden.contains(name.string()) || fs::exists(fs::symlink_status(tools / name))) continue;
        fs::create_symlink(entry.path(), tools / name);
      }
    }
    return tools;
  }
  std::string hostOutput(const std::string& command) {
    return std::string(trimAsciiSpace(run(handle_->run(shCommand(command)))));
  }

  test::TempDir keys_;
  test::TempDir scratch_;
  fs::path bundled_;
  std::unique_ptr<test::TmuxFixture> tmux_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(PrivateTmuxOnBareHost, the_copy_from_beside_the_program_runs_the_hosts_agent_sessions) {
  const auto folder = tmux_->home() / "project";
  fs::create_directories(folder);
  const ProjectConfig project{"p", "p", "host", folder.string(), std::nullopt};
  const auto before = failureOf(TmuxService().discover(handle_, {project}));
  ASSERT_NE(errorAs<TmuxMissing>(before), nullptr);

  ASSERT_EQ(run(TmuxInstaller(test::programDirectoryPath()).installTmuxRemote(handle_)),
            RemoteTmuxInstallResult(RemoteTmuxInstalled{}));
  const auto installed = tmux_->home() / ".vessalink/bin/tmux";
  EXPECT_TRUE(test::readWholeFile(installed) == test::readWholeFile(bundled_));
  EXPECT_EQ(test::permissionBits(installed), 0755u);
  EXPECT_EQ(hostOutput(tmuxOnPathCommand()), installed.string());

  // An agent started the way the application starts one, in a server of the
  // copied executable, listed with its binding.
  const std::string name = agentSessionName("5e0c7a1d-private-tmux");
  const TmuxAgentBinding binding{"claude",     "5e0c7a1d", "rt-1",       "launch-1",
                                 std::nullopt, "work",     std::nullopt, std::nullopt};
  const auto transcript = tmux_->home() / "agent.jsonl";
  const auto agentLine =
      shellQuote(test::fakeAgentBinary().string()) + " --transcript " + shellQuote(transcript.string());
  run(ensureAgentSession(handle_, agentLine, std::nullopt, folder.string(), name, {.binding = binding}));
  std::string screen;
  ASSERT_TRUE(tmux_->waitForPane(
      "=" + name + ":", [](const std::string& text) { return text.find("│ ❯") != std::string::npos; },
      std::chrono::seconds(15), &screen))
      << screen;
  const auto server = tmux_->tmuxOrThrow({"display-message", "-p", "-t", "=" + name + ":", "#{pid}"});
  EXPECT_EQ(fs::read_symlink("/proc/" + std::string(trimAsciiSpace(server)) + "/exe"), installed);

  const auto listed = run(TmuxService().discover(handle_, {project}));
  ASSERT_FALSE(listed.projects.empty());
  ASSERT_EQ(listed.projects[0].sessions.size(), 1u);
  EXPECT_EQ(listed.projects[0].sessions[0].name, name);
  EXPECT_EQ(listed.projects[0].sessions[0].binding, binding);
}

}  // namespace
}  // namespace vessa
