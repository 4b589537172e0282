#include "state/host_setup/setup_assistant.h"

#include "state/host_setup/host_setup_checks.h"

namespace vessa {

const NotifierProvider<SetupAssistantVisible> setupAssistantVisibleProvider("setupAssistantVisible");
const NotifierProvider<SetupAssistantRequestedCheck> setupAssistantRequestedCheckProvider(
    "setupAssistantRequestedCheck");

Task<void> HostSetupController::markCompleted(std::vector<SetupCheck> checks) const {
  const auto store = co_await ref_.read(hostSetupPreferencesStoreProvider.future());
  co_await store->markCompleted(std::move(checks));
  if (!ref_.mounted()) co_return;
  ref_.read(setupAssistantRequestedCheckProvider.notifier())->set(std::nullopt);
  ref_.read(setupAssistantVisibleProvider.notifier())->set(false);
}

const Provider<const HostSetupController> hostSetupControllerProvider(
    "hostSetupController", [](Ref ref) { return std::make_shared<const HostSetupController>(ref); });

}  // namespace vessa
