#include "state/agent_cli/agent_bootstrap.h"

#include <exception>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "services/agent_cli/agent_cli_installer.h"
#include "services/agent_cli/bootstrap_probe_runner.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_cli/agent_bootstrap_steps.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/agent_cli/host_integration_installer.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {

namespace {

constexpr Duration kHostReadyLimit = std::chrono::seconds(35);

}  // namespace

AgentBootstrapNotifier::~AgentBootstrapNotifier() = default;

AgentBootstrapState AgentBootstrapNotifier::build() {
  std::weak_ptr<AgentBootstrapNotifier> weak = weak_from_this();
  ref().onDispose([weak] {
    auto self = weak.lock();
    if (!self) return;
    ++self->loginGeneration_;
    self->signInTimer_.cancel();
    self->logSubscription_.reset();
    if (self->logStream_) self->logStream_->close();
    self->logStream_.reset();
    self->managerListener_ = {};
    self->connectionListener_ = {};
  });
  auto manager = ref().read(connectionManagerProvider);
  managerListener_ = manager->changes().addListener([weak] {
    if (auto self = weak.lock()) self->watchConnection();
  });
  watchConnection();
  return BootstrapUnknown{};
}

void AgentBootstrapNotifier::watchConnection() {
  if (!ref().mounted()) return;
  auto connection = ref().read(connectionManagerProvider)->peek(key_.hostId);
  if (connection && connection != watchedConnection_.lock()) {
    watchedConnection_ = connection;
    wasConnected_ = connection->currentState().phase == ConnPhase::connected;
    std::weak_ptr<AgentBootstrapNotifier> weak = weak_from_this();
    std::weak_ptr<HostConnection> weakConnection = connection;
    connectionListener_ = connection->state().addListener([weak, weakConnection] {
      auto self = weak.lock();
      auto live = weakConnection.lock();
      if (!self || !live || !self->ref().mounted()) return;
      const bool connected = live->currentState().phase == ConnPhase::connected;
      const bool returned = connected && !self->wasConnected_;
      self->wasConnected_ = connected;
      if (returned && !std::holds_alternative<BootstrapUnknown>(self->state())) self->reconcile();
    });
  }
}

bool AgentBootstrapNotifier::busy() const {
  const auto& current = state();
  return probeInFlight_ || std::holds_alternative<BootstrapProbing>(current) ||
         std::holds_alternative<BootstrapAuthenticating>(current) ||
         std::holds_alternative<BootstrapInstalling>(current);
}

void AgentBootstrapNotifier::probe() {
  if (busy()) return;
  spawn(runVisibleProbe(weak_from_this()), "agent bootstrap probe");
}

void AgentBootstrapNotifier::reconcile() {
  if (busy()) return;
  if (std::holds_alternative<BootstrapUnknown>(state())) {
    probe();
    return;
  }
  probeInFlight_ = true;
  auto quietly = [](std::weak_ptr<AgentBootstrapNotifier> weak,
                    std::shared_ptr<const AgentBootstrapState> expected) -> Task<void> {
    co_await probeAndCommit(weak, std::move(expected), true);
    if (auto self = weak.lock()) self->probeInFlight_ = false;
  };
  spawn(quietly(weak_from_this(), sharedState()), "agent bootstrap reconcile");
}

void AgentBootstrapNotifier::install() {
  if (busy()) return;
  spawn(runInstall(weak_from_this()), "agent CLI install");
}

Task<std::shared_ptr<SshHandle>> AgentBootstrapNotifier::readyHandle(std::weak_ptr<AgentBootstrapNotifier> weak) {
  auto self = weak.lock();
  if (!self || !self->ref().mounted()) throw CancelledError("bootstrap ended");
  auto manager = self->ref().read(connectionManagerProvider);
  const auto hostId = self->key_.hostId;
  self.reset();
  auto connection = co_await manager->get(hostId);
  std::shared_ptr<SshHandle> handle;
  if (connection) handle = co_await connection->readyHandle(kHostReadyLimit);
  if (!handle) throw StateError(hostNotConnectedText());
  co_return handle;
}

Task<AgentBootstrapNotifier::ProbeAnswer> AgentBootstrapNotifier::runProbe(std::weak_ptr<AgentBootstrapNotifier> weak,
                                                                           std::shared_ptr<SshHandle> handle) {
  if (!handle) handle = co_await readyHandle(weak);
  auto self = weak.lock();
  if (!self || !self->ref().mounted()) throw CancelledError("bootstrap ended");
  auto container = &self->ref().container();
  const auto key = self->key_;
  self.reset();
  auto profile = co_await selectedAgentCliProfile(*container, key);
  auto directories = probeDirectoriesFor(profile);
  std::vector<std::string> tools{std::string(agentCliToolName(cliToolOfBrand(key.brand)))};
  auto result = co_await runBootstrapProbe(handle, std::move(directories), std::move(tools));
  co_return ProbeAnswer{std::move(result), handle};
}

