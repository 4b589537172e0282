/*
 * Starts a Codex or Pi agent in a temporary tmux session on the host, then searches the host for
 * the session the agent has created, because its id is needed to bind and open it. Both start
 * functions prepare a PendingLaunch, run the command and poll. A find goes to adoptFoundSession,
 * which renames the tmux session and finishes the launch. An AppError raised once the connection
 * is being readied goes to settleFailedSearch, which either rethrows it or falls back to a command
 * session.
 */
#include "state/launcher/found_session_starts.h"

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/io/sh_command.h"
#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "domain/agent_control/launch_commands.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/launcher/found_session_probes.h"
#include "domain/launcher/launch_names.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/observation/agent_liveness.h"
#include "domain/projects/project_entry.h"
#include "domain/projects/project_rules.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/discovery/pi_session_scanner.h"
#include "services/host_sessions/tmux_launch.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/agent_cli/host_integration_installer.h"
#include "state/connection/connection_manager.h"
#include "state/launcher/launch_steps.h"
#include "state/launcher/new_session_reaching.h"
#include "state/projects/projects_provider.h"
#include "state/terminal/session_opening_paths.h"
#include "state/theme/terminal_surface_colors_provider.h"
#include "state/virtual_display/host_screen_access_tokens.h"

namespace vessa {
namespace {

constexpr const char* kArea = "launcher";

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

// Turns text of nothing but white space into none, so a blank model or prompt counts as not given.
std::optional<std::string> nonBlank(std::string_view text) {
  const auto trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The reference a found session opens with before the list reads it.
AgentSessionRef foundReference(AgentKind agent, std::string id, std::string path, std::string_view model) {
  AgentSessionRef ref;
  ref.agent = agent;
  // The copy into id has to come before the next line moves the string away.
  ref.id = id;
  ref.runtimeId = std::move(id);
  ref.filePath = std::move(path);
  ref.updatedAt = EventLoop::current().clock().now();
  ref.activityState = SessionActivityState::completed;
  ref.model = nonBlank(model);
  return ref;
}

// What a launch started and must clean up or fall back to when finding its
// session fails.
struct PendingLaunch {
  // The temporary name, in use until adoptFoundSession renames the session.
  std::string tmuxName;
  std::string commandLine;
  TmuxAgentBinding binding;
  std::optional<AgentCliProfile> profile;
  // Created for the temporary name; adoption records it again under the found session's ids.
  std::string token;
};

// Takes the script by value, so the coroutine owns it while suspended. The output is dropped.
Task<void> run(SshHandle& handle, std::string script) { co_await handle.run(shCommand(script)); }

// Whether the temporary session's pane runs no more than a shell, read from
// the host; none when the probe gave no valid answer.
Task<std::optional<bool>> agentGone(SshHandle& handle, const std::string& tmuxName) {
  try {
    const auto output = co_await handle.run(shCommand(paneAgentProcessProbeCommand(tmuxName)));
    // Checked before parsing, because a garbled answer must not pass for a dead agent: the caller
    // fails the launch on true.
    if (!paneAgentProcessProbeIsValid(output)) co_return std::nullopt;
    co_return !parsePaneAgentProcessProbe(output);
  } catch (const AppError& error) {
    logFailure(kArea, "pane agent probe of " + tmuxName, error.what());
    co_return std::nullopt;
  }
}

// The search failed with `failure`: a dead agent fails the launch, a running
// one (or one the host cannot tell about) is shown as a terminal.
Task<void> settleFailedSearch(ProviderContainer& container, const ProjectEntry& entry,
                              std::shared_ptr<SshHandle> handle, PendingLaunch launch, std::string prompt,
                              std::exception_ptr failure, bool killWhenGone) {
  // Without a handle the host cannot be asked, so control goes straight to the command session
  // below.
  if (handle) {
    const auto gone = co_await agentGone(*handle, launch.tmuxName);
    // Only a definite true counts. Both false and none fall through to the terminal, so a failed
    // probe does not end a launch whose agent may be running.
    if (gone == true) {
      if (killWhenGone) {
        try {
          co_await run(*handle, killSessionCommand(launch.tmuxName));
        } catch (const AppError& error) {
          // A leftover session holds only a shell; the launch fails either way.
          logFailure(kArea, "removing " + launch.tmuxName, error.what());
        }
      }
      // Passes the original error on to the caller of the start function; the fallback below is
      // then not reached.
      std::rethrow_exception(failure);
    }
  }
  co_await startCommandSession(container, entry, launch.tmuxName, launch.commandLine, launch.binding,
                               std::move(prompt), launch.profile, launch.token);
}

// Binds, renames and opens the found session, then finishes the launch.
Task<void> adoptFoundSession(ProviderContainer& container, const ProjectEntry& entry,
                             std::shared_ptr<SshHandle> handle, const PendingLaunch& launch, AgentSessionRef ref,
                             std::string launchId, std::string prompt, std::optional<std::string> model) {
  const auto& hostId = entry.project.hostId;
  // Falls back to the session id when the reference has no runtime id, so the tmux name and the
  // binding have a value either way.
  const std::string runtimeId = ref.runtimeId.value_or(ref.id);
  const std::string agentTmuxName = agentSessionName(runtimeId);
  auto& tokens = *container.read(hostScreenAccessTokenRegistryProvider);
  // Recorded under both ids, so that a lookup by either one finds the token.
  tokens.record(ref.id, launch.token, hostId);
  tokens.record(runtimeId, launch.token, hostId);
  // The start functions applied this default under the temporary tmux name; here it is applied
  // under the real session id.
  co_await applyScreenAccessDefault(container, ref.agent, handle, hostId, ref.model, ref.id, launch.token,
                                    ref.piFlavor);
  // The rename comes first, because the binding command below addresses the session by its new
  // name.
  co_await run(*handle, renameSessionCommand(launch.tmuxName, agentTmuxName));
  auto binding = launch.binding;
  binding.sessionId = ref.id;
  binding.runtimeId = runtimeId;
  co_await run(*handle, setAgentBindingCommand(binding, agentTmuxName));
  LaunchFinish finish;
  finish.agent = ref.agent;
  finish.piFlavor = ref.piFlavor;
  finish.sessionId = ref.id;
  finish.launchId = launchId;
  finish.model = std::move(model);
  finish.prompt = std::move(prompt);
  // The callback holds the container and the entry by reference, so both must live until it has
  // run. The name, the reference and the launch id are copied.
  finish.openTab = [&container, &entry, agentTmuxName, ref, launchId] {
    OpenAgentSessionArgs args;
    args.select = false;
    openAgentSessionTab(container, entry, agentTmuxName, ref, args);
    container.read(newSessionReachingProvider.notifier())->attachSession(launchId, ref.id);
  };
  co_await finishAgentLaunch(container, entry, std::move(finish));
}

// An empty project path becomes none, so the command and the binding do not receive an empty
// directory.
std::optional<std::string> workingDirectoryOf(const ProjectEntry& entry) {
  if (entry.project.path.empty()) return std::nullopt;
  return entry.project.path;
}

// Built outside the co_await: the compiler mishandles braced temporaries
// that live across a suspension.
HostCommandWithInput agentSessionCommand(ProviderContainer& container, const PendingLaunch& launch,
                                         const ProjectEntry& entry, std::string_view prompt) {
  AgentLaunchOptions options;
  options.binding = launch.binding;
  options.initialPrompt = nonBlank(prompt);
  options.profile = launch.profile;
  options.screenAccessToken = launch.token;
  return ensureAgentSessionCommand(launch.commandLine, container.read(terminalSurfaceColorsProvider)->colorSeed(),
                                   workingDirectoryOf(entry), launch.tmuxName, options);
}

}  // namespace

// Finds the new session by asking the tmux pane for its rollout file and taking the id from that
// path. Errors from choosing the profile or looking up the connection go straight to the caller,
// since they come before the try block and nothing has been started on the host by then.
Task<void> startNewCodexSession(ProviderContainer& container, const ProjectEntry& entry,
                                const NewSessionDefaults& defaults, std::string prompt,
                                const AppLocalizations& texts, std::string launchId, bool deepseek,
                                FoundSessionSearch search) {
  // The launch id is written into the session's binding.
  if (!isUuid(launchId)) throw ArgumentError("launch id is not a UUID: " + launchId);
  const auto& project = entry.project;
  const auto profile =
      co_await chooseLaunchProfile(container, project.hostId, AgentCliKind::codex, defaults.codexProfileId);
  PendingLaunch launch;
  launch.tmuxName = generatedSessionName("", "codex", EventLoop::current().clock().now());
  launch.token = newScreenAccessToken(container, project.hostId, launch.tmuxName);
  // Ties the launch to its tmux name before the agent command runs, so the two are already linked
  // while the search is under way.
  container.read(newSessionReachingProvider.notifier())->attachTmuxSession(launchId, launch.tmuxName);
  launch.binding = TmuxAgentBinding{.agent = "codex",
                                    .launchId = launchId,
                                    .projectPath = workingDirectoryOf(entry),
                                    .profileId = profile ? std::optional(profile->id) : std::nullopt};
  launch.commandLine = codexLaunchCommand(defaults, deepseek);
  launch.profile = profile;
  // The model matching the chosen provider is used for the screen access default, the found
  // reference and the launch's finish.
  const std::string model = deepseek ? defaults.deepseekModel : defaults.codexModel;
  auto connection = co_await container.read(connectionManagerProvider)->get(project.hostId);

  std::shared_ptr<SshHandle> handle;
  // A catch handler may not contain co_await, so the exception is kept here and settled after the
  // block.
  std::exception_ptr failure;
  try {
    handle = co_await connection->readyHandle();
    if (!handle) throw StateError(std::string(texts.sessionHostNotConnected()));
    // The hook install has a handler of its own, so an AppError from it does not reach the outer
    // one and end the launch.
    try {
      std::optional<std::string> codexHome;
      if (profile) codexHome = profile->configHome;
      auto install = container.read(hostIntegrationInstallerProvider)->ensureCodex(project.hostId, handle, codexHome);
      // The limit keeps a slow install from holding up the launch.
      co_await withTimeout(std::move(install), search.codexHookLimit, "Codex hook install");
    } catch (const AppError& error) {
      // Without the hook the probe below still finds the rollout.
      logFailure(kArea, "Codex hook install on " + project.hostId, error.what());
    }
    co_await runHostCommand(handle, agentSessionCommand(container, launch, entry, prompt));
    // No session id exists yet, so the temporary tmux name stands in for it.
    co_await applyScreenAccessDefault(container, AgentKind::codex, handle, project.hostId, model, launch.tmuxName,
                                      launch.token);
    std::optional<AgentSessionRef> found;
    // Measured on the monotonic clock, so a change of the wall clock does not move the deadline.
    // It is tested only between rounds: a probe begun just before it still runs to its end and may
    // succeed.
    const MonoTime deadline = monotonicNow() + search.codexBound;
    while (!found && monotonicNow() < deadline) {
      try {
        const auto output = co_await handle->run(shCommand(codexPaneRolloutProbeCommand(launch.tmuxName)));
        if (const auto path = parseCodexPaneRolloutProbe(output)) {
          // The id names tmux sessions and bindings: only the UUID shape passes.
          if (const auto id = codexRolloutSessionId(*path)) found = foundReference(AgentKind::codex, *id, *path, model);
        }
      } catch (const AppError& error) {
        // A failed probe costs one round; the loop goes on until the deadline.
        logFailure(kArea, "Codex rollout probe of " + launch.tmuxName, error.what());
      }
      if (!found) co_await sleep(search.codexRoundGap);
    }
    if (!found) throw StateError(std::string(texts.sessionCouldNotFindNew()));
    co_await adoptFoundSession(container, entry, handle, launch, *found, launchId, prompt, model);
  } catch (const AppError&) {
    failure = std::current_exception();
  }
  // With false, the tmux session is left on the host when its agent is gone; the launch still
  // fails.
  if (failure) co_await settleFailedSearch(container, entry, handle, launch, prompt, failure, false);
}

// Finds the new session by comparing the files listed before the launch with those listed after
// it, for at most piRounds rounds. OMP also has to name its session file through its terminal
// record before a file is accepted.
Task<void> startNewPiSession(ProviderContainer& container, const ProjectEntry& entry,
                             const NewSessionDefaults& defaults, PiFlavor flavor, std::string prompt,
                             const AppLocalizations& texts, std::string launchId, std::string sessionId,
                             FoundSessionSearch search) {
  // The launch id names the tmux session the agent starts in.
  if (!isUuid(launchId)) throw ArgumentError("launch id is not a UUID: " + launchId);
  const auto& project = entry.project;
  const bool omp = flavor == PiFlavor::omp;
  const auto profile = co_await chooseLaunchProfile(container, project.hostId,
                                                    omp ? AgentCliKind::omp : AgentCliKind::pi, defaults.piProfileId);
  // OMP picks its own id.
  const std::optional<std::string> chosenId = omp || sessionId.empty() ? std::nullopt : std::optional(sessionId);
  PendingLaunch launch;
  launch.tmuxName = piPendingSessionName(flavor, launchId);
  launch.token = newScreenAccessToken(container, project.hostId, launch.tmuxName);
  container.read(newSessionReachingProvider.notifier())->attachTmuxSession(launchId, launch.tmuxName);
  // The agent is "pi" for both flavours; piFlavor tells them apart.
  launch.binding = TmuxAgentBinding{.agent = "pi",
                                    .launchId = launchId,
                                    .projectPath = workingDirectoryOf(entry),
                                    .profileId = profile ? std::optional(profile->id) : std::nullopt,
                                    .piFlavor = std::string(omp ? "omp" : "pi")};
  launch.commandLine =
      piLaunchCommand(defaults.ompApprovalMode, defaults.piEffort, flavor, defaults.piModel, chosenId);
  launch.profile = profile;
  auto connection = co_await container.read(connectionManagerProvider)->get(project.hostId);
  std::vector<ProjectConfig> projects;
  // Takes the projects only if they are already loaded and does not wait for them; otherwise the
  // nested paths are worked out from an empty list.
  if (const auto* loaded = container.read(projectsProvider).valueOrNull()) projects = *loaded;
  const auto nested = project_rules::nestedProjectPaths(project.hostId, projects, project.path);

  std::shared_ptr<SshHandle> handle;
  std::exception_ptr failure;
  try {
    handle = co_await connection->readyHandle();
    if (!handle) throw StateError(std::string(texts.sessionHostNotConnected()));
    // Stays empty when reading the profiles fails, and the listings below then go ahead without
    // them.
    std::vector<AgentCliProfile> profiles;
    try {
      profiles = co_await container.read(agentCliProfilesProvider(project.hostId).future());
    } catch (const AppError& error) {
      logFailure(kArea, "reading the CLI profiles of " + project.hostId, error.what());
    }
    // The snapshot has to be complete before the agent starts. A file listed after that point
    // would count as old, and the new session could be missed.
    std::set<std::string> keysBefore;
    try {
      const auto before = co_await listPiSessionFiles(*handle, project.path, nested, profiles);
      for (const auto& file : before) keysBefore.insert(piFileKey(file));
    } catch (const AppError& error) {
      // Every file then counts as new; the newest is still the launch's.
      logFailure(kArea, "listing Pi sessions before a launch", error.what());
    }
    co_await runHostCommand(handle, agentSessionCommand(container, launch, entry, prompt));
    co_await applyScreenAccessDefault(container, AgentKind::pi, handle, project.hostId, defaults.piModel,
                                      launch.tmuxName, launch.token, flavor);
    std::optional<AgentSessionRef> found;
    for (int round = 0; round < search.piRounds && !found; ++round) {
      try {
        std::optional<std::string> ompPath;
        // Read again in each round, because the agent may write its terminal record only some time
        // after it starts.
        if (omp) {
          std::optional<std::string> ompHome;
          if (profile) ompHome = profile->configHome;
          const auto script = shCommand(ompTerminalSessionCommand(launch.tmuxName, ompHome));
          ompPath = parseOmpTerminalSessionPath(co_await handle->run(script));
        }
        auto files = co_await listPiSessionFiles(*handle, project.path, nested, profiles);
        // A terminal name is reused: a record left by an earlier OMP on it
        // names an older session, which must not be taken for this one.
        if (omp) std::erase_if(files, [&](const ListedFile& file) { return keysBefore.contains(piFileKey(file)); });
        // If a was listed before the launch and a and b are listed now, OMP's list has been cut to
        // b. Plain Pi passes both files and relies on keysBefore and chosenId to tell them apart.
        const auto picked = pickLaunchedPiSession(files, flavor, keysBefore, chosenId, ompPath);
        // For OMP a picked file without a path from the terminal record counts as a miss, and the
        // next round tries again.
        if (picked && (!omp || ompPath)) found = co_await fetchPiSession(*handle, *picked);
      } catch (const AppError& error) {
        logFailure(kArea, "looking for the new Pi session of " + launch.tmuxName, error.what());
      }
      // The gap also follows the last round: three rounds without a find wait three gaps before
      // the search gives up.
      if (!found) co_await sleep(search.piRoundGap);
    }
    if (!found) throw StateError(std::string(texts.sessionCouldNotFindNew()));
    co_await adoptFoundSession(container, entry, handle, launch, *found, launchId, prompt, defaults.piModel);
  } catch (const AppError&) {
    failure = std::current_exception();
  }
  // With true, the temporary tmux session is removed once its agent is known to be gone, before
  // the error is rethrown.
  if (failure) co_await settleFailedSearch(container, entry, handle, launch, prompt, failure, true);
}

}  // namespace vessa
