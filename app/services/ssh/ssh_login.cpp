#include "services/ssh/ssh_login.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/memory/c_handle.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_owned.h"

namespace vessa {
namespace {

bool isPrivateKey(const std::string& credential) {
  return credential.find("-----BEGIN ") != std::string::npos &&
         credential.find("PRIVATE KEY-----") != std::string::npos;
}

void authenticate(ssh_session session, const std::string& credential) {
  if (isPrivateKey(credential)) {
    SshKeyPtr key;
    if (ssh_pki_import_privkey_base64(credential.c_str(), nullptr, nullptr, nullptr, outPtr(key)) != SSH_OK) {
      throw SshAuthenticationError("The private key could not be read");
    }
    int rc = ssh_userauth_publickey(session, nullptr, key.get());
    if (rc == SSH_AUTH_SUCCESS) return;
    if (rc == SSH_AUTH_ERROR) throw SshSocketError(ssh_get_error(session));
    throw SshAuthenticationError("The server refused the key");
  }
  int rc = ssh_userauth_password(session, nullptr, credential.c_str());
  if (rc == SSH_AUTH_SUCCESS) return;
  if (rc == SSH_AUTH_ERROR && (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
    throw SshSocketError(ssh_get_error(session));
  }
  // Servers that take passwords only through PAM ask for them this way.
  rc = ssh_userauth_kbdint(session, nullptr, nullptr);
  for (int round = 0; rc == SSH_AUTH_INFO && round < 8; ++round) {
    int prompts = ssh_userauth_kbdint_getnprompts(session);
    for (int i = 0; i < prompts; ++i) ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), credential.c_str());
    rc = ssh_userauth_kbdint(session, nullptr, nullptr);
  }
  if (rc == SSH_AUTH_SUCCESS) return;
  throw SshAuthenticationError("The server refused the password");
}

std::string connectFailure(const HostConfig& host, const std::string& reason) {
  return "Could not connect to " + host.address + ":" + std::to_string(host.port) + ": " + reason;
}

// One TCP connect that the wakeup descriptor can interrupt; -1 with `reason`
// set when it fails or when `cancelled` says the worker went away.
int connectOne(const addrinfo& address, int timeoutSeconds, int wakeFd, const std::function<bool()>& cancelled,
               std::string& reason) {
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) {
    reason = std::strerror(errno);
    return -1;
  }
  auto fail = [fd, &reason](std::string why) {
    reason = std::move(why);
    ::close(fd);
    return -1;
  };
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) return fail(std::strerror(errno));
  while (true) {
    if (cancelled()) return fail("cancelled");
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutSeconds * 1000);
    if (ready < 0 && errno != EINTR) return fail(std::strerror(errno));
    if (ready == 0) return fail("Timeout connecting");
    if (fds[1].revents != 0) {
      // Only a cancel wakes a dial; taken here so that poll does not spin.
      std::uint64_t count = 0;
      [[maybe_unused]] auto ignored = ::read(wakeFd, &count, sizeof(count));
    }
    if (fds[0].revents == 0) continue;
    int error = 0;
    socklen_t length = sizeof(error);
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) return fail(std::strerror(error));
    // libssh expects the blocking socket it would have made itself.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
}

}  // namespace

int dialHost(const HostConfig& host, int timeoutSeconds, int wakeFd, const std::function<bool()>& cancelled) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const auto port = std::to_string(host.port);
  if (int rc = ::getaddrinfo(host.address.c_str(), port.c_str(), &hints, &found); rc != 0) {
    throw SshSocketError(connectFailure(host, ::gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, ReleaseWith<::freeaddrinfo>> addresses(found);
  std::string reason = "no address";
  for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
    int fd = connectOne(*address, timeoutSeconds, wakeFd, cancelled, reason);
    if (fd >= 0) return fd;
    if (cancelled()) break;
  }
  throw SshSocketError(connectFailure(host, reason));
}

void logIn(ssh_session session, const SshLogin& login, int socket, int& handed) {
  const auto& host = login.host;
  int port = static_cast<int>(host.port);
  long timeoutSeconds = login.timeoutSeconds;
  bool no = false;
  int verbosity = SSH_LOG_NOLOG;
  ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_options_set(session, SSH_OPTIONS_HOST, host.address.c_str());
  ssh_options_set(session, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session, SSH_OPTIONS_USER, host.username.c_str());
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
  // Small request packets otherwise wait out the peer's delayed ACK (~40 ms
  // per command round trip).
  int noDelay = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
  socket_t fd = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw SshSocketError(connectFailure(host, std::strerror(errno)));
  handed = fd;
  ssh_options_set(session, SSH_OPTIONS_FD, &fd);
  // Key exchange reads known hosts for its algorithm preference: the file the
  // trust check uses, not the one under the passwd home libssh would pick.
  if (!login.hostKeys.userKnownHosts.empty()) {
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, login.hostKeys.userKnownHosts.c_str());
  }
  if (ssh_connect(session) != SSH_OK) throw SshSocketError(connectFailure(host, ssh_get_error(session)));
  if (login.pinnedHostKeyMd5) {
    verifyPinnedHostKey(session, *login.pinnedHostKeyMd5);
  } else if (login.hostKeyPinName) {
    verifyNamedHostKey(session, login.hostKeys.trustedOnFirstUse, *login.hostKeyPinName);
  } else {
    verifyHostKey(session, login.hostKeys);
  }
  authenticate(session, login.credential);
}

void releaseHandedSocket(int handed, int socket) {
  if (handed < 0) return;
  // While `socket` is open its socket cannot be freed, so a descriptor that
  // still names it is the duplicate libssh left open; any other file under
  // that number belongs to someone else.
  struct stat ours {};
  struct stat theirs {};
  if (::fstat(socket, &ours) != 0 || ::fstat(handed, &theirs) != 0) return;
  if (ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino) ::close(handed);
}


}  // namespace vessa
