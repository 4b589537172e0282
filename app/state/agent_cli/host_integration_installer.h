#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/future.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "services/agent_cli/hook_installer.h"

namespace vessa {

// Keeps the agents' session-binding hooks installed on every host the
// application reaches: once per run per host and configuration root, with
// at most one install of each kind in flight per key. Nothing is persisted:
// the installs are idempotent on the host. Main-loop only.
class HostIntegrationInstaller : public std::enable_shared_from_this<HostIntegrationInstaller> {
 public:
  // The real loaders and installs unless a test puts its own in place.
  struct Operations {
    std::function<Task<std::string>()> loadSessionHook;
    std::function<Task<void>(HookHost, std::string, bool, std::optional<std::string>)> installClaudeHostIntegration;
    std::function<Task<std::string>()> loadCodexSessionHook;
    std::function<Task<std::string>()> loadCodexTrustHook;
    std::function<Task<bool>(HookHost, std::string, std::string, std::optional<std::string>)>
        installCodexSessionHookOnHost;
    std::function<Task<std::string>()> loadAntigravitySessionHook;
    std::function<Task<bool>(HookHost, std::string)> installAntigravitySessionHookOnHost;
  };
  static Operations realOperations();

  explicit HostIntegrationInstaller(Operations operations = realOperations());

  // Completes once the Claude session binding is installed for the key (with
  // onboarding when asked); fails with the install's error.
  Task<void> ensure(std::string hostId, std::shared_ptr<SshHandle> handle, bool initializeOnboarding = false,
                    std::optional<std::string> claudeConfigDir = std::nullopt);
  // Completes once the Codex session hook is installed and trusted, or when
  // the host lacks codex or python3 (then the next call checks again).
  Task<void> ensureCodex(std::string hostId, std::shared_ptr<SshHandle> handle,
                         std::optional<std::string> codexConfigHome = std::nullopt);
  // As ensureCodex for the Antigravity CLI (agy), keyed by the host alone.
  Task<void> ensureAntigravity(std::string hostId, std::shared_ptr<SshHandle> handle);
  // Forgets the Claude installs of the host (every root), so the next
  // `ensure` installs the session binding again.
  void forgetClaude(const std::string& hostId);

 private:
  struct InFlight {
    Future<void> done;
    std::uint64_t generation = 0;
  };
  Future<std::string> cachedLoad(std::optional<Future<std::string>>& cache,
                                 const std::function<Task<std::string>()>& load);
  static Task<void> installClaude(std::shared_ptr<HostIntegrationInstaller> self, std::string key, HookHost host,
                                  bool initializeOnboarding, std::optional<std::string> claudeConfigDir,
                                  Completer<void> done, std::uint64_t generation);
  static Task<void> installCodex(std::shared_ptr<HostIntegrationInstaller> self, std::string key, HookHost host,
                                 std::optional<std::string> codexConfigHome, Completer<void> done,
                                 std::uint64_t generation);
  static Task<void> installAntigravity(std::shared_ptr<HostIntegrationInstaller> self, HookHost host,
                                       Completer<void> done, std::uint64_t generation);
  void finish(std::map<std::string, InFlight>& inFlight, const std::string& key, std::uint64_t generation);

  Operations operations_;
  std::optional<Future<std::string>> sessionHook_;
  std::optional<Future<std::string>> codexSessionHook_;
  std::optional<Future<std::string>> codexTrustHook_;
  std::optional<Future<std::string>> antigravitySessionHook_;
  std::set<std::string> claudeInstalled_;
  std::set<std::string> claudeOnboarded_;
  std::map<std::string, InFlight> claudeInFlight_;
  std::set<std::string> codexInstalled_;
  std::map<std::string, InFlight> codexInFlight_;
  std::set<std::string> antigravityInstalled_;
  std::map<std::string, InFlight> antigravityInFlight_;
  std::uint64_t nextGeneration_ = 0;
};

extern const Provider<HostIntegrationInstaller> hostIntegrationInstallerProvider;

// A hook asset's base64, white space removed and checked by decoding.
Task<std::string> loadHookAsset(std::string name);

}  // namespace vessa
