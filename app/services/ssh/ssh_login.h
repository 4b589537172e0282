#pragma once

#include <functional>
#include <optional>
#include <string>

#include "domain/hosts/host_config.h"
#include "services/ssh/host_key_trust.h"

struct ssh_session_struct;

namespace vessa {

struct SshLogin {
  HostConfig host;
  std::string credential;
  HostKeyFiles hostKeys;
  // An already connected byte link to use instead of dialing; owned from
  // then on.
  std::optional<int> socket;
  // When set, the only host key accepted: its MD5 fingerprint as 32
  // lowercase hex digits. The host key files are then neither read nor
  // written.
  std::optional<std::string> pinnedHostKeyMd5;
  // Without a fingerprint: trust on first use under this name, in the file
  // of keys this application recorded only.
  std::optional<std::string> hostKeyPinName;
  // How long the connect to one address, and each wait of the login after
  // it, may take.
  int timeoutSeconds = 30;
};

// A connected TCP socket to the host, dialed here rather than in libssh,
// which nothing can interrupt short of its time-out: `cancelled` is asked
// whenever `wakeFd` becomes readable. Throws SshSocketError.
int dialHost(const HostConfig& host, int timeoutSeconds, int wakeFd, const std::function<bool()>& cancelled);

// Key exchange, host key check and authentication over `socket`, which stays
// the caller's. Blocks; shutting the socket down ends it early. libssh closes
// the descriptor it is given once the link fails or ends, so it gets a
// duplicate, set in `handed` as soon as it exists; once the session is freed,
// `releaseHandedSocket` closes it unless libssh did.
void logIn(ssh_session_struct* session, const SshLogin& login, int socket, int& handed);
void releaseHandedSocket(int handed, int socket);

}  // namespace vessa
