#include "services/host_setup/host_setup_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/errors.h"
#include "data/keyring/key_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "domain/host_setup/setup_checks.h"
#include "domain/linux_autostart/linux_host_tools.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr char debianRelease[] = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";

// The stream sits in a block of its own so the file is flushed and closed before its mode is set.
// Setting the mode afterwards also makes it exact, whatever the umask is.
void writeFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  fs::permissions(path, mode);
}

// A home of the test's own and a folder of stand-in programs put first on
// PATH, each writing its arguments (one per line, then "--") and what
// LC_ALL held to calls/<name>.
class HostSetupIoTest : public test::LoopTest {
 protected:
  void SetUp() override {
    environment_.set("HOME", (directory_.path() / "home").string());
    // Cleared so that a test run started by systemd itself does not make the code ask systemctl.
    environment_.set("INVOCATION_ID", std::nullopt);
    environment_.set("PATH", (directory_.path() / "bin").string() + ":" + std::getenv("PATH"));
    fs::create_directories(directory_.path() / "home");
    fs::create_directories(directory_.path() / "calls");
    system_.osRelease = directory_.path() / "os-release";
    writeFile(system_.osRelease, debianRelease);
    // One path that does not exist, so no polkit agent of the host can be started by accident.
    system_.polkitAgents = std::vector<std::string>{(directory_.path() / "no-agent").string()};
    system_.sshPort = closedPort();
  }

  // A program that records its call and runs `body` (sh).
  void standIn(const std::string& name, const std::string& body) {
    // Calls are appended, so the record grows over the whole test and survives a second standIn of
    // the same name. The body comes last, so its exit code is the program's.
    const auto calls = (directory_.path() / "calls" / name).string();
    writeFile(directory_.path() / "bin" / name,
              "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf 'LC_ALL=%s\\n--\\n' \"$LC_ALL\"; } >> '" +
                  calls + "'\n" + body + "\n",
              fs::perms(0755));
  }
  // No file means the program was never called, which reads as empty text.
  std::string calls(const std::string& name) {
    const auto path = directory_.path() / "calls" / name;
    return fs::exists(path) ? test::readWholeFile(path) : std::string();
  }
  static int closedPort() {
    // A port nothing listens on: bound, then let go.
    return 1;
  }
  // The failure's text, or "(no failure)".
  std::string failureText(Task<void> task) {
    // Starts the task and turns the loop until it ends, so a failure comes back as text to compare
    // instead of being thrown into the test.
    auto future = std::move(task).start();
    if (!runUntil([&] { return future.isCompleted(); })) return "(never ended)";
    return future.hasError() ? errorMessage(future.error()) : "(no failure)";
  }
  fs::path entry() { return directory_.path() / "home/.config/autostart/com.vessalink.VessaLink.desktop"; }

  test::TempDir directory_;
  test::ScopedEnvironment environment_;
  LinuxHostSystem system_;
};

