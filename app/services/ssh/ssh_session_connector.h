#pragma once

#include <memory>
#include <string>

#include "services/ssh/host_key_trust.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Turns a host and its credential into a logged-in SSH session, dialing the
// host itself or over a link another route already opened. The credential
// is an OpenSSH private key text (public key login) or a password.
class SshSessionConnector final : public SshConnector {
 public:
  explicit SshSessionConnector(HostKeyFiles hostKeys);

  // Dials address:port. The local transport is not SSH and is refused.
  Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) override;
  // Runs SSH over `socket`, a connected stream the session owns from now on
  // (closed also when the login fails). The host's address and port still
  // name it in the host key files, unless `check` says otherwise.
  Task<std::shared_ptr<SshSessionHandle>> connectOverSocket(int socket, HostConfig host, std::string credential,
                                                           HostKeyCheck check = {});

 private:
  HostKeyFiles hostKeys_;
};

}  // namespace vessa
