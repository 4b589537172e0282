/*
 * Works out, for the agent sessions of one project, which run in tmux, which are active and which
 * ask a question. A probe parses the host's machine output, captures candidate panes, writes
 * bindings that are still absent, tries to adopt sessions not yet present, and merges the signals
 * into one result that becomes one row per session. Machine output and captures are kept per host,
 * so probes of several projects share them. Member maps can change at each co_await, because
 * another probe may run meanwhile. Iterators are therefore not used across one, and entries are
 * looked up again.
 */
#include "services/session_list/session_runtime_prober.h"

#include <algorithm>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "database/session_catalog/host_catalog_queries.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/observation/agent_liveness.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/agent_tmux_routing.h"
#include "domain/observation/prompt_file_channel.h"
#include "domain/session_list/legacy_tmux_bindings.h"
#include "domain/session_list/session_runtime_signals.h"

namespace vessa {

namespace {

constexpr std::string_view kLogArea = "session runtime";

// Holds the handle itself: a timed-out command goes on running.
Task<std::string> runHolding(std::shared_ptr<SshHandle> handle, std::string script) {
  // The coroutine frame owns both the handle and the script, so the connection object outlives a
  // caller that stopped waiting at the time limit.
  co_return co_await handle->run(shCommand(script));
}

// A plain function, not a coroutine: the handle reference is copied into runHolding's frame before
// this returns, so the task it gives back does not depend on the caller's reference.
Task<std::string> runLimited(const std::shared_ptr<SshHandle>& handle, std::string script, std::string what) {
  return withTimeout(runHolding(handle, std::move(script)), kRuntimeProbeTimeLimit, std::move(what));
}

Task<std::string> runMachineProbe(std::shared_ptr<SshHandle> handle) {
  co_return co_await runLimited(handle, machineProbeCommand(), "machine probe");
}

// True when each wanted candidate was probed, whatever else was. With A, B and C probed, wanting A
// and C is covered and wanting A and D is not. An empty list counts as covered.
bool covers(const std::set<CaptureCandidate>& probed, const std::vector<CaptureCandidate>& wanted) {
  return std::all_of(wanted.begin(), wanted.end(),
                     [&](const CaptureCandidate& candidate) { return probed.contains(candidate); });
}

// Per ref its runtime id (its id when none), then its id when they differ.
std::vector<std::string> wantedTerminalIds(const std::vector<AgentSessionRef>& refs) {
  std::vector<std::string> ids;
  for (const AgentSessionRef& ref : refs) {
    for (std::string& id : runtimeSignalIds(ref)) ids.push_back(std::move(id));
  }
  return ids;
}

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

// Failures are absorbed: the next probe writes them again.
Task<bool> writeBindings(std::shared_ptr<SshHandle> handle, std::string hostId,
                         std::map<std::string, TmuxAgentBinding> bindings) {
  // The result tells the caller whether the host now has the bindings. They may be recorded and
  // used for this probe only after true.
  const std::string command = setAgentBindingsCommand({bindings.begin(), bindings.end()});
  try {
    co_await runLimited(handle, command, "legacy tmux bindings");
    co_return true;
  } catch (const AppError& error) {
    logFailure(kLogArea, "legacy tmux bindings of " + hostId, error.what());
    co_return false;
  }
}

}  // namespace

// The start function holds its own copy of the handle, since the flight it begins may be shared
// with other callers of the same host. An AppError becomes an empty result here, which probe()
// turns into an unknown answer.
Task<std::optional<std::string>> SessionRuntimeProber::machineProbe(std::shared_ptr<SshHandle> handle,
                                                                    std::string hostId) {
  // Named, not a temporary of the await: GCC destroys those twice.
  const std::function<Task<std::string>()> start = [handle] { return runMachineProbe(handle); };
  try {
    co_return co_await machineProbes_.run(hostId, start);
  } catch (const AppError& error) {
    logFailure(kLogArea, "machine probe of " + hostId, error.what());
    co_return std::nullopt;
  }
}

// Keeps a per-host list, in order of first sighting, of the panes that projects have asked for.
// Capturing the whole list at once lets one capture answer several projects.
void SessionRuntimeProber::rememberCandidates(const std::string& hostId, const std::vector<CaptureCandidate>& wanted,
                                              const std::optional<TmuxSessionNames>& liveNames) {
  auto& memory = captureCandidateMemory_[hostId];
  for (const CaptureCandidate& candidate : wanted) {
    // A candidate already listed keeps its old place, so asking for it again does not protect it
    // from the cut below.
    if (std::find(memory.begin(), memory.end(), candidate) == memory.end()) memory.push_back(candidate);
  }
  // Candidates whose tmux session is gone are forgotten. probe() passes names only when the
  // listing was complete, as a partial one would drop panes that still exist.
  if (liveNames) {
    std::erase_if(memory, [&](const CaptureCandidate& candidate) { return !liveNames->contains(candidate.tmuxName); });
  }
  // The oldest entries go first: with a limit of 160 and 165 remembered, the first 5 are erased.
  if (memory.size() > kMaxCaptureCandidates) {
    memory.erase(memory.begin(), memory.end() - static_cast<std::ptrdiff_t>(kMaxCaptureCandidates));
  }
}

// Tries three sources in turn: the last finished capture, the one running now, and a new one. The
// candidates are remembered before any of these, so a capture started later for another project
// includes them too.
Task<std::string> SessionRuntimeProber::captureSegment(std::shared_ptr<SshHandle> handle, std::string hostId,
                                                       std::vector<CaptureCandidate> wanted,
                                                       std::optional<TmuxSessionNames> liveNames) {
  if (wanted.empty()) co_return std::string();
  rememberCandidates(hostId, wanted, liveNames);

  // Age alone is not enough: a recent capture that lacks one wanted pane would make that pane look
  // empty. The monotonic clock keeps the age right when the system time is changed.
  if (const auto last = lastCapture_.find(hostId); last != lastCapture_.end() &&
                                                   monotonicNow() - last->second.at < kRuntimeProbeReuse &&
                                                   covers(last->second.capture.probed, wanted)) {
    co_return assembleCandidateCaptureOutput(wanted, last->second.capture.blocks);
  }
  if (const auto running = captureInFlight_.find(hostId); running != captureInFlight_.end()) {
    // Copied out of the map, because the entry may be erased or replaced while this coroutine
    // waits.
    const Future<CaptureProbe> joined = running->second.capture;
    const CaptureProbe capture = co_await joined;
    // If the joined capture missed a wanted pane, control goes on to start a new one. If it
    // failed, the await throws and no second command is tried here.
    if (covers(capture.probed, wanted)) co_return assembleCandidateCaptureOutput(wanted, capture.blocks);
  }

  // Read after the wait above, so candidates that other callers added meanwhile are included.
  std::vector<CaptureCandidate> toCapture = captureCandidateMemory_[hostId];
  // The memory may have dropped a wanted candidate, through the live names or the size limit, so
  // those are appended again.
  for (const CaptureCandidate& candidate : wanted) {
    if (std::find(toCapture.begin(), toCapture.end(), candidate) == toCapture.end()) toCapture.push_back(candidate);
  }
  const Future<CaptureProbe> started = runCaptureProbe(handle, hostId, std::move(toCapture)).start();
  // The id tells this flight from a later one of the same host. If flight 7 ends after flight 8
  // took its place, the ids differ and the entry of 8 stays.
  const std::uint64_t id = ++nextCaptureId_;
  captureInFlight_[hostId] = CaptureFlight{id, started};
  // The capture can end after the prober is destroyed, so the weak reference is checked before any
  // member is touched.
  started.onComplete([this, hostId, id, weak = weak_.weakRef()] {
    if (!weak) return;
    const auto running = captureInFlight_.find(hostId);
    if (running != captureInFlight_.end() && running->second.id == id) captureInFlight_.erase(running);
  });
  const CaptureProbe capture = co_await started;
  co_return assembleCandidateCaptureOutput(wanted, capture.blocks);
}

Task<SessionRuntimeProber::CaptureProbe> SessionRuntimeProber::runCaptureProbe(
    std::shared_ptr<SshHandle> handle, std::string hostId, std::vector<CaptureCandidate> candidates) {
  // Cut before the command is built and before `probed` is filled, so a candidate left out is not
  // reported as covered.
  if (candidates.size() > kMaxCaptureCandidates) candidates.resize(kMaxCaptureCandidates);
  CaptureProbe capture;
  const std::string command = candidateCaptureCommand(candidates);
  // With no command to run, the blocks stay empty but the candidates still count as probed.
  if (!command.empty()) {
    capture.blocks = parseCandidateCaptureBlocks(co_await runLimited(handle, command, "pane capture"), candidates);
  }
  capture.probed = std::set<CaptureCandidate>(candidates.begin(), candidates.end());
  // Reached only on success. A failed command throws earlier and leaves the previous capture and
  // its time as they were.
  lastCapture_[hostId] = TimedCapture{monotonicNow(), capture};
  co_return capture;
}

// Walks the refs in order and stops at the first session found, so one call adopts at most one and
// later refs wait for another probe. Refs that are present or still backing off cost no attempt.
Task<std::optional<TmuxAdoptionAnswer>> SessionRuntimeProber::tryAdoptMissingTmux(
    std::shared_ptr<SshHandle> handle, Instant now, std::set<std::string> present, std::string projectPath,
    std::vector<AgentSessionRef> refs) {
  int attempts = 0;
  for (const AgentSessionRef& ref : refs) {
    if (!needsTmuxAdoption(ref, present, now)) {
      // A session that needs no adoption loses its back-off, so if it goes missing later it is
      // tried at once.
      tmuxAdoptionRetries_.erase(ref.id);
      continue;
    }
    if (const auto retry = tmuxAdoptionRetries_.find(ref.id);
        retry != tmuxAdoptionRetries_.end() && retry->second.retryAt > now) {
      continue;
    }
    if (attempts == kMaxTmuxAdoptionsPerProbe) co_return std::nullopt;
    ++attempts;
    // Stays `none` when the command throws, so a failed command backs off as if nothing had been
    // found.
    CodexTmuxAdoptionResult outcome = CodexTmuxAdoptionResult::none;
    try {
      const std::string command = ref.agent == AgentKind::claude ? claudeTmuxAdoptionCommand(ref, projectPath)
                                                                 : codexTmuxAdoptionCommand(ref, projectPath);
      const CodexTmuxAdoption adoption =
          parseCodexTmuxAdoptionResult(co_await runLimited(handle, command, "tmux adoption"));
      const bool found =
          adoption.result == CodexTmuxAdoptionResult::bound || adoption.result == CodexTmuxAdoptionResult::already;
      // A positive result without a tmux name cannot be bound to anything, so it falls through to
      // the back-off like a miss.
      if (found && adoption.tmuxName && !adoption.tmuxName->empty()) {
        tmuxAdoptionRetries_.erase(ref.id);
        co_return TmuxAdoptionAnswer{ref.id, *adoption.tmuxName};
      }
      outcome = adoption.result;
    } catch (const AppError& error) {
      logFailure(kLogArea, "tmux adoption of " + ref.id, error.what());
    }
    // Read again: another probe may have tried the same session meanwhile.
    const auto retry = tmuxAdoptionRetries_.find(ref.id);
    // The delay is chosen from the failures before this one: the first miss passes 0 and stores 1,
    // the next passes 1 and stores 2. It counts from the `now` given by the caller, not from the
    // end of the command.
    const int failures = retry == tmuxAdoptionRetries_.end() ? 0 : retry->second.failures;
    const Instant retryAt = now + codexAdoptionRetryDelay(outcome, failures);
    tmuxAdoptionRetries_.insert_or_assign(ref.id, AdoptionRetry{failures + 1, retryAt});
  }
  co_return std::nullopt;
}

// Lets the rest of a probe go on without pane signals, since presence and background state come
// from the machine output.
Task<std::string> SessionRuntimeProber::captureOrNothing(std::shared_ptr<SshHandle> handle, std::string hostId,
                                                         std::vector<CaptureCandidate> wanted,
                                                         std::optional<TmuxSessionNames> liveNames) {
  try {
    co_return co_await captureSegment(handle, hostId, std::move(wanted), std::move(liveNames));
  } catch (const AppError& error) {
    logFailure(kLogArea, "pane capture of " + hostId, error.what());
    co_return std::string();
  }
}

Task<SessionRuntimeProbe> SessionRuntimeProber::probe(std::shared_ptr<SshHandle> handle, std::string hostId,
                                                      std::string projectPath, std::vector<AgentSessionRef> refs,
                                                      std::set<std::string> initialPresent,
                                                      std::set<std::string> initialActiveAgents) {
  SessionRuntimeProbe result;
  result.present = std::move(initialPresent);
  result.activeAgents = std::move(initialActiveAgents);
  // With no sessions to judge, the answer is known without asking the host.
  if (refs.empty()) {
    result.known = true;
    co_return result;
  }
  try {
    const std::optional<std::string> machine = co_await machineProbe(handle, hostId);
    // The result still carries the sets it was seeded with, but is not marked known.
    if (!machine) co_return result;

    const TmuxSessionNames names = parseTmuxSessionNames(*machine);
    std::map<std::string, TmuxAgentBinding> bindings = parseTmuxAgentBindings(*machine);
    // Ids with an open question are handed to the candidate choice along with the bindings and
    // live names.
    std::vector<std::string> firstSeenIds;
    for (const auto& [id, seenAt] : promptMenuFirstSeen_) firstSeenIds.push_back(id);
    const auto candidates = buildAgentCaptureCandidates(
        bindings, std::set<std::string>(names.names.begin(), names.names.end()), firstSeenIds, refs);

    // Pane signals are read from the capture alone: in the spliced output
    // the last pane's block would run on into the background agent lines.
    std::optional<TmuxSessionNames> liveNames;
    if (names.complete) liveNames = names;
    const std::string capture = co_await captureOrNothing(handle, hostId, candidates, liveNames);
    std::set<std::string> backgroundLive = parseBackgroundLiveSessionIds(*machine);
    // A session missing from an incomplete listing may still be running, so nothing is concluded
    // about presence. The background sessions are reported and the probe stays unknown.
    if (!names.complete) {
      result.backgroundLive = std::move(backgroundLive);
      co_return result;
    }

    // A machine output reused within its window predates the bindings its
    // earlier readers wrote; they travel with it so none is written twice.
    if (const auto written = backfilledBindings_.find(hostId);
        written != backfilledBindings_.end() && written->second.machineOutput == *machine) {
      // insert keeps a binding the host itself reported for the same tmux name and only fills
      // gaps.
      bindings.insert(written->second.bindings.begin(), written->second.bindings.end());
    }
    std::map<std::string, TmuxAgentBinding> backfill = legacyTmuxBindingBackfill(bindings, projectPath, refs, names);
    bool backfilled = false;
    if (!backfill.empty()) backfilled = co_await writeBindings(handle, hostId, backfill);
    if (backfilled) {
      auto& written = backfilledBindings_[hostId];
      // Records belong to one exact machine output. A different one starts an empty record, as
      // bindings written for the old output may no longer hold.
      if (written.machineOutput != *machine) written = BackfilledBindings{*machine, {}};
      written.bindings.insert(backfill.begin(), backfill.end());
      // merge moves entries out of `backfill`, so it has to come after the copy into the record.
      bindings.merge(backfill);
    }

    const PresentTerminalSessionIds terminals =
        presentTerminalSessionIds(bindings, names, parseTmuxSessionStates(*machine), wantedTerminalIds(refs));
    result.present.insert(terminals.present.begin(), terminals.present.end());
    std::set<std::string> ambiguous(terminals.ambiguous.begin(), terminals.ambiguous.end());
    // Once an owner is chosen for a tmux name, each id that maps to that name stops being
    // ambiguous. The owner becomes present, and an id that was not chosen is left to count as
    // absent unless another signal shows it.
    if (!ambiguous.empty()) {
      const auto owners = selectLegacyTmuxOwners(terminals.ambiguous, refs);
      for (const auto& [name, owner] : owners) result.present.insert(owner);
      std::erase_if(ambiguous, [&](const std::string& id) { return owners.contains(agentSessionName(id)); });
    }

    // One instant serves the adoption back-off, the prompt files and the first-seen times, even
    // though adoption may take a while.
    const Instant now = EventLoop::current().clock().now();
    const std::optional<TmuxAdoptionAnswer> adopted =
        co_await tryAdoptMissingTmux(handle, now, result.present, projectPath, refs);
    if (adopted) {
      const auto ref = std::find_if(refs.begin(), refs.end(), [&](const AgentSessionRef& candidate) {
        return candidate.id == adopted->sessionId;
      });
      if (ref != refs.end()) {
        TmuxAgentBinding binding = tmuxBindingOf(*ref, projectPath);
        // The id is read before the binding is moved into the map on the next line.
        result.present.insert(*binding.runtimeId);
        bindings.insert_or_assign(adopted->tmuxName, std::move(binding));
        ambiguous.erase(adopted->sessionId);
      }
    }

    // Seeded with the active agents the caller passed in, so these go through the same id mapping
    // as those found in the panes.
    TmuxRuntimeSignals signals{result.activeAgents, parsePromptProbeOutput(capture)};
    const auto activeTuis = parseActiveAgentTuis(capture, refs);
    const auto runningPrograms = parseNonShellProcessCaptureIds(capture);
    signals.activeAgents.insert(activeTuis.begin(), activeTuis.end());
    signals.activeAgents.insert(runningPrograms.begin(), runningPrograms.end());
    // Runs after the backfilled and adopted bindings are in the map, so the signals are matched
    // against them as well.
    signals = canonicalizeTmuxRuntimeSignals(std::move(signals), bindings);
    result.activeAgents = std::move(signals.activeAgents);

    RuntimePrompts prompts = withPromptFileMenus(std::move(signals.prompts), parsePromptFileOutput(*machine, now),
                                                 refs, result.present, result.activeAgents);
    // The order matters: menus from prompt files are added first, then absent sessions are
    // accounted for, and the first-seen times follow the final prompts. Ids still ambiguous are
    // passed along so that they can be told from absent ones.
    prompts = withAbsentSessionsObserved(std::move(prompts), refs, result.present, ambiguous);
    promptMenuFirstSeen_ =
        updatedPromptMenuFirstSeen(std::move(promptMenuFirstSeen_), prompts, refs, result.present, now);

    result.backgroundLive = std::move(backgroundLive);
    result.prompts = std::move(prompts);
    result.known = true;
  } catch (const AppError& error) {
    logFailure(kLogArea, "runtime probe of " + hostId, error.what());
    // Additions to `present` and `activeAgents` are not rolled back, so a reader has to check
    // `known` before relying on them.
    result.backgroundLive.clear();
    result.prompts.clear();
    result.known = false;
  }
  co_return result;
}

std::vector<HostSessionRuntimeUpdate> SessionRuntimeProber::runtimeUpdatesFor(
    std::string_view hostId, std::optional<Instant> observedAt, const SessionRuntimeProbe& probe,
    const std::vector<AgentSessionRef>& refs) {
  std::vector<HostSessionRuntimeUpdate> updates;
  updates.reserve(refs.size());
  for (const AgentSessionRef& ref : refs) {
    AgentSessionRuntimeSnapshot runtime;
    // Sent with each row, so that a false `present` from an unknown probe can be told from a
    // session that is really absent.
    runtime.presenceKnown = probe.known;
    runtime.present = anyRuntimeSignalId(ref, probe.present);
    runtime.backgroundLive = anyRuntimeSignalId(ref, probe.backgroundLive);
    runtime.agentActive = anyRuntimeSignalId(ref, probe.activeAgents);
    // A ref with id "a" and runtime id "b" gives "b"; without a runtime id it gives "a".
    runtime.terminalSessionId = ref.runtimeId.value_or(ref.id);
    runtime.promptJson = encodeRuntimePrompt(runtimeMenuOf(probe.prompts, ref));
    if (probe.known && observedAt) runtime.observedAt = observedAt->toUtc();
    updates.push_back(
        HostSessionRuntimeUpdate{AgentSessionKey{ref.agent, std::string(hostId), ref.piFlavor, ref.id}, runtime});
  }
  return updates;
}

}  // namespace vessa
