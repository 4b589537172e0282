/*
 * Carries the steps around an agent's start command: choosing a CLI profile, making and granting a
 * screen-access token, finding the home prefix, opening a terminal tab and closing the launch. The
 * functions hold no state of their own and work through the providers of the container they are
 * given. An AppError while reading profiles or granting screen access is logged and the launch
 * goes on. startCommandSession and finishAgentLaunch catch nothing, so a failure there reaches
 * whoever awaits them.
 */
#include "state/launcher/launch_steps.h"

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/launcher/launch_plan.h"
#include "domain/projects/project_entry.h"
#include "domain/session_list/project_key.h"
#include "domain/virtual_display/host_screen_access.h"
#include "services/connection/host_connection.h"
#include "services/virtual_display/host_screen_access_service.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/agent_control/send_outbox.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/agent_sessions/session_hints.h"
#include "state/connection/connection_manager.h"
#include "state/host_setup/host_home.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/terminal/open_tabs.h"
#include "state/virtual_display/host_screen_access_defaults.h"
#include "state/virtual_display/host_screen_access_status.h"
#include "state/virtual_display/host_screen_access_tokens.h"

namespace vessa {
namespace {

Instant now() { return EventLoop::current().clock().now(); }

}  // namespace

Task<std::optional<AgentCliProfile>> chooseLaunchProfile(ProviderContainer& container, std::string hostId,
                                                         AgentCliKind kind, std::string profileId) {
  // Declared outside the try so that the choice below still runs, on an empty list, after an
  // AppError. Other exception types pass through to the awaiting caller.
  std::vector<AgentCliProfile> profiles;
  try {
    profiles = co_await container.read(agentCliProfilesProvider(hostId).future());
  } catch (const AppError& error) {
    logFailure("launcher", "reading the CLI profiles of " + hostId, error.what());
  }
  co_return chooseCliProfile(profiles, kind, profileId);
}

std::string newScreenAccessToken(ProviderContainer& container, const std::string& hostId,
                                 const std::string& sessionKey) {
  auto token = uuidV4();
  // Recorded before the token is returned, so the registry already knows it when the caller puts
  // it into a command or a grant.
  container.read(hostScreenAccessTokenRegistryProvider)->record(sessionKey, token, hostId);
  return token;
}

Task<void> applyScreenAccessDefault(ProviderContainer& container, AgentKind agent, std::shared_ptr<SshHandle> handle,
                                    std::string hostId, std::optional<std::string> model, std::string sessionId,
                                    std::string token, std::optional<PiFlavor> piFlavor) {
  if (!handle) co_return;
  try {
    const auto defaults = container.read(hostScreenAccessDefaultsWriterProvider);
    // The default is asked before the first write, so a host without it gets neither a grant file
    // nor the skill.
    if (!co_await defaults->enabledFor(hostId)) co_return;
    const HostScreenAccessService service(handle);
    const auto label = agentBrandLabel(agent, model, piFlavor);
    co_await service.writeGrant(token, grantFileContent(sessionId, label, now()));
    co_await service.ensureSkillInstalled();
    // The host's last probe predates this grant: the session's pill reads
    // the new one.
    auto status = container.read(hostScreenAccessStatusProvider(hostId).notifier());
    co_await status->refresh();
  } catch (const AppError& error) {
    // The session runs without screen access; the user can grant it later.
    logFailure("launcher", "screen access default for a new session on " + hostId, error.what());
  }
}

Task<std::string> optimisticHomePrefix(ProviderContainer& container, std::string hostId) {
  co_return homePrefixFrom(co_await hostHomeWithin(container, std::move(hostId), kOptimisticHomeWait));
}

Task<void> startCommandSession(ProviderContainer& container, const ProjectEntry& entry, std::string tmuxName,
                               std::string commandLine, TmuxAgentBinding binding, std::string prompt,
                               std::optional<AgentCliProfile> profile, std::string token) {
  const auto& project = entry.project;
  // The connection comes first: if it throws, the start ends here and no tab is opened.
  auto connection = co_await container.read(connectionManagerProvider)->get(project.hostId);
  // A project without a path yields nullopt instead of an empty directory, and the command and the
  // tab options share that same value.
  const auto workingDirectory = project.path.empty() ? std::nullopt : std::optional<std::string>(project.path);
  // The result has two parts that go separate ways: `attach` becomes the tab's command, `prepare`
  // travels in the tab options.
  auto commands = agentAttachCommand(commandLine, binding, workingDirectory, prompt, token, tmuxName, profile);
  container.read(tabsProvider.notifier())
      ->openOrSelect(std::move(commands.attach), std::move(connection), project.hostId, project.id, tmuxName,
                     std::nullopt,
                     OpenOrSelectOptions{.dir = workingDirectory,
                                         .projectPath = workingDirectory,
                                         .prepare = std::move(commands.prepare)});
}

Task<void> finishAgentLaunch(ProviderContainer& container, const ProjectEntry& entry, LaunchFinish finish) {
  const auto& project = entry.project;
  if (finish.model) {
    // Trimmed before the test, so " opus " is recorded as "opus" and a model of spaces alone
    // records nothing.
    const auto model = trimWhiteSpace(*finish.model);
    if (!model.empty()) container.read(launchModelHintsProvider.notifier())->record(finish.sessionId, std::string(model));
  }
  if (finish.openTab) finish.openTab();
  co_await container.read(activeNavigationWriterProvider)
      ->handoffNewSessionDraft(finish.launchId, project.id, finish.sessionId);
  // Comes after the handoff has finished. Invalidating drops the cached list of this host and
  // path, so the next read can include the new session.
  container.invalidate(agentSessionsProvider(ProjectKey{project.hostId, project.path}));
  const auto prompt = trimWhiteSpace(finish.prompt);
  // A launch without a first prompt is complete here; the pulse and the outbox stay untouched.
  if (prompt.empty()) co_return;
  const AgentSessionKey key{finish.agent, project.hostId, finish.piFlavor, finish.sessionId};
  // Read once, so that the sent pulse and the seeded message carry the same time.
  const Instant at = now();
  container.read(agentSendPulseProvider.notifier())->markSent(key, at);
  container.read(sendOutboxProvider.notifier())->seedDelivered(key, std::string(prompt), at);
}

}  // namespace vessa
