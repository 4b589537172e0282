#pragma once

#include <memory>
#include <string>

#include "core/async/task.h"

namespace vessa {

class ConnectionManager;
class SshHandle;

// The host's current link through its connection (created when missing);
// none when there is none now. Failures to reach the host are logged.
Task<std::shared_ptr<SshHandle>> currentHostHandle(std::shared_ptr<ConnectionManager> manager, std::string hostId);

}  // namespace vessa
