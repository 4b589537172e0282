#include "state/agent_control/agent_switching.h"

#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "domain/agent_control/agent_resume_command.h"
#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/pending_model_overrides.h"

namespace vessa {
namespace {

bool isOmp(const AgentSessionRef& session) {
  auto flavor = session.piFlavor ? session.piFlavor : piFlavorOfPath(session.filePath);
  return flavor == PiFlavor::omp;
}

std::optional<std::string> nonBlank(const std::optional<std::string>& value) {
  if (!value || isBlank(*value)) return std::nullopt;
  return std::string(trimWhiteSpace(*value));
}

Task<AgentInjectOutcome> restartWith(AgentLaunchContext launch, AgentSessionRef session, std::string commandLine,
                                     bool restart, bool carriedResumeModel,
                                     std::optional<std::string> permissionMode = std::nullopt) {
  RestartAgentRequest request;
  request.launch = std::move(launch);
  request.commandLine = std::move(commandLine);
  request.session = std::move(session);
  request.sessionInTmux = restart;
  request.carriedResumeModel = carriedResumeModel;
  request.permissionMode = std::move(permissionMode);
  co_return co_await restartAgentOverHandle(std::move(request));
}

}  // namespace

bool shouldRecordPendingModelOverride(AgentKind agent, std::string_view model, std::string_view effort) {
  switch (agent) {
    case AgentKind::claude:
    case AgentKind::codex:
    case AgentKind::pi:
      return !model.empty() || !effort.empty();
    case AgentKind::antigravity:
      return !model.empty();
    case AgentKind::grok:
      return false;
  }
  return false;
}

Task<AgentInjectOutcome> switchAgentModelOverHandle(AgentLaunchContext launch, Brightness brightness,
                                                    AgentSessionRef session, ModelSwitch choice, bool restart) {
  std::string model(trimWhiteSpace(choice.model));
  std::string effort(trimWhiteSpace(choice.effort));
  std::string tier = session.agent == AgentKind::codex ? std::string(trimWhiteSpace(choice.tier)) : std::string();
  if (model.empty() && effort.empty() && tier.empty()) co_return InjectDelivered{};
  std::string command;
  switch (session.agent) {
    case AgentKind::claude:
      command = claudeResumeCommand(session, {.effort = effort, .model = model});
      break;
    case AgentKind::codex:
      co_return co_await restartCodexWithModelOverHandle(std::move(launch), std::move(session), std::move(model),
                                                         std::move(effort), std::move(tier), restart);
    case AgentKind::grok:
      command = grokResumeCommand(session, brightness, {.effort = effort, .model = model});
      break;
    case AgentKind::pi:
      command = piResumeCommand(session, model, {}, effort);
      break;
    case AgentKind::antigravity:
      command = antigravityResumeCommand(session, model);
      break;
  }
  co_return co_await restartWith(std::move(launch), std::move(session), std::move(command), restart, false);
}

Task<AgentInjectOutcome> switchAgentPermissionsOverHandle(AgentLaunchContext launch, Brightness brightness,
                                                          AgentSessionRef session, PermissionSwitch choice,
                                                          std::optional<std::string> resumeModel, bool restart) {
  const auto& mode = choice.permissionMode;
  bool carried = nonBlank(resumeModel).has_value();
  auto model = resumeModel ? resumeModel : session.model;
  std::string command;
  switch (session.agent) {
    case AgentKind::grok:
      if (!mode) co_return InjectDelivered{};
      command = grokResumeCommand(session, brightness, {.permissionMode = *mode});
      co_return co_await restartWith(std::move(launch), std::move(session), std::move(command), restart, false);
    case AgentKind::claude:
      if (!mode) co_return InjectDelivered{};
      command = claudeResumeCommand(session, {.permissionMode = *mode, .resumeModel = resumeModel});
      co_return co_await restartWith(std::move(launch), std::move(session), std::move(command), restart, carried);
    case AgentKind::codex:
      if (!choice.sandboxPolicy && !choice.approvalPolicy && !choice.webSearch) co_return InjectDelivered{};
      command = codexResumeCommand(session, {.approvalPolicy = choice.approvalPolicy.value_or(""),
                                             .resumeModel = resumeModel,
                                             .sandbox = choice.sandboxPolicy.value_or(""),
                                             .searchEnabled = choice.webSearch.value_or(false)});
      co_return co_await restartWith(std::move(launch), std::move(session), std::move(command), restart, false);
    case AgentKind::antigravity:
      if (!mode) co_return InjectDelivered{};
      command = antigravityResumeCommand(session, model.value_or(""), *mode);
      co_return co_await restartWith(std::move(launch), std::move(session), std::move(command), restart, carried,
                                     *mode);
    case AgentKind::pi:
      if (!mode || !isOmp(session)) co_return InjectDelivered{};
      command = piResumeCommand(session, model.value_or(""), *mode);
      co_return co_await restartWith(std::move(launch), std::move(session), std::move(command), restart, carried);
  }
  co_return InjectDelivered{};
}

Task<AgentInjectOutcome> switchAgentModel(ProviderContainer& container, std::string hostId,
                                          std::optional<std::string> projectPath, AgentSessionRef session,
                                          ModelSwitch choice, bool bridgeConfirmed, bool restart) {
  auto handle = co_await agentHostHandle(container, hostId);
  if (!handle) co_return InjectNotConnected{};
  auto launch = agentLaunchContext(container, handle, bridgeConfirmed, std::move(projectPath), session);
  auto model = std::string(trimWhiteSpace(choice.model));
  auto effort = choice.effort;
  auto outcome =
      co_await switchAgentModelOverHandle(std::move(launch), agentThemeBrightness(container), session, choice, restart);
  if (std::holds_alternative<InjectDelivered>(outcome) &&
      shouldRecordPendingModelOverride(session.agent, model, effort)) {
    container.read(pendingModelOverridesProvider.notifier())->record(agentSessionKeyOf(hostId, session), model, effort);
  }
  co_return outcome;
}

Task<AgentInjectOutcome> switchAgentPermissions(ProviderContainer& container, std::string hostId,
                                                std::optional<std::string> projectPath, AgentSessionRef session,
                                                PermissionSwitch choice, bool bridgeConfirmed, bool restart) {
  auto handle = co_await agentHostHandle(container, hostId);
  if (!handle) co_return InjectNotConnected{};
  auto key = agentSessionKeyOf(hostId, session);
  auto resumeModel = container.read(pendingModelOverridesProvider.notifier())->modelFor(key);
  auto launch = agentLaunchContext(container, handle, bridgeConfirmed, std::move(projectPath), session);
  auto outcome = co_await switchAgentPermissionsOverHandle(std::move(launch), agentThemeBrightness(container), session,
                                                           choice, resumeModel, restart);
  consumeAppliedModelPin(container, key, outcome, resumeModel);
  bool recordsMode = session.agent == AgentKind::grok || session.agent == AgentKind::antigravity ||
                     (session.agent == AgentKind::pi && isOmp(session));
  if (std::holds_alternative<InjectDelivered>(outcome) && recordsMode && choice.permissionMode) {
    container.read(agentPermissionOverridesProvider.notifier())
        ->record(key, {.permissionMode = choice.permissionMode, .expires = session.agent == AgentKind::grok});
  }
  co_return outcome;
}

}  // namespace vessa
