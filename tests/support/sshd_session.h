#pragma once

#include <filesystem>
#include <memory>

#include "core/task.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/sshd_fixture.h"

namespace vessa::test {

// An SSH session to the fixture as its user, recording the host key on first
// use in files below `keys`. For the services suite, which links the client.
inline Task<std::shared_ptr<SshHandle>> connectToSshd(const SshdFixture& sshd, const std::filesystem::path& keys) {
  SshSessionConnector connector(HostKeyFiles{keys / "user_known_hosts", keys / "known_hosts"});
  co_return co_await connector.connect(sshd.hostConfig(), sshd.privateKey());
}

}  // namespace vessa::test