TEST_F(HostSetupIoTest, start_at_login_writes_exactly_the_entry_and_reads_it_back) {
  EXPECT_EQ(run(autostartStatus()), "disabled");
  run(setHostAutostartEnabled(true));
  EXPECT_EQ(test::readWholeFile(entry()),
            "[Desktop Entry]\nType=Application\nName=Vessa Link\nExec=/usr/bin/vessalink --hidden\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(run(autostartStatus()), "enabled");

  // An entry that starts another program is neither on nor off, and has a status of its own.
  writeFile(entry(), "[Desktop Entry]\nExec=/opt/other/vessalink\n");
  EXPECT_EQ(run(autostartStatus()), "invalid");

  // A link planted at the entry's path is replaced, not written through.
  const auto elsewhere = directory_.path() / "elsewhere.txt";
  // Writing through the link would overwrite this file, so its text is the proof that the link
  // itself was replaced.
  writeFile(elsewhere, "keep me");
  fs::remove(entry());
  fs::create_symlink(elsewhere, entry());
  run(setHostAutostartEnabled(true));
  EXPECT_EQ(test::readWholeFile(elsewhere), "keep me");
  EXPECT_FALSE(fs::is_symlink(entry()));
  EXPECT_EQ(run(autostartStatus()), "enabled");

  run(setHostAutostartEnabled(false));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(run(autostartStatus()), "disabled");
  // Turning off what is already off succeeds.
  run(setHostAutostartEnabled(false));
}

TEST_F(HostSetupIoTest, systemd_is_asked_only_under_systemd_and_its_unit_wins) {
  standIn("systemctl", "echo enabled-runtime");
  EXPECT_EQ(run(autostartStatus()), "disabled");
  EXPECT_EQ(calls("systemctl"), "");

  environment_.set("INVOCATION_ID", "0123abcd");
  EXPECT_EQ(run(autostartStatus()), "enabled");
  EXPECT_EQ(calls("systemctl"), "--user\nis-enabled\nvessalink-host.service\nLC_ALL=\n--\n");
  // Deleting the entry leaves the unit starting the program.
  run(setHostAutostartEnabled(false));
  EXPECT_EQ(run(autostartStatus()), "enabled");

  // systemctl is-enabled exits non-zero for a disabled unit, so exit code 1 here is an answer and
  // not a failed query.
  standIn("systemctl", "echo disabled; exit 1");
  EXPECT_EQ(run(autostartStatus()), "disabled");
}

TEST_F(HostSetupIoTest, without_a_home_start_at_login_fails_and_reads_off) {
  environment_.set("HOME", "");
  // Reading the status does not fail without a home; only turning the setting on has to report it.
  EXPECT_EQ(run(autostartStatus()), "disabled");
  EXPECT_EQ(failureText(setHostAutostartEnabled(true)), "Home directory is unavailable");
}

TEST_F(HostSetupIoTest, enabling_ssh_with_password_free_sudo_runs_the_fixed_script_and_checks_the_port) {
  standIn("sudo", "exit 0");
  standIn("pkexec", "exit 1");
  EXPECT_EQ(failureText(enableLinuxSsh(system_)), "SSH is enabled but is not reachable on localhost port 22.");
  const auto script = *linuxSshEnableScript(debianRelease);
  // Two calls: first -n true, which asks whether sudo works without a password, then /bin/sh -c
  // with the script. Only the second sets LC_ALL=C.
  EXPECT_EQ(calls("sudo"), "-n\ntrue\nLC_ALL=\n--\n-n\n/bin/sh\n-c\n" + script + "\nLC_ALL=C\n--\n");
  EXPECT_EQ(calls("pkexec"), "");

  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::SshdFixture sshd;
  // Nothing but the port has changed since the failing call, so the same commands now end in
  // success.
  system_.sshPort = sshd.port();
  EXPECT_EQ(failureText(enableLinuxSsh(system_)), "(no failure)");
}

TEST_F(HostSetupIoTest, enabling_ssh_without_sudo_asks_polkit_and_starts_an_agent_only_when_missing) {
  standIn("sudo", "exit 1");
  // Fails as pkexec does without an agent until the agent has started.
  const auto agentStarted = directory_.path() / "agent-started";
  standIn("pkexec", "if [ -e '" + agentStarted.string() +
                        "' ]; then exit 0; fi; echo 'Error: No authentication agent found.' >&2; exit 127");
  // The only agent path known so far does not exist, so there is nothing to start and the missing
  // agent is what gets reported.
  EXPECT_EQ(failureText(enableLinuxSsh(system_)), "The system authorization agent is unavailable.");

  const auto agent = directory_.path() / "agent";
  const auto agentPid = directory_.path() / "agent.pid";
  // exec keeps the shell's process id, so the id written to agent.pid is that of the running
  // sleep. The sleep ends by itself after 30 s if the test stops early.
  writeFile(agent, "#!/bin/sh\necho $$ > '" + agentPid.string() + "'\ntouch '" + agentStarted.string() + "'\nexec sleep 30\n",
            fs::perms(0755));
  // The first path is missing, so the search has to go on to the second.
  system_.polkitAgents = std::vector<std::string>{(directory_.path() / "none").string(), agent.string()};
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::SshdFixture sshd;
  system_.sshPort = sshd.port();
  EXPECT_EQ(failureText(enableLinuxSsh(system_)), "(no failure)");
  const auto made = calls("pkexec");
  // rfind with position 0 tests for a prefix: the record must begin with a call that turns off
  // pkexec's own text agent.
  EXPECT_EQ(made.rfind("--disable-internal-agent\n/bin/sh\n-c\n", 0), 0u) << made;
  EXPECT_NE(made.find("\nLC_ALL=C\n"), std::string::npos) << made;
  // The agent that helped is left running, as for the rest of a desktop session.
  const pid_t pid = std::stoi(test::readWholeFile(agentPid));
  // Signal 0 delivers nothing and only asks whether the process exists. The SIGTERM after it ends
  // the agent.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGTERM);
}

TEST_F(HostSetupIoTest, ssh_setup_failures_say_why) {
  standIn("sudo", "exit 1");
  standIn("pkexec", "echo 'Request dismissed' >&2; exit 126");
  // The message is built from pkexec's exit code and what it wrote to stderr.
  EXPECT_EQ(failureText(enableLinuxSsh(system_)), "SSH setup was cancelled or failed (exit 126). Request dismissed");

  writeFile(system_.osRelease, "ID=arch\n");
  EXPECT_EQ(failureText(enableLinuxSsh(system_)), "Automatic SSH setup is not supported on this distribution.");
  // Nothing ran for a distribution without a script.
  EXPECT_EQ(calls("sudo"), "-n\ntrue\nLC_ALL=\n--\n");
  EXPECT_EQ(run(linuxInstallCommand("tmux", system_)), std::nullopt);

  // The same request for tmux gives a command again once the file names a distribution with apt.
  writeFile(system_.osRelease, "ID=ubuntu\nID_LIKE=debian\n");
  EXPECT_EQ(run(linuxInstallCommand("tmux", system_)), "sudo apt install tmux");
  // A missing os-release means no install command, while enabling SSH has to fail.
  fs::remove(system_.osRelease);
  EXPECT_EQ(run(linuxInstallCommand("tmux", system_)), std::nullopt);
  EXPECT_NE(failureText(enableLinuxSsh(system_)), "(no failure)");
}

TEST_F(HostSetupIoTest, the_port_probe_and_keyscan_read_this_computers_ssh_server) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  // Asked before the server exists, so that the later yes is known to come from sshd.
  EXPECT_FALSE(run(remoteLoginAvailable(system_)));
  test::SshdFixture sshd;
  system_.sshPort = sshd.port();
  EXPECT_TRUE(run(remoteLoginAvailable(system_)));
  const auto fingerprint = sshEd25519HostKeyMd5(run(sshKeyscanLocal(system_)));
  ASSERT_TRUE(fingerprint);
  // The computed fingerprint carries no prefix, so MD5: is added to match the fixture's form.
  EXPECT_EQ("MD5:" + *fingerprint, sshd.hostKeyFingerprint("md5"));
}

