#pragma once

#include <memory>

#include "services/agent_cli/model_probe_service.h"

namespace vessa {

class ConnectionManager;

// The probes' way to a host: its connection from the manager (created when
// missing). A host that cannot be reached gives no handle; why is logged.
class ConnectionProbeHostLinks final : public ProbeHostLinks {
 public:
  explicit ConnectionProbeHostLinks(std::shared_ptr<ConnectionManager> manager);
  Task<std::shared_ptr<SshHandle>> currentHandle(std::string hostId) override;
  Task<std::shared_ptr<SshHandle>> readyHandle(std::string hostId) override;

 private:
  std::shared_ptr<ConnectionManager> manager_;
};

}  // namespace vessa
