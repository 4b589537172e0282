#include "services/agent_control/agent_tui.h"

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/agent_control/agent_pane_tests.h"
#include "domain/agent_control/agent_resume_command.h"
#include "domain/discovery_grok/grok_session_processes.h"
#include "domain/host_sessions/tmux_probes.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/observation/agent_liveness.h"
#include "domain/observation/agent_tmux_routing.h"
#include "services/host_sessions/tmux_launch.h"

namespace vessa {
namespace {

constexpr Duration kAwaitRoundPause = milliseconds(500);
constexpr int kKnownRunningRounds = 3;
constexpr int kLaunchRounds = 20;
constexpr int kBusyAgentRounds = 7;

Task<std::string> runScript(const std::shared_ptr<SshHandle>& handle, std::string script) {
  co_return co_await handle->run(shCommand(script));
}

TmuxAgentBinding tmuxBindingFor(const AgentSessionRef& session, const std::optional<std::string>& projectPath,
                                const std::optional<std::string>& runtimeId,
                                const std::optional<std::string>& permissionMode,
                                const std::optional<std::string>& profileId) {
  TmuxAgentBinding binding;
  binding.agent = std::string(enumName(session.agent));
  binding.sessionId = session.id;
  binding.runtimeId = runtimeId ? runtimeId : session.runtimeId ? session.runtimeId : session.id;
  binding.projectPath = projectPath;
  binding.profileId = profileId;
  if (session.piFlavor) binding.piFlavor = std::string(enumName(*session.piFlavor));
  binding.permissionMode = permissionMode;
  return binding;
}

struct BindingTarget {
  std::optional<std::string> runtimeId;
  std::string tmuxName;
};

// Antigravity sessions are found by their binding, whatever the tmux name.
Task<std::optional<BindingTarget>> sessionBindingTarget(std::shared_ptr<SshHandle> handle, AgentSessionRef session) {
  try {
    auto output = co_await runScript(handle, tmuxSessionProbeCommand());
    auto runtimeKey = livenessSessionKey(session);
    for (const auto& [name, binding] : parseTmuxAgentBindings(output)) {
      if (binding.agent != enumName(session.agent)) continue;
      if (binding.sessionId == session.id || binding.sessionId == runtimeKey) {
        co_return BindingTarget{binding.runtimeId, name};
      }
    }
  } catch (const AppError& error) {
    logFailure("agent control", "binding lookup of " + session.id, error.what());
  }
  co_return std::nullopt;
}

struct TmuxPlace {
  std::string tmuxName;
  std::optional<std::string> bindingRuntimeId;
};

Task<TmuxPlace> defaultPlace(std::shared_ptr<SshHandle> handle, AgentSessionRef session) {
  TmuxPlace place{canonicalAgentTmuxName(session), std::nullopt};
  if (session.agent != AgentKind::antigravity) co_return place;
  if (auto target = co_await sessionBindingTarget(handle, session)) {
    place.tmuxName = target->tmuxName;
    place.bindingRuntimeId = target->runtimeId;
  }
  co_return place;
}

Task<bool> hasSession(const std::shared_ptr<SshHandle>& handle, const std::string& name) {
  co_return probeSaysRunning(co_await runScript(handle, hasSessionProbe(name)));
}

// Grok lists its live processes in its own active sessions file; the
// other agents are found by their transcript and id.
std::string livenessProbeCommand(const AgentSessionRef& session) {
  if (session.agent == AgentKind::grok) return grokActivePidsCommand(session);
  return livenessProbePipeline(session);
}

std::string adoptExternalCommand(const AgentSessionRef& session, bool stopBackground) {
  if (session.agent != AgentKind::grok) return agentPathPrefix() + adoptExternalSessionCommand(session, stopBackground);
  // The active file is the agent's to write: only plain ids of this user's
  // processes are signalled.
  return "pids=$(" + grokActivePidsCommand(session) +
         "); uid=$(id -u); mine=; for p in $pids; do case \"$p\" in ''|*[!0-9]*) continue ;; esac; "
         "[ \"$(ps -o uid= -p \"$p\" 2>/dev/null | tr -d ' ')\" = \"$uid\" ] && mine=\"$mine $p\"; done; "
         "if [ -n \"$mine\" ]; then kill -TERM $mine 2>/dev/null; sleep 1; kill -KILL $mine 2>/dev/null; fi; true";
}

Task<std::vector<long long>> livenessPids(const std::shared_ptr<SshHandle>& handle, const AgentSessionRef& session) {
  co_return parseLivenessPids(co_await runScript(handle, livenessProbeCommand(session)));
}

Task<void> adoptExternal(const std::shared_ptr<SshHandle>& handle, const AgentSessionRef& session, bool stopBackground) {
  co_await runScript(handle, adoptExternalCommand(session, stopBackground));
}

Task<std::string> captureTuiPane(const std::shared_ptr<SshHandle>& handle, const std::string& tmuxName) {
  co_return co_await runScript(handle, agentPathPrefix() + "tmux capture-pane -p -t " +
                                           shellQuote(exactSessionPaneTarget(tmuxName)) + " 2>/dev/null; true");
}

struct LaunchPlan {
  std::string commandLine;
  std::string tmuxName;
  TmuxAgentBinding binding;
  std::optional<AgentCliProfile> profile;
};

Task<void> launch(const AgentLaunchContext& context, LaunchPlan plan) {
  AgentLaunchOptions options;
  options.binding = std::move(plan.binding);
  options.profile = std::move(plan.profile);
  if (context.rotateScreenAccessToken) {
    options.screenAccessToken = co_await context.rotateScreenAccessToken(context.handle);
  }
  co_await ensureAgentSession(context.handle, std::move(plan.commandLine), context.colorSeed, context.projectPath,
                              std::move(plan.tmuxName), std::move(options));
}

struct UserTmuxAdoption {
  std::string tmuxName;
  // Bound just now, not found bound already.
  bool bound = false;
};

// The tmux session of the user's own in which a Codex or Claude process of
// the session runs, bound to it; none when there is no single one.
Task<std::optional<UserTmuxAdoption>> userTmuxAdoption(std::shared_ptr<SshHandle> handle, AgentSessionRef session,
                                                      std::optional<std::string> projectPath) {
  try {
    const std::string script = session.agent == AgentKind::claude ? claudeTmuxAdoptionCommand(session, projectPath)
                                                                  : codexTmuxAdoptionCommand(session, projectPath);
    auto adoption = parseCodexTmuxAdoptionResult(co_await runScript(handle, script));
    const bool bound = adoption.result == CodexTmuxAdoptionResult::bound;
    if ((bound || adoption.result == CodexTmuxAdoptionResult::already) && adoption.tmuxName &&
        !adoption.tmuxName->empty()) {
      co_return UserTmuxAdoption{*adoption.tmuxName, bound};
    }
  } catch (const AppError& error) {
    logFailure("agent control", "tmux adoption of " + session.id, error.what());
  }
  co_return std::nullopt;
}

// Routing of Claude and Codex sessions: the session may live in a tmux
// session of another name, found through the project's bindings.
Task<std::optional<AgentInjectionTarget>> routedTarget(std::shared_ptr<SshHandle> handle,
                                                        const EnsureAgentTuiRequest& request) {
  const auto& session = request.session;
  try {
    auto output = co_await runScript(handle, tmuxSessionProbeCommand());
    auto refs = request.projectSessions.value_or(std::vector<AgentSessionRef>{session});
    bool listed = false;
    for (const auto& ref : refs) listed = listed || (ref.agent == session.agent && ref.id == session.id);
    if (!listed) refs.push_back(session);
    auto routing = resolveAgentTmuxRouting(refs, parseTmuxSessionNames(output).complete,
                                           parseTmuxProbeSessions(output), EventLoop::current().clock().now());
    auto target = resolveAgentInjectionTarget(routing, session);
    if (target.routed) co_return target;
  } catch (const AppError& error) {
    logFailure("agent control", "routing of " + session.id, error.what());
  }
  co_return std::nullopt;
}

}  // namespace

Task<bool> awaitAgentTui(std::shared_ptr<SshHandle> handle, std::string tmuxName, AgentKind agent, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    auto pane = co_await captureTuiPane(handle, tmuxName);
    if (paneShowsResumeFailure(pane)) co_return false;
    if (looksLikeAgentTui(pane, agent)) {
      auto probe = co_await runScript(handle, paneAgentProcessProbeCommand(tmuxName));
      // A host whose processes cannot be listed is trusted on the pane alone.
      if (!paneAgentProcessProbeIsValid(probe) || parsePaneAgentProcessProbe(probe)) co_return true;
    }
    co_await vessa::sleep(kAwaitRoundPause);
  }
  co_return false;
}