Task<void> AgentBootstrapNotifier::probeAndCommit(std::weak_ptr<AgentBootstrapNotifier> weak,
                                                  std::shared_ptr<const AgentBootstrapState> expected, bool quiet) {
  std::optional<AgentBootstrapState> next;
  std::exception_ptr failure;
  try {
    auto answer = co_await runProbe(weak, nullptr);
    auto self = weak.lock();
    if (!self || !self->ref().mounted()) co_return;
    next = mapBootstrapProbe(self->key_.brand, answer.result, *self->ref().read(agentCliInstallSourcesProvider));
  } catch (...) {
    failure = std::current_exception();
  }
  auto self = weak.lock();
  if (!self || !self->ref().mounted()) co_return;
  if (failure) {
    if (quiet || errorAs<CancelledError>(failure)) co_return;
    auto text = errorMessage(failure);
    if (isConnectionFailureText(text)) {
      next = BootstrapOffline{};
    } else {
      next = BootstrapFailed{text, installCommandFor(self->tool(), *self->ref().read(agentCliInstallSourcesProvider))};
    }
  }
  const bool expectedIsCurrent = self->sharedState() == expected;
  if (mayCommitProbe(expectedIsCurrent, self->state(), *next)) self->setState(std::move(*next));
}

Task<void> AgentBootstrapNotifier::runVisibleProbe(std::weak_ptr<AgentBootstrapNotifier> weak) {
  std::shared_ptr<const AgentBootstrapState> expected;
  {
    auto self = weak.lock();
    if (!self || !self->ref().mounted()) co_return;
    self->setState(BootstrapProbing{});
    expected = self->sharedState();
    self->probeInFlight_ = true;
  }
  co_await probeAndCommit(weak, expected, false);
  if (auto self = weak.lock()) self->probeInFlight_ = false;
}

Task<void> AgentBootstrapNotifier::prepareAgentHost(std::weak_ptr<AgentBootstrapNotifier> weak,
                                                    std::shared_ptr<SshHandle> handle, bool initializeOnboarding) {
  auto self = weak.lock();
  if (!self || !self->ref().mounted()) co_return;
  auto container = &self->ref().container();
  const auto key = self->key_;
  const auto tool = self->tool();
  auto installer = self->ref().read(hostIntegrationInstallerProvider);
  self.reset();
  auto profile = co_await selectedAgentCliProfile(*container, key);
  std::optional<std::string> home;
  if (profile) home = profile->configHome;
  switch (tool) {
    case AgentCliTool::claude:
      co_await installer->ensure(key.hostId, handle, initializeOnboarding, home);
      break;
    case AgentCliTool::codex:
    case AgentCliTool::grok:
      co_await installer->ensureCodex(key.hostId, handle, home);
      break;
    case AgentCliTool::antigravity:
      co_await installer->ensureAntigravity(key.hostId, handle);
      break;
    case AgentCliTool::pi:
    case AgentCliTool::omp: break;
  }
}

Task<void> AgentBootstrapNotifier::runInstall(std::weak_ptr<AgentBootstrapNotifier> weak) {
  std::string command;
  AgentCliTool tool = AgentCliTool::claude;
  AgentCliInstallSources sources;
  {
    auto self = weak.lock();
    if (!self || !self->ref().mounted()) co_return;
    tool = self->tool();
    sources = *self->ref().read(agentCliInstallSourcesProvider);
    command = installCommandFor(tool, sources);
    self->setState(BootstrapInstalling{AgentCliInstallStage::preflight, command});
  }
  std::optional<AgentBootstrapState> outcome;
  std::shared_ptr<SshHandle> handle;
  try {
    handle = co_await readyHandle(weak);
    auto onStage = [weak, command](AgentCliInstallStage stage) {
      auto self = weak.lock();
      if (self && self->ref().mounted()) self->setState(BootstrapInstalling{stage, command});
    };
    auto result = co_await installAgentCliRemote(handle, tool, sources, std::move(onStage));
    if (auto* installed = std::get_if<AgentCliInstalled>(&result)) {
      if (installed->extrasCommand) {
        logFields("agentCliInstall", {{"extras", *installed->extrasCommand}});
      }
      co_await prepareAgentHost(weak, handle, true);
    } else if (auto* manual = std::get_if<AgentCliNeedsManual>(&result)) {
      outcome = BootstrapFailed{manual->reason, manual->command.empty() ? std::optional<std::string>() : manual->command};
    } else {
      outcome = BootstrapFailed{std::get<AgentCliInstallFailed>(result).message, command};
    }
  } catch (...) {
    outcome = BootstrapFailed{errorMessage(std::current_exception()), command};
  }
  auto self = weak.lock();
  if (!self || !self->ref().mounted()) co_return;
  if (outcome) {
    self->setState(std::move(*outcome));
    co_return;
  }
  self->probeInFlight_ = true;
  auto expected = self->sharedState();
  self.reset();
  co_await probeAndCommit(weak, expected, false);
  if (auto again = weak.lock()) again->probeInFlight_ = false;
}

const Provider<const AgentCliInstallSources> agentCliInstallSourcesProvider(
    "agentCliInstallSources",
    [](Ref) { return std::make_shared<const AgentCliInstallSources>(defaultAgentCliInstallSources()); });
const ProviderFamily<NotifierProvider<AgentBootstrapNotifier>, AgentBrandProfileKey> agentBootstrapProvider(
    "agentBootstrap",
    [](const AgentBrandProfileKey& key) { return std::make_shared<AgentBootstrapNotifier>(key); });

}  // namespace vessa
