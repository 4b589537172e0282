#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vessa::test {

// A private SSH server on 127.0.0.1 (the vessa-password-ssh-server program,
// built with the test suites) that stands for a machine's pre-boot server:
// its own fresh Ed25519 host key, one user and password, no shell. It writes
// down every authentication request it receives, so a test can tell whether
// a password ever reached it. Killed with the object, also when the test
// failed.
class PasswordSshServer {
 public:
  // Offers password authentication, or keyboard-interactive with a single
  // password prompt and nothing else.
  enum class Method { password, keyboardInteractive };

  PasswordSshServer(std::string user, std::string password, Method method);
  ~PasswordSshServer();
  PasswordSshServer(const PasswordSshServer&) = delete;
  PasswordSshServer& operator=(const PasswordSshServer&) = delete;

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  // The host key's fingerprints as lowercase hex digits without colons.
  const std::string& hostKeyMd5() const { return md5_; }
  const std::string& hostKeySha256() const { return sha256_; }
  // One line per authentication request, oldest first:
  // "METHOD password=yes|no accepted|refused", METHOD being "none",
  // "password", "keyboard-interactive" or "publickey".
  std::vector<std::string> attempts() const;

 private:
  TempDir dir_;
  std::string user_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string md5_;
  std::string sha256_;
};

}  // namespace vessa::test
