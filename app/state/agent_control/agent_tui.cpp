#include "state/agent_control/agent_tui.h"

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/agent_cli/profile_root_inference.h"
#include "domain/settings/device_prefs.h"
#include "domain/virtual_display/host_screen_access.h"
#include "services/connection/host_connection.h"
#include "services/virtual_display/host_screen_access_service.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_handle.h"
#include "state/settings/device_preferences.h"
#include "state/theme/platform_brightness.h"
#include "state/theme/terminal_surface_colors_provider.h"
#include "state/virtual_display/host_screen_access_tokens.h"

namespace vessa {
namespace {

// The profile whose configuration home holds the session: Pi sessions know
// their root and flavour themselves.
std::optional<AgentCliProfile> profileForSession(const std::vector<AgentCliProfile>& profiles,
                                                 const AgentSessionRef& session) {
  if (session.agent != AgentKind::pi) return agentProfileForSessionPath(profiles, session.agent, session.filePath);
  auto root = session.piConfigRoot ? session.piConfigRoot : piConfigRootFromSessionPath(session.filePath);
  if (!root) return std::nullopt;
  auto flavor = session.piFlavor ? session.piFlavor : piFlavorOfPath(session.filePath);
  auto kind = flavor == PiFlavor::omp ? AgentCliKind::omp : AgentCliKind::pi;
  for (const auto& profile : profiles) {
    if (profile.kind == kind && profile.configHome == *root) return profile;
  }
  return std::nullopt;
}

// The session's grant on the host follows its new token. A grant the host
// does not confirm only costs the agent its screen access, not its start.
Task<std::string> rotateScreenAccessToken(std::shared_ptr<SshHandle> handle,
                                          std::shared_ptr<HostScreenAccessTokenRegistry> registry,
                                          std::string sessionId, std::string runtimeId) {
  auto token = generateSessionToken();
  try {
    co_await HostScreenAccessService(std::move(handle)).rotateSessionToken(sessionId, token);
  } catch (const ScreenAccessError& error) {
    logFailure("agent control", "moving the screen access grant of " + sessionId, error.what());
  }
  registry->record(sessionId, token);
  registry->record(runtimeId, token);
  co_return token;
}

}  // namespace

AgentSessionKey agentSessionKeyOf(const std::string& hostId, const AgentSessionRef& session) {
  return AgentSessionKey{session.agent, hostId, session.piFlavor, session.id};
}

Task<std::shared_ptr<SshHandle>> agentHostHandle(ProviderContainer& container, std::string hostId) {
  co_return co_await currentHostHandle(container.read(connectionManagerProvider), std::move(hostId));
}

Brightness agentThemeBrightness(ProviderContainer& container) {
  return appBrightnessForThemeMode(container.read(devicePreferencesProvider)->themeMode,
                                   *container.read(platformBrightnessProvider));
}

AgentLaunchContext agentLaunchContext(ProviderContainer& container, std::shared_ptr<SshHandle> handle,
                                      bool bridgeConfirmed, std::optional<std::string> projectPath,
                                      const AgentSessionRef& session) {
  auto rotate = [registry = container.read(hostScreenAccessTokenRegistryProvider), id = session.id,
                 runtimeId = session.runtimeId.value_or(session.id)](std::shared_ptr<SshHandle> handle) {
    return rotateScreenAccessToken(std::move(handle), registry, id, runtimeId);
  };
  return AgentLaunchContext{std::move(handle), bridgeConfirmed, std::move(projectPath),
                            container.read(terminalSurfaceColorsProvider)->colorSeed(), rotate};
}

Task<EnsureAgentTuiRequest> agentTuiRequest(ProviderContainer& container, std::shared_ptr<SshHandle> handle,
                                            bool bridgeConfirmed, std::string hostId,
                                            std::optional<std::string> projectPath,
                                            std::optional<std::vector<AgentSessionRef>> projectSessions,
                                            AgentSessionRef session) {
  std::vector<AgentCliProfile> profiles;
  try {
    profiles = co_await container.read(agentCliProfilesProvider(hostId).future());
  } catch (const AppError& error) {
    logFailure("agent control", "reading the CLI profiles of " + hostId, error.what());
  }
  EnsureAgentTuiRequest request;
  request.launch = agentLaunchContext(container, handle, bridgeConfirmed, projectPath, session);
  request.brightness = agentThemeBrightness(container);
  request.profile = profileForSession(profiles, session);
  request.projectSessions = std::move(projectSessions);
  request.resumeModel = container.read(pendingModelOverridesProvider.notifier())->modelFor(agentSessionKeyOf(hostId, session));
  request.session = std::move(session);
  co_return request;
}

Task<AgentInjectOutcome> ensureAgentTui(ProviderContainer& container, bool bridgeConfirmed, std::string hostId,
                                        std::optional<std::string> projectPath,
                                        std::optional<std::vector<AgentSessionRef>> projectSessions,
                                        AgentSessionRef session) {
  auto handle = co_await agentHostHandle(container, hostId);
  if (!handle) co_return InjectNotConnected{};
  const auto key = agentSessionKeyOf(hostId, session);
  auto request = co_await agentTuiRequest(container, handle, bridgeConfirmed, hostId, std::move(projectPath),
                                          std::move(projectSessions), std::move(session));
  const auto resumeModel = request.resumeModel;
  auto outcome = co_await ensureAgentTuiOverHandle(std::move(request));
  consumeAppliedModelPin(container, key, outcome, resumeModel);
  co_return outcome;
}

}  // namespace vessa
