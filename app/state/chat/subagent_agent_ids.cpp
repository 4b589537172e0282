/*
 * Polls the host for the sub-agent meta of one transcript and streams each changed result. The
 * builder gathers the key, the connections and the visibility flag into one value, which the
 * polling coroutine keeps for its whole life. Each round waits for visibility, probes once, emits
 * on a difference and then sleeps.
 */
#include "state/chat/subagent_agent_ids.h"

#include <memory>
#include <utility>

#include "core/async/async.h"
#include "core/base/log.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/app_visibility.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

// Held by value with shared ownership, so the connections and the flag stay alive while a round is
// suspended.
struct SubagentPoll {
  TranscriptKey key;
  std::shared_ptr<ConnectionManager> connections;
  std::shared_ptr<ValueNotifier<bool>> visible;
};

// One probe; none when the host cannot be asked or the probe did not finish.
Task<std::optional<SubagentMeta>> probeSubagentMeta(const SubagentPoll& poll) {
  try {
    auto connection = co_await poll.connections->get(poll.key.hostId);
    auto handle = connection ? connection->currentHandle() : nullptr;
    // A host without a live handle ends the round quietly; only an exception is logged.
    if (!handle) co_return std::nullopt;
    co_return parseSubagentMeta(co_await handle->run(subagentMetaCommand(poll.key.filePath)));
  } catch (const std::exception& error) {
    logFailure("chat", "reading the sub-agents of " + poll.key.filePath + " (tried again in 5 s)", error.what());
    co_return std::nullopt;
  }
}

Task<void> pollSubagentMeta(SubagentPoll poll, StreamEmitter<SubagentMeta> out) {
  SubagentMeta last;
  out.emit(last);
  Completer<void> stopped;
  // Wakes the visibility wait on a stop; otherwise a hidden application could keep the loop
  // suspended there.
  auto onStop = out.stop().onCancel([stopped] { stopped.tryComplete(); });
  while (!out.isStopped()) {
    co_await waitAppVisible(*poll.visible, stopped.future());
    if (out.isStopped()) co_return;
    auto meta = co_await probeSubagentMeta(poll);
    // The stop may have come while the probe was running, so it is checked again before anything
    // is emitted.
    if (out.isStopped()) co_return;
    // A failed probe leaves the last value standing: rounds giving A, none, A, B emit only A and B
    // after the initial empty value.
    if (meta && *meta != last) {
      last = *meta;
      out.emit(last);
    }
    co_await sleep(kSubagentMetaPollInterval, out.stop());
  }
}

}  // namespace

Stream<SubagentMeta> buildSubagentAgentIds(Ref ref, const TranscriptKey& key) {
  SubagentPoll poll{.key = key,
                    .connections = ref.watch(connectionManagerProvider),
                    .visible = ref.watch(appVisibleProvider)};
  return Stream<SubagentMeta>::generate(
      [poll = std::move(poll)](StreamEmitter<SubagentMeta> out) { return pollSubagentMeta(poll, std::move(out)); });
}

const ProviderFamily<StreamProvider<SubagentMeta>, TranscriptKey> subagentAgentIdsProvider(
    "subagentAgentIds", buildSubagentAgentIds, {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
