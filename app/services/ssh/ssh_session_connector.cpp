#include "services/ssh/ssh_session_connector.h"

#include <unistd.h>

#include "services/ssh/ssh_session_handle.h"
#include "services/ssh/ssh_session_worker.h"

namespace vessa {

SshSessionConnector::SshSessionConnector(HostKeyFiles hostKeys) : hostKeys_(std::move(hostKeys)) {}

Task<std::shared_ptr<SshHandle>> SshSessionConnector::connect(HostConfig host, std::string credential) {
  if (host.transport == HostTransport::local) {
    throw UnsupportedError("local transport uses LocalPtyConnector");
  }
  if (host.transport == HostTransport::cloudflare) {
    throw UnsupportedError("the relay transport hands its socket to connectOverSocket");
  }
  SshLogin login;
  login.host = std::move(host);
  login.credential = std::move(credential);
  login.hostKeys = hostKeys_;
  co_return co_await openSshSession(std::move(login));
}

Task<std::shared_ptr<SshSessionHandle>> SshSessionConnector::connectOverSocket(int socket, HostConfig host,
                                                                              std::string credential,
                                                                              HostKeyCheck check) {
  SshLogin login;
  login.pinnedHostKeyMd5 = std::move(check.pinnedMd5);
  login.hostKeyPinName = std::move(check.pinName);
  login.host = std::move(host);
  login.credential = std::move(credential);
  login.hostKeys = hostKeys_;
  login.socket = socket;
  co_return co_await openSshSession(std::move(login));
}

}  // namespace vessa
