#include "services/connection/preboot_unlock.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/async/timer.h"
#include "core/async/worker_pool.h"
#include "services/connection/reachability_probe.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_login.h"
#include "services/ssh/ssh_owned.h"

namespace vessa {
namespace {

// Owns the password on its way to the worker; every move and the end wipe
// the string left behind, since a short string keeps its characters inline.
struct SecretText {
  std::string text;

  explicit SecretText(std::string& source) : text(std::move(source)) { wipeSecret(source); }
  SecretText(SecretText&& other) noexcept : text(std::move(other.text)) { wipeSecret(other.text); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText& operator=(SecretText&&) = delete;
  ~SecretText() { wipeSecret(text); }
};

// The connected socket, closed with its last owner.
struct OwnedSocket {
  int fd = -1;

  explicit OwnedSocket(int socket) : fd(socket) {}
  OwnedSocket(OwnedSocket&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  OwnedSocket& operator=(OwnedSocket&&) = delete;
  ~OwnedSocket() {
    if (fd >= 0) ::close(fd);
  }
};

// Compared as bytes in constant time: how much of a guessed fingerprint
// matched must not show in how long the refusal took.
void checkPinnedKey(ssh_session session, const PrebootHostKeyPin& pin) {
  const bool sha256 = pin.hash == PrebootHostKeyPin::Hash::sha256;
  const std::size_t expected = sha256 ? 32 : 16;
  std::array<unsigned char, 32> pinned{};
  std::size_t decoded = 0;
  const char* end = nullptr;
  const auto& hex = pin.fingerprint;
  if (sodium_hex2bin(pinned.data(), pinned.size(), hex.data(), hex.size(), ":", &decoded, &end) != 0 ||
      end != hex.data() + hex.size() || decoded != expected) {
    throw SshHostKeyError("The pre-boot host key fingerprint is not usable");
  }
  SshKeyPtr key;
  if (ssh_get_server_publickey(session, outPtr(key)) != SSH_OK) throw SshHostKeyError("The server sent no host key");
  SshPublicKeyHashPtr hash;
  std::size_t length = 0;
  const auto type = sha256 ? SSH_PUBLICKEY_HASH_SHA256 : SSH_PUBLICKEY_HASH_MD5;
  if (ssh_get_publickey_hash(key.get(), type, outPtr(hash), &length) != SSH_OK) {
    throw SshHostKeyError("Could not hash the server's host key");
  }
  if (length != expected || sodium_memcmp(hash.get(), pinned.data(), expected) != 0) {
    throw SshHostKeyError("The pre-boot host key does not match the published fingerprint");
  }
}

// The password as the one answer a keyboard-interactive server asks for;
// rounds without prompts only carry text and are passed through.
int answerSinglePrompt(ssh_session session, const std::string& password) {
  int rc = ssh_userauth_kbdint(session, nullptr, nullptr);
  bool answered = false;
  for (int round = 0; rc == SSH_AUTH_INFO && round < 4; ++round) {
    const int prompts = ssh_userauth_kbdint_getnprompts(session);
    if (prompts > 0 && answered) return SSH_AUTH_DENIED;
    if (prompts > 1) throw SshAuthenticationError("The server asks for more than the password");
    if (prompts == 1) {
      if (ssh_userauth_kbdint_setanswer(session, 0, password.c_str()) != 0) {
        throw SshAuthenticationError("Could not answer the password prompt");
      }
      answered = true;
    }
    rc = ssh_userauth_kbdint(session, nullptr, nullptr);
  }
  return rc == SSH_AUTH_INFO ? SSH_AUTH_DENIED : rc;
}

void offerPassword(ssh_session session, const std::string& password) {
  // Asks which methods the server takes; sends no secret.
  int rc = ssh_userauth_none(session, nullptr);
  if (rc == SSH_AUTH_ERROR) throw SshSocketError(ssh_get_error(session));
  // A login without the password cannot have unlocked anything with it.
  if (rc == SSH_AUTH_SUCCESS) throw SshAuthenticationError("The server took the login without the password");
  const int methods = ssh_userauth_list(session, nullptr);
  if ((methods & SSH_AUTH_METHOD_PASSWORD) != 0) {
    rc = ssh_userauth_password(session, nullptr, password.c_str());
  } else if ((methods & SSH_AUTH_METHOD_INTERACTIVE) != 0) {
    rc = answerSinglePrompt(session, password);
  } else {
    throw SshAuthenticationError("The server takes no password");
  }
  if (rc == SSH_AUTH_SUCCESS) return;
  if (rc == SSH_AUTH_ERROR && (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
    throw SshSocketError(ssh_get_error(session));
  }
  throw SshAuthenticationError("The server refused the password");
}

// Blocking: runs on a worker. `socket` stays the caller's; shutting it down
// ends the attempt at once.
void attemptUnlock(const PrebootUnlockRequest& request, int socket, const std::string& password) {
  static std::once_flag initialized;
  std::call_once(initialized, [] { ssh_init(); });
  SshSessionPtr session(ssh_new());
  if (!session) throw SshStateError("Could not create an SSH session");
  // libssh closes the descriptor it is given once the link ends, but not
  // when it never started: it gets a duplicate, released after the session.
  int handed = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (handed < 0) throw SshSocketError(std::string("Could not use the socket: ") + std::strerror(errno));
  struct Release {
    SshSessionPtr& session;
    int handed;
    int socket;
    ~Release() {
      if (session) ssh_disconnect(session.get());
      session.reset();
      releaseHandedSocket(handed, socket);
    }
  } release{session, handed, socket};
  bool no = false;
  int verbosity = SSH_LOG_NOLOG;
  int port = request.port;
  // Each wait of libssh, in case the loop's limit on the whole attempt never
  // reaches the socket; longer, so that the loop's limit is the one that speaks.
  long timeoutSeconds = 2 * std::chrono::duration_cast<std::chrono::seconds>(kPrebootAttemptLimit).count();
  ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session.get(), SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_options_set(session.get(), SSH_OPTIONS_HOST, request.address.c_str());
  ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
  ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
  if (!request.username.empty()) ssh_options_set(session.get(), SSH_OPTIONS_USER, request.username.c_str());
  // Key exchange would read known_hosts files for its algorithm preference;
  // the pin alone decides here, and no file is read or written.
  ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
  ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
  ssh_options_set(session.get(), SSH_OPTIONS_FD, &handed);
  if (ssh_connect(session.get()) != SSH_OK) {
    throw SshSocketError("Could not connect to " + request.address + ":" + std::to_string(request.port) + ": " +
                         ssh_get_error(session.get()));
  }
  checkPinnedKey(session.get(), request.pin);
  offerPassword(session.get(), password);
}

}  // namespace

void wipeSecret(std::string& secret) noexcept {
  // Growing to the capacity never reallocates, and makes the whole buffer,
  // old characters past the end included, part of the string to overwrite.
  secret.resize(secret.capacity());
  sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

std::string heapSecretCopy(const std::string& secret) {
  std::string copy;
  // Past any inline buffer of the standard library.
  copy.reserve(std::max<std::size_t>(secret.size(), 64));
  copy.assign(secret);
  return copy;
}

Task<void> unlockFileVaultOverSsh(PrebootUnlockRequest request, std::string password) {
  SecretText secret(password);
  auto& loop = EventLoop::current();
  const auto began = loop.clock().monotonicNow();
  auto dialing = probeReachable(request.address, request.port, kPrebootConnectLimit);
  OwnedSocket socket(co_await std::move(dialing));
  // A duplicate the loop keeps: shutting it down at the limit ends whatever
  // the worker waits for on the same socket.
  struct Watch {
    int fd;
    Timer limit;
    ~Watch() {
      limit.cancel();
      if (fd >= 0) ::close(fd);
    }
  } watch{::fcntl(socket.fd, F_DUPFD_CLOEXEC, 0), {}};
  auto expired = std::make_shared<bool>(false);
  const auto left = std::max(Duration(0), kPrebootAttemptLimit - (loop.clock().monotonicNow() - began));
  watch.limit = Timer::oneShot(left, [fd = watch.fd, expired] {
    *expired = true;
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  });
  auto attempt = [request = std::move(request), secret = std::move(secret), socket = std::move(socket)]() mutable {
    attemptUnlock(request, socket.fd, secret.text);
  };
  try {
    co_await WorkerPool::shared().run(std::move(attempt));
  } catch (const AppError&) {
    if (*expired) {
      throw TimeoutError("The unlock attempt did not finish within " + formatDuration(kPrebootAttemptLimit));
    }
    throw;
  }
}

}  // namespace vessa
