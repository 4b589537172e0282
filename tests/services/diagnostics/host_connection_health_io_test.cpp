/*
 * Runs the SSH health probes against real sockets, a real sshd and real programs, and checks how
 * each outcome is worded. Port probes must tell an open, a closed and a silent port apart; program
 * runs must tell an answer from no answer. The last two tests run the whole probe, whose findings
 * are then judged by healthLoginUser and healthSshdConfig. Tests that need sshd are skipped when
 * it is not installed.
 */
#include "services/diagnostics/host_connection_health_io.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/process_runner.h"
#include "support/closed_port.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::SshdFixture;

// Uses the effective user, the same one "id -un" prints, so the two can be compared. A user
// without a passwd entry gives an empty name.
std::string currentLoginName() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? entry->pw_name : "";
}

// A loopback listener that never accepts and whose queue is already full,
// so the kernel leaves every further connect unanswered.
class SilentLoopbackPort {
 public:
  SilentLoopbackPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind lets the kernel pick a free one; getsockname then writes
    // the chosen port back into this structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("silent listener not set up");
    }
    port_ = ntohs(address.sin_port);
    // Even with a backlog of 0 Linux queues one finished connection. This socket takes that place,
    // so it must connect before the port is handed to a test.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("silent listener not filled");
    }
  }
  ~SilentLoopbackPort() {
    ::close(filler_);
    ::close(listener_);
  }
  SilentLoopbackPort(const SilentLoopbackPort&) = delete;
  SilentLoopbackPort& operator=(const SilentLoopbackPort&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

class HostConnectionHealthIoTest : public test::LoopTest {};

TEST_F(HostConnectionHealthIoTest, a_port_probe_tells_answering_refusing_and_silent_ports_apart) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  SshdFixture sshd;
  SilentLoopbackPort silent;
  struct Case {
    const char* name;
    std::string address;
    int port;
    const char* expected;
  };
  // "localhost" fails although sshd is listening there: the probe takes numeric addresses and does
  // not resolve names. Port 0 is likewise "unknown", because neither case says anything about a
  // server.
  const std::vector<Case> cases = {
      {"sshd listening", "127.0.0.1", sshd.port(), "ok"},
      {"nothing listening", "127.0.0.1", test::closedLoopbackPort(), "refused"},
      {"a listener that never answers", "127.0.0.1", silent.port(), "timeout"},
      {"not an address", "localhost", sshd.port(), "unknown"},
      {"no such port", "127.0.0.1", 0, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(sshPortHealth(c.address, c.port)), c.expected) << c.name;
  // The answering probe was a real connection to the server.
  EXPECT_TRUE(test::runUntilReal(loop(), [&] { return sshd.connectionsSeen() >= 1; }));
}

TEST(AdvertisedSshAddresses, leave_out_loopback_interfaces_and_link_local_addresses) {
  // In these rows the third value is true for the lo entries and the fourth for addresses written
  // as IPv6.
  const std::vector<InterfaceAddress> listed = {
      {"lo", "127.0.0.1", true, false},     {"lo", "::1", true, true},
      {"eth0", "192.168.1.20", false, false}, {"eth0", "169.254.10.3", false, false},
      {"eth0", "fe80::fc:ff:fe00:1", false, true}, {"eth0", "fd00::2", false, true},
      {"wg0", "100.101.102.103", false, false},
  };
  EXPECT_EQ(advertisedSshAddresses([&] { return listed; }),
            (std::vector<std::string>{"192.168.1.20", "fd00::2", "100.101.102.103"}));
  const std::vector<InterfaceAddress> loopbackOnly = {{"lo", "127.0.0.1", true, false}};
  EXPECT_TRUE(advertisedSshAddresses([&] { return loopbackOnly; }).empty());
  const InterfaceLister failing = []() -> std::vector<InterfaceAddress> { throw std::runtime_error("no list"); };
  // A lister that throws gives an empty list, the same as having no address to advertise.
  EXPECT_TRUE(advertisedSshAddresses(failing).empty());
}

TEST_F(HostConnectionHealthIoTest, a_program_answers_with_its_status_and_output_unless_it_cannot_run_or_overruns) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::optional<HealthProgramAnswer> expected;
  };
  // A non-zero exit is still an answer, so status 3 comes back with the output printed before it.
  // nullopt is kept for programs that did not start or did not finish; the 30 seconds of sleep lie
  // beyond the limit.
  const std::vector<Case> cases = {
      {"id", {"/usr/bin/id", "-un"}, HealthProgramAnswer{0, currentLoginName() + "\n"}},
      {"a failing program", {"/bin/sh", "-c", "echo partial; exit 3"}, HealthProgramAnswer{3, "partial\n"}},
      {"no such program", {"/nonexistent/health-probe"}, std::nullopt},
      {"a program past the limit", {"/bin/sleep", "30"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(run(runHealthProgram(c.argv)), c.expected) << c.name;
}

// An sshd configuration of the test's own with a host key readable by the
// user running the tests, so sshd can dump it without root.
class SshdDumpConfig {
 public:
  explicit SshdDumpConfig(test::LoopDriver& driver, const std::string& lines) {
    ProcessOptions keygen;
    // The empty -N sets no passphrase, so ssh-keygen does not stop to ask for one.
    keygen.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir_ / "host_key").string()};
    const ProcessResult made = driver.run(runProcess(std::move(keygen)));
    if (made.exitCode != 0) throw std::runtime_error("host key not made: " + made.standardError);
    // HostKey has to come before the caller's lines: everything after a Match line belongs to that
    // block, and HostKey is not allowed inside one.
    std::ofstream(dir_ / "sshd_config") << "HostKey " << (dir_ / "host_key").string() << "\n" << lines;
  }
  std::string path() const { return (dir_ / "sshd_config").string(); }

 private:
  // Holds the key and the configuration, so the path handed out is good only while this object
  // lives.
  test::TempDir dir_;
};

