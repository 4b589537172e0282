/*
 * Polls one agent's tmux session on its host and turns each reading into a list of menus, emitted
 * only when its signature changes. The stream provider starts pollPromptQueue, which waits until
 * the app is visible, gets a connection and its SSH handle, runs one shell command and passes the
 * output through readCycle, trackAnswered and the signature check. The same output feeds the
 * shared status, pressure, compaction and suppression notifiers. Reads never overlap, because the
 * loop awaits each one before it sleeps. watchAgentPrompt narrows the list to its first menu.
 */
#include "state/observation/agent_prompt_queue.h"

#include <memory>
#include <string>
#include <utility>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/io/sh_command.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/observation/agent_compaction.h"
#include "domain/observation/agent_live_status.h"
#include "domain/observation/agent_status_line.h"
#include "domain/observation/agent_turn_phase.h"
#include "domain/session_list/answered_prompt_suppression.h"
#include "services/agent_control/agent_tui.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/app_visibility.h"
#include "state/connection/connection_manager.h"
#include "state/observation/agent_compaction_notifier.h"
#include "state/observation/agent_live_status.h"
#include "state/observation/answered_prompt_suppression_provider.h"

namespace vessa {
namespace {

using Menus = std::vector<AgentPromptMenu>;

// Everything a poll needs, gathered before the stream starts. The coroutine holds its own copy, so
// the shared pointers keep the notifiers alive across its waits without going back to the Ref.
struct PromptQueuePoll {
  AgentLiveKey key;
  std::shared_ptr<ConnectionManager> connections;
  std::shared_ptr<ValueNotifier<bool>> visible;
  std::shared_ptr<AgentLiveStatusNotifier> status;
  std::shared_ptr<AgentContextPressureNotifier> pressure;
  std::shared_ptr<AgentCompactionNotifier> compaction;
  std::shared_ptr<AnsweredPromptSuppressionNotifier> suppression;
};

Instant now() { return EventLoop::current().clock().now(); }

// A menu that disappears was answered; the suppression keeps it hidden
// until the host shows the session without it.
void trackAnswered(const PromptQueuePoll& poll, const Menus& last, const Menus& next) {
  const AgentSessionKey& session = poll.key.sessionKey;
  // Only a list that empties entirely counts as answered. When [A, B] becomes [B], nothing is
  // published and the code below compares the stored entry with B instead.
  if (!last.empty() && next.empty()) {
    poll.suppression->publish(session, last.front(), now().toUtc());
    return;
  }
  const auto stored = poll.suppression->state().find(session);
  if (stored == poll.suppression->state().end()) return;
  // An entry stays only while it matches the first menu now read. With no menu, the match is asked
  // about nullopt.
  const std::optional<AgentPromptMenu> first = next.empty() ? std::nullopt : std::optional(next.front());
  if (!answeredPromptSuppressionMatches(stored->second, first)) poll.suppression->clear(session);
}

// Splits one command output into its parts and records status, pressure and compaction on the way
// to the menus. A compaction part that is absent or does not parse records nothing, so the store
// keeps what it had.
Menus readCycle(const PromptQueuePoll& poll, std::string_view output) {
  const LiveStatusOutput parts = splitLiveStatusOutput(output);
  if (parts.compaction) {
    if (auto reading = parseCompactionProbe(*parts.compaction)) {
      poll.compaction->record(poll.key, reading->hostNow, reading->marker);
    }
  }
  poll.status->record(poll.key, parseAgentStatusLine(parts.pane), std::nullopt, parseAgentTurnPhase(parts.pane));
  poll.pressure->record(poll.key, parseContextPressure(parts.pane));
  return promptMenusFor(parts.promptFiles, parts.pane, now());
}

// A failed look-up is logged and treated like a missing binding: both give the name derived from
// the terminal session id, so the poll can go on.
Task<std::string> resolveTmuxName(std::shared_ptr<SshHandle> handle, const AgentLiveKey& key) {
  try {
    if (auto bound = co_await bindingTmuxName(std::move(handle), key.terminalSessionId)) co_return *bound;
  } catch (const std::exception& error) {
    logFailure("observation", "tmux session of " + key.terminalSessionId, error.what());
  }
  co_return agentSessionName(key.terminalSessionId);
}

Task<void> pollPromptQueue(PromptQueuePoll poll, StreamEmitter<Menus> out) {
  Completer<void> disposed;
  // The callback captures copies, not the coroutine's locals, because the microtask it posts may
  // run after the coroutine frame is gone. Completing `disposed` also ends a wait for visibility,
  // which would otherwise hold the loop while the app is hidden.
  auto onStop = out.stop().onCancel([disposed, status = poll.status, compaction = poll.compaction, key = poll.key] {
    disposed.tryComplete();
    // Later, so that no watcher is told while the provider is torn down.
    EventLoop::current().postMicrotask([status, compaction, key] {
      try {
        status->forget(key);
        compaction->clear(key);
      } catch (const StateError& error) {
        // The container went first: nothing is left to clean.
        logFailure("observation", "forgetting the live status of " + key.terminalSessionId, error.what());
      }
    });
  });
  std::shared_ptr<HostConnection> connection;
  std::string tmuxName = agentSessionName(poll.key.terminalSessionId);
  // Starts at the limit so that the first cycle with a handle looks the name up at once. That
  // cycle resets it to 0 and counts to 1, so the next look-up comes on the 31st such cycle, after
  // about a minute of 2 s waits.
  int cycle = kTmuxNameResolveCycles;
  Menus last;
  std::string lastSignature;
  while (!out.isStopped()) {
    // No command runs while the app is hidden. The stop is checked after this wait and the ones
    // below, so a stopped stream neither records nor emits.
    co_await waitAppVisible(*poll.visible, disposed.future());
    if (out.isStopped()) co_return;
    try {
      // Kept for later cycles once obtained. If this throws, `connection` stays null and the next
      // cycle asks again.
      if (!connection) connection = co_await poll.connections->get(poll.key.sessionKey.hostId);
      if (out.isStopped()) co_return;
      // Asked for in every cycle, since the connection may lose or replace its handle between
      // reads. Without one the status is recorded as unknown, while the menus already emitted stay
      // as they are.
      auto handle = connection->currentHandle();
      if (!handle) {
        poll.status->record(poll.key, std::nullopt);
      } else {
        if (cycle >= kTmuxNameResolveCycles) {
          tmuxName = co_await resolveTmuxName(handle, poll.key);
          if (out.isStopped()) co_return;
          cycle = 0;
        }
        ++cycle;
        const std::string output =
            co_await handle->run(shCommand(agentLiveStatusCommand(tmuxName, poll.key.terminalSessionId)));
        if (out.isStopped()) co_return;
        Menus menus = readCycle(poll, output);
        // Must come before `last` is overwritten, because an answer is recognised by comparing the
        // menus before with the menus now.
        trackAnswered(poll, last, menus);
        if (std::string signature = promptMenuSignature(menus); signature != lastSignature) {
          last = std::move(menus);
          lastSignature = std::move(signature);
          out.emit(last);
        }
      }
    } catch (const std::exception& error) {
      if (out.isStopped()) co_return;
      logFailure("observation", "live status of " + poll.key.terminalSessionId + " (read again in 2 s)", error.what());
      // Passes the time of the last observation on, so the failed read does not count as a fresh
      // one. A session never observed gets no record.
      if (auto at = poll.status->lastObservedAt(poll.key)) poll.status->record(poll.key, std::nullopt, at);
      // The list is emptied without trackAnswered, so a failed read is not taken for an answer.
      // With the signature reset too, the same menus are emitted again once a read succeeds.
      if (!last.empty()) {
        last.clear();
        lastSignature.clear();
        out.emit(last);
      }
    }
    co_await sleep(kAgentLiveStatusPollInterval, out.stop());
  }
}

}  // namespace

Stream<Menus> buildAgentPromptQueue(Ref ref, const AgentLiveKey& key) {
  // A change of the watched connection manager or visibility rebuilds the stream. The notifiers
  // are only read, as the poll writes to them and needs no restart from them.
  PromptQueuePoll poll{.key = key,
                       .connections = ref.watch(connectionManagerProvider),
                       .visible = ref.watch(appVisibleProvider),
                       .status = ref.read(agentLiveStatusProvider.notifier()),
                       .pressure = ref.read(agentContextPressureProvider.notifier()),
                       .compaction = ref.read(agentCompactionProvider.notifier()),
                       .suppression = ref.read(answeredPromptSuppressionProvider.notifier())};
  return Stream<Menus>::generate(
      [poll = std::move(poll)](StreamEmitter<Menus> out) { return pollPromptQueue(poll, std::move(out)); });
}

std::shared_ptr<const AsyncValue<std::optional<AgentPromptMenu>>> watchAgentPrompt(Ref ref, const AgentLiveKey& key) {
  using First = AsyncValue<std::optional<AgentPromptMenu>>;
  const AsyncValue<Menus> queue = ref.watch(agentPromptQueueProvider(key));
  const Menus* menus = queue.valueOrNull();
  // A queue without a value reads as loading, whatever the reason. An empty list is a value and
  // gives data holding nullopt, so "no question" differs from "not known yet".
  if (!menus) return std::make_shared<const First>(First::loading());
  return std::make_shared<const First>(
      First::data(menus->empty() ? std::nullopt : std::optional<AgentPromptMenu>(menus->front())));
}

// Disposed with its last watcher, which stops the poll. The loop catches failed reads and tries
// again itself, so the provider needs no retry policy.
const ProviderFamily<StreamProvider<std::vector<AgentPromptMenu>>, AgentLiveKey> agentPromptQueueProvider(
    "agentPromptQueue", buildAgentPromptQueue, {.autoDispose = true, .retry = noRetryPolicy});
const ProviderFamily<Provider<const AsyncValue<std::optional<AgentPromptMenu>>>, AgentLiveKey> agentPromptProvider("agentPrompt", watchAgentPrompt, {.autoDispose = true});

}  // namespace vessa
