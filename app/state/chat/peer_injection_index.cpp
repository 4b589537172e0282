/*
 * Finds the agent sessions that typed into a chat's tmux session by running a scan command on its
 * host. buildPeerInjectionIndex derives the tmux name from the chat, emitPeerInjections obtains
 * the connection, and fetchPeerInjectionIndex decides between joining a running scan, answering
 * from memory and starting a new one. The state for that decision lives in PeerInjectionProbes,
 * which outlasts the streams, so a stream restarted by a chat change does not cost another scan
 * each time.
 */
#include "state/chat/peer_injection_index.h"

#include <utility>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "domain/observation/agent_tmux_routing.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "state/chat/chat_session_stream.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

// Everything the stream needs after its build, held by value so that the coroutine does not go
// back to the Ref.
struct PeerInjectionRequest {
  PeerInjectionProbeKey key;
  std::optional<Instant> since;
  std::shared_ptr<PeerInjectionProbes> probes;
  std::shared_ptr<ConnectionManager> connections;
};

Task<void> emitPeerInjections(PeerInjectionRequest request, StreamEmitter<PeerInjectionIndex> out) {
  // Kept for the comparison after the scan: a fetch answered from memory returns this same
  // pointer, and nothing is emitted twice.
  const PeerInjectionIndexPtr remembered = request.probes->lastGood(request.key);
  if (remembered && !remembered->records.empty()) out.emit(*remembered);
  try {
    const auto connection = co_await request.connections->get(request.key.hostId);
    // The stream may have been stopped during any await, so that is checked after each one before
    // going on.
    if (out.isStopped() || !connection) co_return;
    const auto handle = co_await connection->readyHandle();
    if (out.isStopped() || !handle) co_return;
    const PeerInjectionIndexPtr index = co_await fetchPeerInjectionIndex(
        request.probes, handle, request.key.hostId, request.key.tmuxName, request.since);
    if (out.isStopped()) co_return;
    // An index that became empty replaces a shown one; an empty first one
    // would only be noise.
    if (index && index != remembered && (!index->records.empty() || remembered)) out.emit(*index);
  } catch (const std::exception& error) {
    logFailure("chat", "finding the peers of " + request.key.tmuxName + " (the chat shows no new senders)",
               error.what());
  }
}

}  // namespace

PeerInjectionIndexPtr PeerInjectionProbes::lastGood(const PeerInjectionProbeKey& key) const {
  const auto found = lastGood_.find(key);
  return found == lastGood_.end() ? nullptr : found->second;
}

Task<void> PeerInjectionProbes::scan(std::shared_ptr<PeerInjectionProbes> probes, std::shared_ptr<SshHandle> handle,
                                     PeerInjectionProbeKey key, std::optional<Instant> since,
                                     Completer<PeerInjectionIndexPtr> done) {
  // Set before the first await and keyed to the start, not the end. A scan that starts at 0 s and
  // fails at 2 s still answers a call at 5 s from memory; a call at 9 s scans again.
  probes->probeAt_[key] = EventLoop::current().clock().monotonicNow();
  try {
    std::string command = peerInjectionIndexCommand(since, key.tmuxName);
    const std::string output =
        co_await withTimeout(handle->run(std::move(command)), kPeerInjectionScanLimit, "the peer injection scan");
    // Only output that parses as complete replaces the last good index, so a scan cut short cannot
    // wipe out known peers.
    if (auto index = parsePeerInjectionIndex(output, key.tmuxName)) {
      probes->lastGood_[key] = std::make_shared<const PeerInjectionIndex>(std::move(*index));
    } else {
      logFailure("chat", "scanning for the peers of " + key.tmuxName + " (the last good index stays)",
                 "the scan did not run to its end");
    }
  } catch (const std::exception& error) {
    logFailure("chat", "scanning for the peers of " + key.tmuxName + " (the last good index stays)", error.what());
  }
  // Reached after failures too, since the catch above swallows them. The entry goes before the
  // future completes, so a caller woken by it does not find the finished scan still listed as
  // running.
  probes->inFlight_.erase(key);
  // The caller gets the stored index whether or not this scan renewed it; it is null if no scan of
  // the key has succeeded.
  done.complete(probes->lastGood(key));
}

Future<PeerInjectionIndexPtr> fetchPeerInjectionIndex(std::shared_ptr<PeerInjectionProbes> probes,
                                                      std::shared_ptr<SshHandle> handle, std::string hostId,
                                                      std::string tmuxName, std::optional<Instant> since) {
  PeerInjectionProbeKey key{.hostId = std::move(hostId), .tmuxName = std::move(tmuxName)};
  // A running scan first: one that began a moment ago is also inside the
  // window, and its caller would otherwise get the index before it.
  if (const auto running = probes->inFlight_.find(key); running != probes->inFlight_.end()) return running->second;
  // A scan may run for up to 15 s, longer than the 9 s window. A call 12 s after the start of a
  // scan still running is caught by the check above and does not start a second one.
  const auto probedAt = probes->probeAt_.find(key);
  if (probedAt != probes->probeAt_.end() &&
      EventLoop::current().clock().monotonicNow() - probedAt->second < kPeerInjectionProbeWindow) {
    return Future<PeerInjectionIndexPtr>::fromValue(probes->lastGood(key));
  }
  // In the map before the scan starts, so that a scan ending at once still
  // takes itself out.
  Completer<PeerInjectionIndexPtr> done;
  // The map holds a future of the same completer that the scan receives, so callers that join
  // later and the one that started it share one outcome.
  probes->inFlight_.emplace(key, done.future());
  spawn(PeerInjectionProbes::scan(probes, std::move(handle), key, std::move(since), done), "peer injection scan");
  return done.future();
}

Stream<PeerInjectionIndex> buildPeerInjectionIndex(Ref ref, const ChatSessionKey& key) {
  // Watching the chat is what restarts the stream; the probes and connections below are only read,
  // so they do not.
  const auto chat = ref.watch(chatSessionProvider(key)).sharedValue();
  if (!chat) return Stream<PeerInjectionIndex>::fromValues({});
  const auto sessionId = peerInjectionSessionId(*chat, key);
  if (!sessionId) return Stream<PeerInjectionIndex>::fromValues({});
  PeerInjectionRequest request{.key = {.hostId = key.hostId, .tmuxName = agentTmuxSessionName(*sessionId)},
                               .since = peerInjectionSince(*chat, key),
                               .probes = ref.read(peerInjectionProbesProvider),
                               .connections = ref.read(connectionManagerProvider)};
  // The lambda keeps its own request and hands a copy to the coroutine, which therefore does not
  // depend on the lambda's lifetime.
  return Stream<PeerInjectionIndex>::generate([request = std::move(request)](StreamEmitter<PeerInjectionIndex> out) {
    return emitPeerInjections(request, std::move(out));
  });
}

const Provider<PeerInjectionProbes> peerInjectionProbesProvider(
    "peerInjectionProbes", [](Ref) { return std::make_shared<PeerInjectionProbes>(); });
const ProviderFamily<StreamProvider<PeerInjectionIndex>, ChatSessionKey> peerInjectionIndexProvider(
    "peerInjectionIndex", buildPeerInjectionIndex, {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