// The keyring probe against a keyring of the test's own.
class SecureStorageProbeTest : public test::LoopTest {
 protected:
  // Clears the reports first, so each probe is judged by its own. Only the code is kept; the
  // second argument is dropped.
  std::string probe(std::shared_ptr<SecureKeyring> keyring) {
    reports_.clear();
    return run(secureStorageStatus([this](std::string code, std::string) { reports_.push_back(code); }, keyring,
                                   fallback_));
  }
  test::TempDir directory_;
  // Shared by the probes of one test, so a secret written to the files is still there for the next
  // probe.
  std::shared_ptr<LinuxSecretFallbackStore> fallback_ =
      std::make_shared<LinuxSecretFallbackStore>([path = directory_.path()]() -> fs::path { return path; });
  std::vector<std::string> reports_;
};

// The steps build on each other and cannot be reordered: one daemon is used open, then locked,
// then stopped, and last with a secret already in the fallback files.
TEST_F(SecureStorageProbeTest, answers_by_what_the_keyring_does_and_leaves_no_probe_behind) {
  std::optional<test::PrivateKeyring> daemon;
  try {
    daemon.emplace();
  } catch (const std::exception& error) {
    // The private keyring throws when it cannot be set up on this machine, which is a reason to
    // skip and not a failure.
    GTEST_SKIP() << error.what();
  }
  auto keyring = std::make_shared<SecretServiceKeyring>("com.vessalink.test.HostSetupProbe");
  EXPECT_EQ(probe(keyring), "available");
  EXPECT_TRUE(reports_.empty());
  // The key the probe writes under; reading nothing back shows that it cleaned up after itself.
  EXPECT_EQ(keyring->read("host_setup_secure_storage_probe_v1"), std::nullopt);

  daemon->lockDefaultCollection();
  EXPECT_EQ(probe(keyring), "keyringLocked");
  EXPECT_EQ(reports_, std::vector<std::string>{keyringLockedCode});

  daemon->stopKeyring();
  EXPECT_EQ(probe(keyring), "secretServiceUnavailable");
  EXPECT_EQ(reports_, std::vector<std::string>{keyringUnavailableCode});

  // With secrets kept in the protected files, the app still works.
  run(fallback_->writeSecure("host_key_a", "secret", keyring));
  EXPECT_EQ(probe(keyring), "fileFallback");
  // The fallback changes the status but not the report: the unavailable keyring is still passed
  // on.
  EXPECT_EQ(reports_, std::vector<std::string>{keyringUnavailableCode});
}