Task<AgentInjectOutcome> ensureAgentTuiOverHandle(EnsureAgentTuiRequest request) {
  const auto& handle = request.launch.handle;
  const auto& session = request.session;
  auto place = co_await defaultPlace(handle, session);
  std::string tmuxName = place.tmuxName;
  bool running = request.sessionInTmux;

  if (session.agent == AgentKind::claude || session.agent == AgentKind::codex) {
    if (auto target = co_await routedTarget(handle, request)) {
      if (target->live && !target->targetName.empty()) tmuxName = target->targetName;
      running = target->live;
    }
  }

  bool held = false;
  bool adopted = false;
  bool bridged = false;
  bool carried = false;
  auto launchPlan = [&](bool attachFirst) {
    return LaunchPlan{agentResumeCommand(session, request.brightness, attachFirst, request.resumeModel), tmuxName,
                      tmuxBindingFor(session, request.launch.projectPath, place.bindingRuntimeId, std::nullopt,
                                     request.profile ? std::optional(request.profile->id) : std::nullopt),
                      request.profile};
  };

  if (!running) {
    if (co_await hasSession(handle, tmuxName)) {
      running = true;
    } else {
      if (session.agent == AgentKind::codex || session.agent == AgentKind::claude) {
        // The user's own agent in a tmux session of theirs is driven where
        // it runs: bound, never restarted or doubled. A Claude found bound
        // already is not launched into either.
        if (auto found = co_await userTmuxAdoption(handle, session, request.launch.projectPath)) {
          tmuxName = found->tmuxName;
          running = co_await hasSession(handle, tmuxName);
          adopted = running && (found->bound || session.agent == AgentKind::claude);
        }
      }
      if (session.agent == AgentKind::grok) {
        try {
          const auto adoption =
              parseGrokTmuxAdoption(co_await runScript(handle, grokTmuxAdoptionCommand(session, tmuxName))).outcome;
          if (adoption == GrokTmuxAdoptionOutcome::adopted || adoption == GrokTmuxAdoptionOutcome::already) {
            running = co_await hasSession(handle, tmuxName);
            adopted = running && adoption == GrokTmuxAdoptionOutcome::adopted;
          }
        } catch (const AppError& error) {
          logFailure("agent control", "Grok adoption of " + session.id, error.what());
          running = false;
        }
      } else if (session.agent == AgentKind::claude && !running) {
        try {
          held = parseClaudeBgHeldProbe(co_await runScript(handle, claudeBgHeldProbeCommand(session))) ==
                 ClaudeBgHeldProbeResult::held;
        } catch (const AppError& error) {
          logFailure("agent control", "background agent probe of " + session.id, error.what());
        }
        bridged = held;
      }
      if (!running && !held) {
        if (!request.launch.bridgeConfirmed) {
          auto pids = co_await livenessPids(handle, session);
          co_return InjectNeedsBridgeConfirm{std::move(pids)};
        }
        co_await adoptExternal(handle, session, false);
        bridged = true;
      }
    }
    if (!adopted) {
      carried = request.resumeModel.has_value() && !running;
      auto plan = launchPlan(held);
      if (running) request.launch.rotateScreenAccessToken = nullptr;
      co_await launch(request.launch, std::move(plan));
    }
  }

  bool ok = co_await awaitAgentTui(handle, tmuxName, session.agent, bridged ? kLaunchRounds : kKnownRunningRounds);
  if (!ok && running) {
    if (parsePaneAgentProcessProbe(co_await runScript(handle, paneAgentProcessProbeCommand(tmuxName)))) {
      ok = co_await awaitAgentTui(handle, tmuxName, session.agent, kBusyAgentRounds);
      if (!ok) co_return InjectAgentBusy{};
    }
  }
  if (!ok) {
    auto pane = co_await captureTuiPane(handle, tmuxName);
    bool failed = paneShowsResumeFailure(pane);
    if (running && !request.launch.bridgeConfirmed) {
      auto pids = co_await livenessPids(handle, session);
      co_return InjectNeedsBridgeConfirm{std::move(pids)};
    }
    // A tmux session of the user's own is never killed: what else runs
    // there is theirs.
    if (running && tmuxName != place.tmuxName) co_return InjectAgentBusy{};
    if (failed || running) {
      auto kill = parseGuardedKillResult(co_await runScript(handle, guardedKillSessionCommand(tmuxName)));
      if (kill == GuardedSessionKillResult::refused || kill == GuardedSessionKillResult::invalid) {
        co_return InjectAgentBusy{};
      }
      bool backgroundAgent = pane.find("running as a background agent") != std::string::npos;
      if (!failed || backgroundAgent) co_await adoptExternal(handle, session, backgroundAgent);
      carried = request.resumeModel.has_value();
      auto relaunch = launchPlan(false);
      co_await launch(request.launch, std::move(relaunch));
      ok = co_await awaitAgentTui(handle, tmuxName, session.agent, kLaunchRounds);
      bridged = true;
    }
  }
  if (!ok) co_return InjectNotAgentTui{};
  co_return InjectDelivered{bridged, tmuxName, carried};
}

