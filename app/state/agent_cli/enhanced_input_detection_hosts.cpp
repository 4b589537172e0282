#include "state/agent_cli/enhanced_input_detection_hosts.h"

#include "core/text/base64.h"
#include "core/base/log.h"
#include "data/preferences/config_store.h"
#include "services/connection/host_connection.h"
#include "state/agent_cli/host_exec.h"
#include "state/agent_cli/host_integration_installer.h"
#include "state/app_core/core_providers.h"
#include "state/connection/connection_manager.h"

namespace vessa {

namespace {

// The hook prompt capture runs is a python script without its first line.
Task<std::string> promptCaptureScript() {
  auto base64 = co_await loadHookAsset("prompt_capture_hook.b64");
  auto text = base64Decode(base64);
  co_return base64Encode("#!/usr/bin/env python3\n" + *text);
}

}  // namespace

Task<std::set<std::string>> EnhancedInputDetectionHosts::build() {
  co_return co_await ref().read(configStoreProvider)->loadEnhancedInputDetectionHosts();
}

std::set<std::string> EnhancedInputDetectionHosts::enabledNow() const {
  const auto* loaded = state().valueOrNull();
  return loaded ? *loaded : std::set<std::string>();
}

Task<void> EnhancedInputDetectionHosts::install(std::string hostId) {
  auto host = co_await hostExec(ref(), hostId);
  auto display = co_await loadHookAsset("message_display_hook.b64");
  auto capture = co_await promptCaptureScript();
  co_await installOnHost(host, display, capture);
  try {
    auto approval = co_await loadHookAsset("codex_approval_hook.b64");
    auto trust = co_await loadHookAsset("codex_trust_hook.b64");
    co_await installCodexApprovalHookOnHost(host, approval, trust);
  } catch (const AppError& error) {
    // Hosts without Codex or python3, or where trust fails, keep the Claude
    // hooks; the approval hook is optional there.
    logFailure("hooks", "installing the Codex approval hook on " + hostId, error.what());
  }
}

Task<void> EnhancedInputDetectionHosts::persist(std::set<std::string> hosts) {
  setData(hosts);
  co_await ref().read(configStoreProvider)->saveEnhancedInputDetectionHosts(std::move(hosts));
}

Task<void> EnhancedInputDetectionHosts::enable(std::string hostId) {
  co_await install(hostId);
  broughtUpToDate_.insert(hostId);
  auto hosts = enabledNow();
  hosts.insert(hostId);
  co_await persist(std::move(hosts));
}

Task<void> EnhancedInputDetectionHosts::disable(std::string hostId) {
  auto host = co_await hostExec(ref(), hostId);
  co_await uninstallFromHost(host);
  try {
    co_await uninstallCodexApprovalHookFromHost(host);
  } catch (const AppError& error) {
    logFailure("hooks", "removing the Codex approval hook on " + hostId, error.what());
  }
  // The uninstall also stripped the session binding; forgetting the host's
  // Claude install lets the next connection put it back.
  ref().read(hostIntegrationInstallerProvider)->forgetClaude(hostId);
  auto hosts = enabledNow();
  hosts.erase(hostId);
  co_await persist(std::move(hosts));
}

Task<void> EnhancedInputDetectionHosts::refreshHostIfOutdated(std::string hostId) {
  auto hosts = co_await future();
  if (!hosts.contains(hostId) || broughtUpToDate_.contains(hostId)) co_return;
  auto store = ref().read(configStoreProvider);
  if (co_await store->loadEnhancedInputDetectionHookVersion() >= ConfigStore::enhancedInputDetectionHookVersion) {
    co_return;
  }
  try {
    co_await install(hostId);
  } catch (const AppError& error) {
    logFailure("hooks", "bringing the input-detection hooks up to date on " + hostId, error.what());
    co_return;
  }
  broughtUpToDate_.insert(hostId);
  for (const auto& enabled : enabledNow()) {
    if (!broughtUpToDate_.contains(enabled)) co_return;
  }
  co_await store->saveEnhancedInputDetectionHookVersion();
}

const AsyncNotifierProvider<EnhancedInputDetectionHosts> enhancedInputDetectionHostsProvider(
    "enhancedInputDetectionHosts", [] { return std::make_shared<EnhancedInputDetectionHosts>(); });

}  // namespace vessa
