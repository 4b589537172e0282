#pragma once

// Unlocking the disk of a Mac that waits before boot: its pre-boot SSH
// server takes the FileVault password as an SSH login, and the machine goes
// on booting once the login succeeds.

#include <string>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

// The pre-boot server's host key as published: a hex fingerprint (colons
// and either case allowed) of the hash named.
struct PrebootHostKeyPin {
  enum class Hash { md5, sha256 };
  Hash hash;
  std::string fingerprint;
};

struct PrebootUnlockRequest {
  // An IP literal or a host name.
  std::string address;
  int port;
  // Empty: libssh's default, the local user name.
  std::string username;
  PrebootHostKeyPin pin;
};

// How long the TCP connect may take, and the whole attempt with it.
inline constexpr Duration kPrebootConnectLimit = seconds(5);
inline constexpr Duration kPrebootAttemptLimit = seconds(10);

// One attempt at one address: the TCP connect on the loop, the SSH login on
// a worker. The server's key must match the pin before anything else is
// sent (no trust on first use); then the password is offered by password
// authentication, or through keyboard-interactive answering a single prompt
// when the server offers only that. Completes once the server accepted it,
// and disconnects. Fails with a PlatformError when the address does not
// answer, SshHostKeyError (nothing was sent), SshAuthenticationError or
// SshSocketError. `password` is wiped on every path and never logged.
Task<void> unlockFileVaultOverSsh(PrebootUnlockRequest request, std::string password);

// Overwrites the whole buffer of `secret`, then empties it.
void wipeSecret(std::string& secret) noexcept;
// A copy of `secret` whose bytes live on the heap, so that moving it hands
// over the buffer instead of copying characters into the new string and
// leaving them behind in the old one.
std::string heapSecretCopy(const std::string& secret);

}  // namespace vessa
