#include "state/agent_cli/host_integration_installer.h"

#include "core/text/base64.h"
#include "domain/agent_cli/hook_config.h"
#include "platform/assets.h"

namespace vessa {

Task<std::string> loadHookAsset(std::string name) {
  auto text = co_await loadAssetText("hooks/" + name);
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != '\v') compact += c;
  }
  auto bytes = base64Decode(compact);
  if (!bytes) throw FormatError("hook asset is not base64: " + name);
  co_return base64Encode(*bytes);
}

HostIntegrationInstaller::Operations HostIntegrationInstaller::realOperations() {
  return {
      [] { return loadHookAsset("session_bind_hook.b64"); },
      installClaudeHostIntegration,
      [] { return loadHookAsset("codex_session_bind_hook.b64"); },
      [] { return loadHookAsset("codex_trust_hook.b64"); },
      installCodexSessionHookOnHost,
      [] { return loadHookAsset("antigravity_session_bind_hook.b64"); },
      installAntigravitySessionHookOnHost,
  };
}

HostIntegrationInstaller::HostIntegrationInstaller(Operations operations) : operations_(std::move(operations)) {}

Future<std::string> HostIntegrationInstaller::cachedLoad(std::optional<Future<std::string>>& cache,
                                                         const std::function<Task<std::string>()>& load) {
  // A failed load stays cached: the asset will not appear during the run.
  if (!cache) cache = callKeepingAlive(load).start();
  return *cache;
}

void HostIntegrationInstaller::finish(std::map<std::string, InFlight>& inFlight, const std::string& key,
                                      std::uint64_t generation) {
  auto found = inFlight.find(key);
  if (found != inFlight.end() && found->second.generation == generation) inFlight.erase(found);
}

Task<void> HostIntegrationInstaller::ensure(std::string hostId, std::shared_ptr<SshHandle> handle,
                                            bool initializeOnboarding, std::optional<std::string> claudeConfigDir) {
  const std::string key = hostId + '\0' + claudeConfigRoot(claudeConfigDir);
  auto satisfied = [&] {
    return claudeInstalled_.contains(key) && (!initializeOnboarding || claudeOnboarded_.contains(key));
  };
  // A caller asking for onboarding while an install without it runs waits
  // for that one, then installs again.
  while (!satisfied()) {
    auto running = claudeInFlight_.find(key);
    if (running == claudeInFlight_.end()) {
      Completer<void> done;
      auto generation = ++nextGeneration_;
      claudeInFlight_.insert_or_assign(key, InFlight{done.future(), generation});
      spawn(installClaude(shared_from_this(), key, HookHost{hostId, handle}, initializeOnboarding, claudeConfigDir,
                          done, generation),
            "claude host integration");
      co_await done.future();
      co_return;
    }
    auto waiting = running->second.done;
    co_await waiting;
  }
}

Task<void> HostIntegrationInstaller::installClaude(std::shared_ptr<HostIntegrationInstaller> self, std::string key,
                                                   HookHost host, bool initializeOnboarding,
                                                   std::optional<std::string> claudeConfigDir, Completer<void> done,
                                                   std::uint64_t generation) {
  std::exception_ptr failure;
  try {
    auto script = co_await self->cachedLoad(self->sessionHook_, self->operations_.loadSessionHook);
    co_await self->operations_.installClaudeHostIntegration(host, script, initializeOnboarding, claudeConfigDir);
    self->claudeInstalled_.insert(key);
    if (initializeOnboarding) self->claudeOnboarded_.insert(key);
  } catch (...) {
    failure = std::current_exception();
  }
  self->finish(self->claudeInFlight_, key, generation);
  if (failure) {
    done.completeError(failure);
  } else {
    done.complete();
  }
}

void HostIntegrationInstaller::forgetClaude(const std::string& hostId) {
  const std::string prefix = hostId + '\0';
  std::erase_if(claudeInstalled_, [&](const std::string& key) { return key.starts_with(prefix); });
  std::erase_if(claudeOnboarded_, [&](const std::string& key) { return key.starts_with(prefix); });
}

Task<void> HostIntegrationInstaller::ensureCodex(std::string hostId, std::shared_ptr<SshHandle> handle,
                                                 std::optional<std::string> codexConfigHome) {
  const std::string key = hostId + '\0' + codexConfigRoot(codexConfigHome);
  if (codexInstalled_.contains(key)) co_return;
  if (auto running = codexInFlight_.find(key); running != codexInFlight_.end()) {
    auto waiting = running->second.done;
    co_await waiting;
    co_return;
  }
  Completer<void> done;
  auto generation = ++nextGeneration_;
  codexInFlight_.insert_or_assign(key, InFlight{done.future(), generation});
  spawn(installCodex(shared_from_this(), key, HookHost{hostId, handle}, codexConfigHome, done, generation),
        "codex host integration");
  co_await done.future();
}

Task<void> HostIntegrationInstaller::installCodex(std::shared_ptr<HostIntegrationInstaller> self, std::string key,
                                                  HookHost host, std::optional<std::string> codexConfigHome,
                                                  Completer<void> done, std::uint64_t generation) {
  std::exception_ptr failure;
  try {
    auto script = co_await self->cachedLoad(self->codexSessionHook_, self->operations_.loadCodexSessionHook);
    auto trust = co_await self->cachedLoad(self->codexTrustHook_, self->operations_.loadCodexTrustHook);
    if (co_await self->operations_.installCodexSessionHookOnHost(host, script, trust, codexConfigHome)) {
      self->codexInstalled_.insert(key);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  self->finish(self->codexInFlight_, key, generation);
  if (failure) {
    done.completeError(failure);
  } else {
    done.complete();
  }
}

Task<void> HostIntegrationInstaller::ensureAntigravity(std::string hostId, std::shared_ptr<SshHandle> handle) {
  if (antigravityInstalled_.contains(hostId)) co_return;
  if (auto running = antigravityInFlight_.find(hostId); running != antigravityInFlight_.end()) {
    auto waiting = running->second.done;
    co_await waiting;
    co_return;
  }
  Completer<void> done;
  auto generation = ++nextGeneration_;
  antigravityInFlight_.insert_or_assign(hostId, InFlight{done.future(), generation});
  spawn(installAntigravity(shared_from_this(), HookHost{hostId, handle}, done, generation),
        "antigravity host integration");
  co_await done.future();
}

Task<void> HostIntegrationInstaller::installAntigravity(std::shared_ptr<HostIntegrationInstaller> self, HookHost host,
                                                        Completer<void> done, std::uint64_t generation) {
  std::exception_ptr failure;
  try {
    auto script =
        co_await self->cachedLoad(self->antigravitySessionHook_, self->operations_.loadAntigravitySessionHook);
    if (co_await self->operations_.installAntigravitySessionHookOnHost(host, script)) {
      self->antigravityInstalled_.insert(host.hostId);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  self->finish(self->antigravityInFlight_, host.hostId, generation);
  if (failure) {
    done.completeError(failure);
  } else {
    done.complete();
  }
}

const Provider<HostIntegrationInstaller> hostIntegrationInstallerProvider(
    "hostIntegrationInstaller", [](Ref) { return std::make_shared<HostIntegrationInstaller>(); });

}  // namespace vessa
