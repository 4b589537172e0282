#include "state/agent_control/agent_text_injection.h"

#include <algorithm>
#include <functional>

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/observation/agent_tmux_routing.h"
#include "services/connection/host_connection.h"
#include "services/host_sessions/tmux_input.h"
#include "state/agent_control/agent_input_locks.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/observation/agent_prompt_queue.h"
#include "state/connection/connection_manager.h"
#include "state/diagnostics/client_events.h"
#include "state/session_list/session_prompt_touch.h"

namespace vessa {
namespace {

Task<AgentInjectOutcome> injectAgentTextNow(ProviderContainer& container, InjectTextArgs args) {
  auto handle = co_await agentHostHandle(container, args.hostId);
  if (!handle) co_return InjectNotConnected{};
  const auto key = agentSessionKeyOf(args.hostId, args.session);
  InjectTextRequest request;
  request.ensure = co_await agentTuiRequest(container, handle, args.bridgeConfirmed, args.hostId, args.projectPath,
                                            std::move(args.projectSessions), args.session);
  request.ensure.sessionInTmux = args.sessionInTmux;
  request.submit = args.submit;
  request.text = std::move(args.text);
  request.typedBefore = std::move(args.typedBefore);
  const auto resumeModel = request.ensure.resumeModel;
  auto outcome = co_await injectAgentTextOverHandle(std::move(request));
  consumeAppliedModelPin(container, key, outcome, resumeModel);
  if (args.submit && std::holds_alternative<InjectDelivered>(outcome)) {
    spawn(touchDeliveredSessionPrompt(container.read(agentInjectorProvider)->ref, handle, args.hostId, key,
                                      args.projectPath),
          "delivered prompt touch");
    Json props = Json::object();
    props["kind"] = "submit";
    spawn(container.read(clientEventsProvider)->log("core_action", std::move(props)), "submit event");
  }
  co_return outcome;
}

Task<bool> injectAgentKeysNow(ProviderContainer& container, std::string hostId, std::vector<std::string> keys,
                              AgentSessionRef session) {
  bool approving = false;
  if (std::ranges::find(keys, std::string("Enter")) != keys.end()) {
    const AgentLiveKey live{agentSessionKeyOf(hostId, session), session.runtimeId.value_or(session.id)};
    const auto menu = container.read(agentPromptProvider(live));
    approving = menu->hasValue() && menu->valueOrNull()->has_value();
  }
  auto handle = co_await agentHostHandle(container, hostId);
  if (!handle) co_return false;
  co_await sendKeys(handle, canonicalAgentTmuxName(session), std::move(keys));
  if (approving) {
    Json props = Json::object();
    props["kind"] = "approval";
    spawn(container.read(clientEventsProvider)->log("core_action", std::move(props)), "approval event");
  }
  co_return true;
}

}  // namespace

Task<bool> injectAgentKeys(ProviderContainer& container, std::string hostId, std::vector<std::string> keys,
                           AgentSessionRef session) {
  const auto key = agentSessionKeyOf(hostId, session);
  auto locks = container.read(agentInputLocksProvider);
  // Named, not a temporary in the co_await: GCC destroys those twice.
  std::function<Task<bool>()> work = [&container, hostId = std::move(hostId), keys = std::move(keys),
                                      session = std::move(session)]() {
    return injectAgentKeysNow(container, hostId, keys, session);
  };
  auto done = locks->run<bool>(key, std::move(work));
  co_return co_await done;
}

Task<AgentInjectOutcome> injectAgentText(ProviderContainer& container, InjectTextArgs args) {
  const auto key = agentSessionKeyOf(args.hostId, args.session);
  auto locks = container.read(agentInputLocksProvider);
  // Named, not a temporary in the co_await: GCC destroys those twice.
  std::function<Task<AgentInjectOutcome>()> work = [&container, args = std::move(args)]() {
    return injectAgentTextNow(container, args);
  };
  auto done = locks->run<AgentInjectOutcome>(key, std::move(work));
  co_return co_await done;
}

Task<DeliveryVerdict> checkInterruptedDelivery(ProviderContainer& container, std::string hostId,
                                               const DeliveryInterrupted& interruption, AgentSessionRef session,
                                               std::string text, Instant startedAt) {
  const auto tmuxName = interruption.tmuxName();
  const bool mayHaveSubmitted = interruption.mayHaveSubmitted();
  // The link that failed may still look current: probed, and once more on
  // the next link, since a script left running can still press Enter.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<SshHandle> handle;
    try {
      auto connection = co_await container.read(connectionManagerProvider)->get(hostId);
      if (connection) handle = co_await connection->readyHandle(kReadyHandleTimeout, true);
    } catch (const AppError& error) {
      logFailure("agent control", "reaching " + hostId + " to check a delivery", error.what());
    }
    if (!handle) break;
    const auto verdict = co_await checkDelivery(handle, tmuxName, session, text, startedAt, mayHaveSubmitted,
                                                interruption.submitScript());
    if (verdict != DeliveryVerdict::unknown) co_return verdict;
  }
  co_return DeliveryVerdict::unknown;
}

Task<AgentInjectOutcome> AgentInjector::inject(std::string hostId, std::optional<std::string> projectPath,
                                               AgentSessionRef session, std::string text,
                                               std::optional<std::vector<AgentSessionRef>> projectSessions,
                                               bool submit) const {
  InjectTextArgs args;
  args.hostId = std::move(hostId);
  args.projectPath = std::move(projectPath);
  args.projectSessions = std::move(projectSessions);
  args.session = std::move(session);
  args.sessionInTmux = true;
  args.text = std::move(text);
  args.submit = submit;
  co_return co_await injectAgentText(ref.container(), std::move(args));
}

const Provider<AgentInjector> agentInjectorProvider(
    "agentInjector", [](Ref ref) { return std::make_shared<AgentInjector>(AgentInjector{ref}); });

}  // namespace vessa
