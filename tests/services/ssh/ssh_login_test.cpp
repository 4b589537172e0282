#include "services/ssh/ssh_login.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "services/ssh/ssh_handle.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// libssh closes the descriptor of a link that fails. Were that the caller's
// own, the caller's later close would hit whatever file took the number in
// between: another link's socket, a database file.
TEST(SshLoginTest, a_login_the_peer_breaks_off_leaves_the_callers_socket_to_the_caller) {
  test::TempDir dir;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const std::string banner = "SSH-2.0-OpenSSH_9.2\r\n";
  ASSERT_EQ(::write(pair[1], banner.data(), banner.size()), static_cast<ssize_t>(banner.size()));
  ::close(pair[1]);
  const std::size_t before = openDescriptors();

  SshLogin login{HostConfig{}, "", {dir.path() / "user_known_hosts", dir.path() / "known_hosts"}, {}};
  login.host.address = "127.0.0.1";
  login.host.port = 22;
  login.timeoutSeconds = 5;
  int handed = -1;
  {
    std::unique_ptr<ssh_session_struct, decltype(&ssh_free)> session(ssh_new(), &ssh_free);
    EXPECT_THROW(logIn(session.get(), login, pair[0], handed), SshSocketError);
    ssh_disconnect(session.get());
  }
  EXPECT_NE(handed, pair[0]) << "libssh works on a duplicate";
  EXPECT_TRUE(isOpen(pair[0])) << "the failed link did not close the caller's socket";
  releaseHandedSocket(handed, pair[0]);
  EXPECT_EQ(openDescriptors(), before) << "nothing of the login is left open";
  ::close(pair[0]);
}

TEST(SshLoginTest, releasing_the_handed_socket_closes_only_a_duplicate_libssh_left_open) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const int duplicate = ::fcntl(pair[0], F_DUPFD_CLOEXEC, 0);
  releaseHandedSocket(duplicate, pair[0]);
  EXPECT_FALSE(isOpen(duplicate)) << "a duplicate still open is closed";

  // The number libssh closed, taken meanwhile by another file.
  const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  releaseHandedSocket(other, pair[0]);
  EXPECT_TRUE(isOpen(other)) << "a file that is not the socket stays open";
  releaseHandedSocket(-1, pair[0]);
  EXPECT_TRUE(isOpen(pair[0]));
  ::close(other);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace vessa
