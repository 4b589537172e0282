/*
 * Derives one session's presence by watching its sources and handing their values to
 * resolveAgentPresence. The catalog card comes first, because the base activity, the runtime
 * status and the terminal id all depend on it. Live activity, the observed turn and the state of
 * the host link are then added. A one-second tick supplies the time, so the value is worked out
 * again even when no source has changed.
 */
#include "state/agent_presence/agent_presence.h"

#include <chrono>
#include <optional>

#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "domain/observation/agent_live_key.h"
#include "domain/session_list/agent_sessions_result.h"
#include "state/discovery/live_session_activity.h"
#include "state/observation/agent_live_status.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/session_cards/catalog_session_card_data.h"
#include "state/session_list/session_list_transport.h"

namespace vessa {
namespace {

Instant now() { return EventLoop::current().clock().now(); }

// Without a session the activity is empty. An activity without a time of its own borrows the
// session's updatedAt, so that it can be compared with the live one by age.
SessionActivity baseActivity(const AgentSessionRef* session) {
  if (!session) return SessionActivity{};
  SessionActivity activity = session->activity();
  if (!activity.at) activity.at = session->updatedAt;
  return activity;
}

// A stored runtime the catalog is sure of outranks the session list's probe.
AgentRuntimeStatus runtimeStatusOf(Ref ref, const AgentPresenceKey& key, const CatalogSessionCardData* card) {
  if (!card) return AgentRuntimeStatus::checking;
  // Present but not active is reported as checking, not stopped: the catalog knows of the runtime
  // but does not see the agent working in it.
  if (card->runtime.presenceKnown) {
    if (card->runtime.agentActive) return AgentRuntimeStatus::running;
    return card->runtime.present ? AgentRuntimeStatus::checking : AgentRuntimeStatus::stopped;
  }
  // The select narrows the watch to the derived status, so list changes that leave it equal cause
  // no rebuild. The session is captured by value because the selector stays in use after this
  // call, while card points into data the caller holds.
  return ref.watch(agentSessionsProvider(key.projectKey).select(
      [session = card->ref](const AsyncValue<AgentSessionsResult>& list) {
        return agentRuntimeStatus(list.valueOrNull(), session);
      }));
}

// The last round, or the listing itself, may know of a dead link before
// the connection's phase has moved.
bool linkIsUp(const std::shared_ptr<const SessionListTransport>& transport) {
  // Only these two failures mean the link is gone; any other failure of a round leaves the session
  // connected.
  const auto lost = [](std::optional<SessionListTransportFailure> failure) {
    return failure == SessionListTransportFailure::hostNotConnected ||
           failure == SessionListTransportFailure::closedTransport;
  };
  return transport->connPhase == ConnPhase::connected && !lost(transport->refresh.lastFailure) &&
         !lost(transport->failure);
}

}  // namespace

// Emits only after the first full second, and ends when sleep returns false because the stream was
// stopped.
Stream<Instant> presenceTicks(Ref) {
  return Stream<Instant>::generate([](StreamEmitter<Instant> out) -> Task<void> {
    while (co_await sleep(std::chrono::seconds(1), out.stop())) out.emit(now());
  });
}

std::shared_ptr<const AgentPresence> watchAgentPresence(Ref ref, const AgentPresenceKey& key) {
  const auto tick = ref.watch(presenceTickProvider);
  // Before the first tick there is no value, so the clock is read directly.
  const Instant at = tick.valueOrNull() ? *tick.valueOrNull() : now();

  const auto card = ref.watch(catalogSessionCardDataProvider(key.sessionKey));
  // The provider's value holds an optional card. found and session point into it, so card has to
  // stay in scope until the end of the function.
  const CatalogSessionCardData* found = *card ? &**card : nullptr;
  const AgentSessionRef* session = found ? &found->ref : nullptr;

  SessionActivity activity = baseActivity(session);
  const auto live = ref.watch(liveSessionActivityProvider);
  if (const auto entry = live->find(key.sessionKey); entry != live->end()) {
    activity = latestSessionActivity(activity, entry->second);
  }

  const AgentRuntimeStatus runtime = runtimeStatusOf(ref, key, found);

  std::string terminal = key.terminalSessionId;
  // The catalog's ids replace the one the caller passed, which serves only while there is no card.
  // The result must match the id the live statuses are keyed by, or no turn is found.
  if (session) terminal = session->runtimeId.value_or(session->id);
  const AgentLiveKey liveKey{key.sessionKey, terminal};
  // Watched so that a new observation rebuilds the value.
  (void)ref.watch(agentLiveStatusProvider.select([liveKey](const auto& statuses) {
    const auto entry = statuses->find(liveKey);
    return entry == statuses->end() ? std::nullopt : std::optional(entry->second);
  }));
  // The notifier is only read, since the watch above already triggers rebuilds. turnFor takes the
  // time, so its answer may change from tick to tick with the same observation.
  const auto status = ref.read(agentLiveStatusProvider.notifier());
  std::optional<AgentTurnState> turn = status->turnFor(liveKey, at);
  // A turn observed for a different agent in the same terminal says nothing about this session.
  if (turn && turn->agent != key.sessionKey.agent) turn.reset();

  // Only a change of the resulting bool rebuilds the presence, not every refresh of the transport.
  const bool connected = ref.watch(sessionListTransportProvider(key.projectKey).select(linkIsUp));

  return std::make_shared<const AgentPresence>(resolveAgentPresence(activity, connected, key.hasPromptMenu,
                                                                    status->lastObservedAt(liveKey), at, runtime,
                                                                    turn));
}

// Auto-disposed, so the timer runs only while something watches a presence.
const StreamProvider<Instant> presenceTickProvider("presenceTick", presenceTicks, {.autoDispose = true});
const ProviderFamily<Provider<const AgentPresence>, AgentPresenceKey> agentPresenceProvider(
    "agentPresence", watchAgentPresence, {.autoDispose = true});

}  // namespace vessa
