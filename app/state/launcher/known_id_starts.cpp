/*
 * Starts agents whose session id is chosen before the agent runs, so the tmux name and the
 * in-progress entry can be filled in early. Claude and Grok each build an OptimisticStart and
 * share startOptimistic, which tries to create the tmux session, logs an AppError from that
 * attempt and goes on to open the tab. Antigravity has its own path: it needs a live link, creates
 * the session under the chosen id and then reads the id the agent reported. The ids are checked
 * first, and the tab is opened from a callback handed to finishAgentLaunch, except for an
 * Antigravity start without a prompt.
 */
#include "state/launcher/known_id_starts.h"

#include <functional>
#include <optional>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/io/sh_command.h"
#include "core/text/text_trim.h"
#include "domain/agent_control/launch_commands.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/launcher/antigravity_binding.h"
#include "domain/launcher/launch_plan.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/projects/project_entry.h"
#include "services/connection/host_connection.h"
#include "services/host_sessions/tmux_launch.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_cli/host_integration_installer.h"
#include "state/agent_control/agent_tui.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"
#include "state/launcher/launch_steps.h"
#include "state/launcher/new_session_reaching.h"
#include "state/terminal/open_tabs.h"
#include "state/theme/terminal_surface_colors_provider.h"

namespace vessa {
namespace {

// Bounds the wait for a link in both paths. In startOptimistic the wait sits inside the try block,
// while startNewAntigravitySession lets its failure end the start.
constexpr auto kConnectWait = std::chrono::seconds(15);

Instant now() { return EventLoop::current().clock().now(); }

// An empty project path becomes nullopt, so the binding and the tmux launch see "no directory"
// instead of an empty string.
std::optional<std::string> workingDirectoryOf(const ProjectEntry& entry) {
  if (entry.project.path.empty()) return std::nullopt;
  return entry.project.path;
}

// Trims the prompt and maps a blank one to nullopt: "  fix it  " gives "fix it", and "   " gives
// nullopt. startNewAntigravitySession also uses it as its test for whether there is a prompt at
// all.
std::optional<std::string> initialPromptOf(std::string_view prompt) {
  const auto trimmed = trimWhiteSpace(prompt);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The in-progress entry learns the session and its tmux name; the
// connection is the host's, connected or not.
Task<std::shared_ptr<HostConnection>> reachSession(ProviderContainer& container, const ProjectEntry& entry,
                                                   const std::string& launchId, const std::string& sessionId,
                                                   const std::string& tmuxName) {
  auto reaching = container.read(newSessionReachingProvider.notifier());
  // Done before the wait below, so the entry already has its session id while the connection is
  // being fetched, and keeps it if that fetch throws.
  reaching->attachSession(launchId, sessionId);
  auto connection = co_await container.read(connectionManagerProvider)->get(entry.project.hostId);
  // Reached only once a connection object exists. The notifier is read again here, not carried
  // across the suspension.
  container.read(newSessionReachingProvider.notifier())->attachTmuxSession(launchId, tmuxName);
  co_return connection;
}

// What differs between the agents that share startOptimistic; ids, tmux name, token and connection
// are worked out there.
struct OptimisticStart {
  AgentKind agent = AgentKind::claude;
  // Empty for Grok and for a zai launch. Its absence also makes startOptimistic look up the host's
  // home before it asks for the transcript path.
  std::optional<AgentCliProfile> profile;
  std::string commandLine;
  std::string model;
  // The transcript path the agent will write, given the home prefix.
  std::function<std::string(const std::string& homePrefix)> transcriptPath;
};

// Runs a start whose session id is final from the outset. Creating the session on the host is one
// attempt; the tab gets a command built from the same command line, binding, token and tmux name,
// so attaching can do the same work later. Errors from outside the try block, such as a bad id or
// no connection object, reach the caller.
Task<void> startOptimistic(ProviderContainer& container, const ProjectEntry& entry, std::string prompt,
                           std::string launchId, std::string sessionId, OptimisticStart start) {
  // Both ids are checked before a token, an entry update or a tmux name is derived from them.
  requireLaunchUuid(launchId, "launch id");
  requireLaunchUuid(sessionId, "session id");
  const auto& project = entry.project;
  // One token serves the session options, the screen access default and the attach command.
  // Creating a second one for the tab would leave the two ways of starting the session with
  // different tokens.
  const auto token = newScreenAccessToken(container, project.hostId, sessionId);
  const auto tmuxName = agentSessionName(sessionId);
  auto connection = co_await reachSession(container, entry, launchId, sessionId, tmuxName);
  const auto workingDirectory = workingDirectoryOf(entry);
  // The session id doubles as the runtime id because the agent is told this id on its command
  // line, so there is no other id to learn later.
  const TmuxAgentBinding binding{.agent = std::string(enumName(start.agent)),
                                 .sessionId = sessionId,
                                 .runtimeId = sessionId,
                                 .launchId = launchId,
                                 .projectPath = workingDirectory,
                                 .profileId = start.profile ? std::optional(start.profile->id) : std::nullopt};
  try {
    co_await connection->waitConnected(kConnectWait);
    // Without a handle the creation is skipped without an error, and the tab's attach is left to
    // do it.
    if (auto handle = connection->currentHandle()) {
      AgentLaunchOptions options{binding, initialPromptOf(prompt), start.profile, token};
      auto colorSeed = container.read(terminalSurfaceColorsProvider)->colorSeed();
      co_await ensureAgentSession(handle, start.commandLine, std::move(colorSeed), workingDirectory, tmuxName,
                                  std::move(options));
    }
    // The handle is asked for again because the link may have changed while the session was being
    // created. This step also runs when there was no handle above.
    co_await applyScreenAccessDefault(container, start.agent, connection->currentHandle(), project.hostId,
                                      start.model, sessionId, token);
  } catch (const AppError& error) {
    // The tab's attach creates the session once the host answers.
    logFailure("launcher", "creating tmux session " + tmuxName + " on " + project.hostId, error.what());
  }
  // A profile names its own configuration home; only without one is the
  // host's home needed.
  std::string homePrefix;
  if (!start.profile) homePrefix = co_await optimisticHomePrefix(container, project.hostId);
  // The transcript path is computed, not read from the host, so the session can be shown before
  // the agent has written anything.
  auto session = optimisticSessionRef(start.agent, sessionId, start.transcriptPath(homePrefix), start.model, now());
  auto commands = agentAttachCommand(start.commandLine, binding, workingDirectory, prompt, token, tmuxName,
                                     start.profile);
  auto tabs = container.read(tabsProvider.notifier());
  LaunchFinish finish{.agent = start.agent,
                      .sessionId = sessionId,
                      .launchId = launchId,
                      .model = start.model,
                      .prompt = prompt,
                      .openTab = [&] {
                        // The moves empty `commands`, so this callback is good for a single call.
                        tabs->openAgentSession(std::move(commands.attach), connection, project.hostId, project.id,
                                               workingDirectory, session,
                                               OpenAgentSessionOptions{.select = false,
                                                                       .attachNow = true,
                                                                       .prepare = std::move(commands.prepare)});
                      }};
  // Must be awaited here: openTab captures this coroutine's locals by reference, and they live
  // only until it returns.
  co_await finishAgentLaunch(container, entry, std::move(finish));
}

}  // namespace

Task<void> startNewClaudeSession(ProviderContainer& container, const ProjectEntry& entry,
                                 const NewSessionDefaults& defaults, std::string prompt, std::string launchId,
                                 std::string sessionId, bool zai) {
  std::optional<AgentCliProfile> profile;
  // A zai launch skips the profile choice, so its transcript path falls back to the host's home.
  if (!zai) {
    profile = co_await chooseLaunchProfile(container, entry.project.hostId, AgentCliKind::claude,
                                           defaults.claudeProfileId);
  }
  // The session id goes into the command line, which is what makes the id chosen here the agent's
  // real one.
  auto commandLine = claudeLaunchCommand(sessionId, defaults, zai);
  // Copied so that the transcript callback owns its path and does not refer back to the entry.
  const auto projectPath = entry.project.path;
  OptimisticStart start{
      .agent = AgentKind::claude,
      .profile = profile,
      .commandLine = std::move(commandLine),
      .model = zai ? defaults.zaiModel : defaults.claudeModel,
      .transcriptPath = [profile, projectPath, sessionId](const std::string& homePrefix) {
        // A profile's configuration home wins. Without one, a home prefix of "/home/dev" gives
        // "/home/dev/.claude". With a profile the prefix arrives empty and is not looked at.
        return claudeTranscriptPath(profile ? profile->configHome : homePrefix + "/.claude", projectPath, sessionId);
      }};
  co_await startOptimistic(container, entry, std::move(prompt), std::move(launchId), sessionId, std::move(start));
}

// Sets no profile, so startOptimistic fetches the home prefix on every Grok start.
Task<void> startNewGrokSession(ProviderContainer& container, const ProjectEntry& entry,
                               const NewSessionDefaults& defaults, std::string prompt, std::string launchId,
                               std::string sessionId) {
  const auto projectPath = entry.project.path;
  OptimisticStart start{
      .agent = AgentKind::grok,
      .commandLine = grokLaunchCommand(defaults, agentThemeBrightness(container), sessionId),
      .model = defaults.grokModel,
      .transcriptPath = [projectPath, sessionId](const std::string& homePrefix) {
        return grokTranscriptPath(homePrefix, projectPath, sessionId);
      }};
  co_await startOptimistic(container, entry, std::move(prompt), std::move(launchId), sessionId, std::move(start));
}

// Here the chosen id is provisional: it names the tmux session and the first binding, and the
// agent's own id replaces it for the tab once reported. There is no fallback to a later attach, so
// a failure to connect, install the integration or create the session ends the start.
Task<void> startNewAntigravitySession(ProviderContainer& container, const ProjectEntry& entry,
                                      const NewSessionDefaults& defaults, std::string prompt, std::string launchId,
                                      std::string sessionId) {
  requireLaunchUuid(launchId, "launch id");
  requireLaunchUuid(sessionId, "session id");
  const auto& project = entry.project;
  const auto tmuxName = agentSessionName(sessionId);
  auto connection = co_await reachSession(container, entry, launchId, sessionId, tmuxName);
  // The prompt travels inside the command line, which is why the launch options below carry the
  // binding alone.
  const auto commandLine = antigravityLaunchCommand(defaults, prompt);
  co_await connection->waitConnected(kConnectWait);
  auto handle = connection->currentHandle();
  if (!handle) throw StateError(hostNotConnectedText());
  // Must come before the session is created: the agent's hook reports the real id, so it has to be
  // in place when the agent starts.
  co_await container.read(hostIntegrationInstallerProvider)->ensureAntigravity(project.hostId, handle);
  const auto workingDirectory = workingDirectoryOf(entry);
  // Holds the chosen id for now. An empty permission mode is passed as nullopt, not as an empty
  // string.
  const TmuxAgentBinding binding{.agent = "antigravity",
                                 .sessionId = sessionId,
                                 .runtimeId = sessionId,
                                 .launchId = launchId,
                                 .projectPath = workingDirectory,
                                 .permissionMode = defaults.antigravityPermissionMode.empty()
                                                       ? std::nullopt
                                                       : std::optional(defaults.antigravityPermissionMode)};
  AgentLaunchOptions options{.binding = binding};
  auto colorSeed = container.read(terminalSurfaceColorsProvider)->colorSeed();
  co_await ensureAgentSession(handle, commandLine, std::move(colorSeed), workingDirectory, tmuxName,
                              std::move(options));
  auto tabs = container.read(tabsProvider.notifier());
  // With a blank prompt the start ends here: the tab opens on the tmux session under its tmux
  // name, without reading a binding or running finishAgentLaunch.
  if (!initialPromptOf(prompt)) {
    tabs->openOrSelect(attachExistingShellCommand(tmuxName), connection, project.hostId, project.id, tmuxName,
                       std::nullopt);
    co_return;
  }
  // Looks the binding up by tmux name, the one key known on both sides before the agent's id is. A
  // result that cannot be parsed into a binding fails the start, although the tmux session already
  // exists.
  const auto reported = parseAntigravityBinding(co_await handle->run(shCommand(antigravityBindingCommand(tmuxName))),
                                                defaults.antigravityModel);
  if (!reported) throw StateError("Agent session binding was not created");
  // From here on the session goes by the reported id, while the tmux name still comes from the
  // chosen one. The two must not be swapped when attaching.
  container.read(newSessionReachingProvider.notifier())->attachSession(launchId, reported->sessionId);
  auto session = optimisticSessionRef(AgentKind::antigravity, reported->sessionId, reported->transcriptPath,
                                      reported->model, now());
  LaunchFinish finish{.agent = AgentKind::antigravity,
                      .sessionId = reported->sessionId,
                      .launchId = launchId,
                      .openTab = [&] {
                        // The tmux session is known to exist by now, so a plain attach is enough
                        // and no prepare command is passed.
                        tabs->openAgentSession(attachExistingShellCommand(tmuxName), connection, project.hostId,
                                               project.id, workingDirectory, session,
                                               OpenAgentSessionOptions{.select = false, .attachNow = true});
                      }};
  // Awaited for the same reason as in startOptimistic: the callback refers to locals of this
  // coroutine.
  co_await finishAgentLaunch(container, entry, std::move(finish));
}

}  // namespace vessa