Task<AgentInjectOutcome> restartAgentOverHandle(RestartAgentRequest request) {
  const auto& handle = request.launch.handle;
  const auto& session = request.session;
  auto place = co_await defaultPlace(handle, session);
  if (request.sessionInTmux || co_await hasSession(handle, place.tmuxName)) {
    auto kill = parseGuardedKillResult(
        co_await runScript(handle, guardedKillSessionCommand(place.tmuxName, /*allowLiveAgent=*/true)));
    if (kill == GuardedSessionKillResult::refused || kill == GuardedSessionKillResult::invalid) {
      co_return InjectAgentBusy{};
    }
  } else if (!request.launch.bridgeConfirmed) {
    auto pids = co_await livenessPids(handle, session);
    co_return InjectNeedsBridgeConfirm{std::move(pids)};
  } else {
    co_await adoptExternal(handle, session, false);
  }
  LaunchPlan plan{request.commandLine, place.tmuxName,
                  tmuxBindingFor(session, request.launch.projectPath, place.bindingRuntimeId, request.permissionMode,
                                 std::nullopt),
                  std::nullopt};
  co_await launch(request.launch, std::move(plan));
  if (!co_await awaitAgentTui(handle, place.tmuxName, session.agent, kLaunchRounds)) co_return InjectNotAgentTui{};
  co_return InjectDelivered{true, std::nullopt, request.carriedResumeModel};
}

Task<AgentInjectOutcome> restartCodexWithModelOverHandle(AgentLaunchContext launch, AgentSessionRef session,
                                                         std::string model, std::string effort, std::string tier,
                                                         bool sessionInTmux) {
  RestartAgentRequest request;
  request.launch = std::move(launch);
  request.commandLine = codexResumeCommand(session, {.effort = effort, .model = model, .tier = tier});
  request.session = std::move(session);
  request.sessionInTmux = sessionInTmux;
  co_return co_await restartAgentOverHandle(std::move(request));
}

Task<std::optional<std::string>> bindingTmuxName(std::shared_ptr<SshHandle> handle, std::string sessionId) {
  try {
    auto output = co_await runScript(handle, tmuxSessionProbeCommand());
    for (const auto& [name, binding] : parseTmuxAgentBindings(output)) {
      if (binding.sessionId == sessionId) co_return name;
    }
  } catch (const AppError& error) {
    logFailure("agent control", "binding lookup of " + sessionId, error.what());
  }
  co_return std::nullopt;
}

}  // namespace vessa