TEST_F(SecureStorageProbeTest, a_keyring_without_a_default_collection_is_missing) {
  std::optional<test::PrivateKeyring> daemon;
  try {
    daemon.emplace(test::KeyringSetup::noDefaultCollection);
  } catch (const std::exception& error) {
    GTEST_SKIP() << error.what();
  }
  EXPECT_EQ(probe(std::make_shared<SecretServiceKeyring>("com.vessalink.test.HostSetupProbe")), "keyringMissing");
  EXPECT_EQ(reports_, std::vector<std::string>{keyringMissingCode});
}

// Preparing the keyring when no Secret Service answers: GNOME Keyring is
// started only when it is installed; the keyring is asked again for 3 s and
// its own failure is what the user reads.
TEST_F(SecureStorageProbeTest, preparing_starts_the_desktop_keyring_only_when_it_is_installed) {
  std::optional<test::PrivateKeyring> daemon;
  try {
    daemon.emplace();
  } catch (const std::exception& error) {
    GTEST_SKIP() << error.what();
  }
  daemon->stopKeyring();
  auto keyring = std::make_shared<SecretServiceKeyring>("com.vessalink.test.HostSetupPrepare");
  test::ScopedEnvironment environment;
  const auto bin = directory_.path() / "bin";
  const auto asked = directory_.path() / "asked";
  fs::create_directories(bin);
  // True only for a PlatformError with this code; the null check covers a failure of another type.
  const auto unavailable = [](const std::exception_ptr& failure) {
    const auto* platform = errorAs<PlatformError>(failure);
    return platform != nullptr && platform->code() == keyringUnavailableCode;
  };

  // Copied into a string before PATH is changed, since the pointer from getenv may not outlive the
  // change.
  const std::string systemPath = std::getenv("PATH");
  // The folder is still empty, so no gnome-keyring-daemon can be found, not even one installed on
  // the host.
  environment.set("PATH", bin.string());
  EXPECT_TRUE(unavailable(failureOf(prepareLinuxKeyring(keyring))));
  EXPECT_FALSE(fs::exists(asked));

  // A stand-in that says how it was asked and starts nothing.
  writeFile(bin / "gnome-keyring-daemon", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked.string() + "'\n",
            fs::perms(0755));
  environment.set("PATH", bin.string() + ":" + systemPath);
  const auto started = now();
  EXPECT_TRUE(unavailable(failureOf(prepareLinuxKeyring(keyring))));
  EXPECT_EQ(test::readWholeFile(asked), "--start\n--components=secrets\n");
  EXPECT_GE(now() - started, seconds(3)) << "the keyring was asked again until 3 s had passed";
}

}  // namespace
}  // namespace vessa
