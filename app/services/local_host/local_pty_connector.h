#pragma once

#include <memory>
#include <string>

#include "services/ssh/ssh_handle.h"

namespace vessa {

// This computer as a host: its handle starts children of the application
// (terminals in a local pseudo-terminal) instead of opening an SSH session.
// Commands run in the user's shell with the login environment captured by
// LocalLoginEnvironment.
class LocalPtyConnector final : public SshConnector {
 public:
  // Ignores both arguments and never fails.
  Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) override;
};

// A new local handle, for those who need one without a host config.
std::shared_ptr<SshHandle> openLocalHandle();

}  // namespace vessa
