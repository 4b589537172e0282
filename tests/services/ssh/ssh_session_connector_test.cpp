#include "services/ssh/ssh_session_connector.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::SshdFixture;
using test::SshdOptions;

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int countLines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class SshConnectorTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  }

  HostKeyFiles hostKeys() const { return {dir_ / "ssh" / "known_hosts", dir_ / "config" / "vessalink" / "known_hosts"}; }

  std::shared_ptr<SshHandle> connect(const SshdFixture& sshd, std::string credential) {
    SshSessionConnector connector(hostKeys());
    return run(connector.connect(sshd.hostConfig(), std::move(credential)));
  }

  // The error a failed connect throws, or nullptr when it connected.
  template <class Error>
  std::optional<std::string> connectError(const SshdFixture& sshd, std::string credential) {
    try {
      connect(sshd, std::move(credential));
    } catch (const Error& error) {
      return error.message();
    }
    return std::nullopt;
  }

  test::TempDir dir_;
};

TEST_F(SshConnectorTest, local_transport_is_not_ssh) {
  HostConfig local;
  local.id = "local";
  local.transport = HostTransport::local;
  SshSessionConnector connector(hostKeys());
  try {
    run(connector.connect(local, ""));
    FAIL() << "connected a local host over SSH";
  } catch (const UnsupportedError& error) {
    EXPECT_EQ(error.message(), "local transport uses LocalPtyConnector");
  }
}

TEST_F(SshConnectorTest, unknown_host_key_is_recorded_privately_and_trusted_afterwards) {
  SshdFixture sshd;
  EXPECT_EQ(run(connect(sshd, sshd.privateKey())->run("echo in")), "in\n");
  auto trusted = hostKeys().trustedOnFirstUse;
  auto recorded = readFile(trusted);
  // Not port 22, so the host is written in its bracketed form.
  EXPECT_EQ(recorded.rfind("[127.0.0.1]:" + std::to_string(sshd.port()) + " ssh-ed25519 ", 0), 0u) << recorded;
  EXPECT_EQ(std::filesystem::status(trusted).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(trusted.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(hostKeys().userKnownHosts));

  EXPECT_EQ(run(connect(sshd, sshd.privateKey())->run("echo again")), "again\n");
  EXPECT_EQ(countLines(readFile(trusted)), 1);
}

TEST_F(SshConnectorTest, changed_host_key_is_refused_before_any_authentication) {
  // The stale key may sit in the user's own file or in ours; either wins.
  for (bool inUserFile : {false, true}) {
    SCOPED_TRACE(inUserFile ? "user known_hosts" : "trusted on first use");
    std::filesystem::remove_all(dir_ / "ssh");
    std::filesystem::remove_all(dir_ / "config");
    SshdFixture sshd;
    connect(sshd, sshd.privateKey())->close();
    ASSERT_NE(sshd.log().find("userauth-request"), std::string::npos);
    auto stale = hostKeys().trustedOnFirstUse;
    if (inUserFile) {
      std::filesystem::create_directories(hostKeys().userKnownHosts.parent_path());
      std::filesystem::rename(stale, hostKeys().userKnownHosts);
      stale = hostKeys().userKnownHosts;
    }
    sshd.replaceHostKey();
    sshd.restart();
    auto logBefore = sshd.log().size();

    auto message = connectError<SshHostKeyError>(sshd, sshd.privateKey());
    ASSERT_TRUE(message);
    EXPECT_NE(message->find(sshd.hostKeyFingerprint()), std::string::npos) << *message;
    EXPECT_NE(message->find(stale.string()), std::string::npos) << *message;
    auto after = sshd.log().substr(logBefore);
    EXPECT_EQ(after.find("userauth-request"), std::string::npos) << after;
    EXPECT_EQ(countLines(readFile(stale)), 1);
  }
}

TEST_F(SshConnectorTest, rejected_credentials_fail_as_authentication_errors) {
  SshdFixture sshd(SshdOptions{.allowPasswords = true});
  const std::string credentials[] = {
      "not the password",
      "-----BEGIN OPENSSH PRIVATE KEY-----\nbm90IGEga2V5\n-----END OPENSSH PRIVATE KEY-----\n",
  };
  for (const auto& credential : credentials) {
    SCOPED_TRACE(credential);
    EXPECT_TRUE(connectError<SshAuthenticationError>(sshd, credential));
  }
}

TEST_F(SshConnectorTest, nothing_listening_fails_as_a_socket_error) {
  SshdFixture sshd;
  auto config = sshd.hostConfig();
  sshd.stop();
  SshSessionConnector connector(hostKeys());
  EXPECT_THROW(run(connector.connect(config, sshd.privateKey())), SshSocketError);
}

// Copies bytes between a socket pair end and a TCP connection to the server,
// as a relay route would.
class Bridge {
 public:
  Bridge(int localEnd, int port) : local_(localEnd) {
    remote_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(remote_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("bridge could not reach sshd");
    }
    thread_ = std::thread([this] { pump(); });
  }
  ~Bridge() {
    shutdown(local_, SHUT_RDWR);
    shutdown(remote_, SHUT_RDWR);
    thread_.join();
    close(local_);
    close(remote_);
  }

 private:
  void pump() {
    char buffer[16384];
    pollfd fds[2] = {{local_, POLLIN, 0}, {remote_, POLLIN, 0}};
    while (poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
        if (n <= 0) return;
        // Either end may already be closed when the session goes: a write
        // then fails instead of ending the test process with SIGPIPE.
        if (send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    }
  }
  int local_;
  int remote_;
  std::thread thread_;
};

TEST_F(SshConnectorTest, session_runs_over_an_already_connected_socket) {
  SshdFixture sshd;
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Bridge bridge(pair[1], sshd.port());
  SshSessionConnector connector(hostKeys());
  auto handle = run(connector.connectOverSocket(pair[0], sshd.hostConfig(), sshd.privateKey()));
  EXPECT_EQ(run(handle->run("echo over the bridge")), "over the bridge\n");
  // The host key is filed under the host's own name, not the socket's.
  EXPECT_EQ(readFile(hostKeys().trustedOnFirstUse).rfind("[127.0.0.1]:" + std::to_string(sshd.port()), 0), 0u);
  handle->close();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return handle->done().isCompleted(); }));
  // The session owned the descriptor and closed it with the link.
  handle.reset();
  EXPECT_EQ(fcntl(pair[0], F_GETFD), -1);
}

}  // namespace
}  // namespace vessa