TEST(ProbeHostSsh, probes_loopback_and_advertised_addresses_and_asks_sshd_about_the_login_user) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::LoopDriver driver;
  SshdFixture sshd;
  SshdDumpConfig config(driver, "PubkeyAuthentication yes\nAuthorizedKeysFile %h/.ssh/authorized_keys\n");
  // A stand-in for a LAN address that keeps every probe on 127.0.0.1.
  const std::vector<InterfaceAddress> listed = {{"lo", "127.0.0.1", true, false},
                                                {"test0", "127.0.0.1", false, false}};
  struct Case {
    const char* name;
    int advertisedPort;
    std::optional<std::string> configFile;
    // One entry per probed address. Only test0 gives one, because the lo row is left out.
    std::vector<std::string> advertised;
    const char* sshdConfig;
  };
  // The second row closes the advertised port while loopback stays "ok", so the two results do not
  // depend on each other. The third shows that a missing configuration affects only the verdict on
  // sshd's settings.
  const std::vector<Case> cases = {
      {"sshd on the advertised port", sshd.port(), config.path(), {"ok"}, "expected"},
      {"nothing on the advertised port", test::closedLoopbackPort(), config.path(), {"refused"}, "expected"},
      {"a configuration sshd cannot read", sshd.port(), config.path() + ".missing", {"ok"}, "unknown"},
  };
  for (const auto& c : cases) {
    // Built anew for each case because it is moved into the probe. The lambda refers to listed,
    // which outlives the run.
    HostSshProbeSetup setup;
    setup.loopbackPort = sshd.port();
    setup.interfaces = [&] { return listed; };
    setup.sshdConfigFile = c.configFile;
    const HostSshProbeFindings findings = driver.run(probeHostSsh(c.advertisedPort, std::move(setup)));
    EXPECT_EQ(findings.loopback, "ok") << c.name;
    EXPECT_EQ(findings.advertised, c.advertised) << c.name;
    EXPECT_EQ(findings.loginUser, (HealthProgramAnswer{0, currentLoginName() + "\n"})) << c.name;
    // The name is taken from the raw program answer first, since the verdict on the sshd dump
    // depends on which user it is for.
    const auto user = healthLoginUser(findings.loginUser);
    EXPECT_EQ(healthSshdConfig(user, findings.sshdConfig), c.sshdConfig) << c.name;
  }
}

TEST(ProbeHostSsh, sshd_dumps_the_settings_that_apply_to_the_login_user) {
  if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::LoopDriver driver;
  // Only a dump made for this user (sshd's -C) sees the Match block.
  SshdDumpConfig config(driver, "AuthorizedKeysFile .ssh/authorized_keys\nMatch User " + currentLoginName() +
                                    "\n  AuthorizedKeysFile /etc/ssh/keys/%u\n");
  HostSshProbeSetup setup;
  setup.loopbackPort = test::closedLoopbackPort();
  // Without interfaces there is no address to try, so the port 22 passed below leads to no
  // finding.
  setup.interfaces = [] { return std::vector<InterfaceAddress>{}; };
  setup.sshdConfigFile = config.path();
  const HostSshProbeFindings findings = driver.run(probeHostSsh(22, std::move(setup)));
  EXPECT_EQ(findings.loopback, "refused");
  EXPECT_TRUE(findings.advertised.empty());
  ASSERT_TRUE(findings.sshdConfig.has_value());
  // sshd prints keywords in lower case. The global setting names .ssh/authorized_keys, so this
  // path can only come from the Match block.
  EXPECT_NE(findings.sshdConfig->output.find("authorizedkeysfile /etc/ssh/keys/%u\n"), std::string::npos);
  // Keys looked up under /etc/ssh/keys are reported as "different", whereas the file under the
  // user's home in the previous test counted as "expected".
  EXPECT_EQ(healthSshdConfig(healthLoginUser(findings.loginUser), findings.sshdConfig), "different");
}

}  // namespace
}  // namespace vessa
