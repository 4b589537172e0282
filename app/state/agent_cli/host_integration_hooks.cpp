#include "state/agent_cli/enhanced_input_detection_hosts.h"
#include "state/agent_cli/host_integration_installer.h"
#include "state/connection/connection_manager.h"

namespace vessa {

std::shared_ptr<const HostIntegrationHooks> buildHostIntegrationHooks(Ref ref) {
  auto installer = ref.read(hostIntegrationInstallerProvider);
  auto hooks = std::make_shared<HostIntegrationHooks>();
  hooks->hooks.push_back([installer](std::string hostId, std::shared_ptr<SshHandle> handle) {
    return installer->ensure(std::move(hostId), std::move(handle));
  });
  hooks->hooks.push_back([installer](std::string hostId, std::shared_ptr<SshHandle> handle) {
    return installer->ensureCodex(std::move(hostId), std::move(handle));
  });
  hooks->hooks.push_back([installer](std::string hostId, std::shared_ptr<SshHandle> handle) {
    return installer->ensureAntigravity(std::move(hostId), std::move(handle));
  });
  hooks->hooks.push_back([ref](std::string hostId, std::shared_ptr<SshHandle>) {
    return ref.read(enhancedInputDetectionHostsProvider.notifier())->refreshHostIfOutdated(std::move(hostId));
  });
  return hooks;
}

}  // namespace vessa
