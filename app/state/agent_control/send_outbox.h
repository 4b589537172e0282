#pragma once

// Every prompt the chat sends goes through the outbox: per agent session an
// ordered list of attempts, delivered one at a time, kept in the local
// database until delivered so that a restart loses none. Nothing is retried
// on its own: a failed attempt stays until the user resends or drops it.
// Main loop only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/agent_control/send_attempt.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// What a session's deliveries need, as the composer last gave it.
struct SendContext {
  // The user agreed that an agent running outside tmux may be closed.
  bool bridgeConfirmed = false;
  std::string hostId;
  std::optional<std::string> projectPath;
  std::optional<std::vector<AgentSessionRef>> projectSessions;
  AgentSessionRef session;
  // The session list believes the agent runs in a managed tmux session.
  bool sessionInTmux = false;
  // Set for each delivery: the texts of the session's failed attempts, one
  // of which a cut-off delivery may have left typed in the composer.
  std::vector<std::string> typedBefore;

  bool operator==(const SendContext&) const = default;
};

// Types `text` into the session and submits it. `context.bridgeConfirmed`
// is the confirmation that holds for this one delivery. May throw; the
// outbox turns an error into a failure the user sees.
using SendOutboxInjector = std::function<Task<AgentInjectOutcome>(SendContext context, std::string text)>;
std::shared_ptr<const SendOutboxInjector> buildSendOutboxInjector(Ref ref);
extern const Provider<const SendOutboxInjector> sendOutboxInjectorProvider;

// Sessions resumed in tmux while a prompt was delivered; the composer turns
// each into a "Session resumed" notice once.
class SendOutboxBridgedNotifier : public Notifier<std::set<AgentSessionKey>> {
 public:
  std::set<AgentSessionKey> build() override { return {}; }
  void mark(const AgentSessionKey& key);
  // True, and forgotten, when the key was marked.
  bool consume(const AgentSessionKey& key);
};
extern const NotifierProvider<SendOutboxBridgedNotifier> sendOutboxBridgedProvider;

// When each session was last sent a prompt; the card and the timeline pulse
// on it.
class AgentSendPulseNotifier : public Notifier<std::map<AgentSessionKey, Instant>> {
 public:
  std::map<AgentSessionKey, Instant> build() override { return {}; }
  void markSent(const AgentSessionKey& key, Instant at);
};
extern const NotifierProvider<AgentSendPulseNotifier> agentSendPulseProvider;

// A session without attempts has no entry.
using SendOutbox = std::map<AgentSessionKey, SendAttemptList>;

class SendOutboxNotifier : public Notifier<SendOutbox>, public std::enable_shared_from_this<SendOutboxNotifier> {
 public:
  // Empty; the stored attempts arrive a little later, all failed, so that
  // nothing is sent again behind the user's back after a restart.
  SendOutbox build() override;

  // Lets a restored or retried attempt be delivered without a new enqueue.
  void bindContext(const AgentSessionKey& key, SendContext context);
  // The new attempt's id. ArgumentError for text that is only whitespace:
  // the agent would show nothing, and it could never be seen as delivered.
  std::string enqueue(SendContext context, const AgentSessionKey& key, std::string text);
  // Queues a failed attempt again (any other keeps its status) and delivers
  // what is queued. `bridgeConfirmed` holds for the attempt's next delivery
  // only.
  void retry(const AgentSessionKey& key, const std::string& id, bool bridgeConfirmed = false);
  void markBridgeDeclined(const AgentSessionKey& key, const std::string& id);
  // A delivery of the attempt still running is then not recorded.
  void drop(const AgentSessionKey& key, const std::string& id);
  // The first prompt a launch passed on the command line; never sent again.
  void seedDelivered(const AgentSessionKey& key, std::string text, Instant at);

  SendAttemptList attemptsFor(const AgentSessionKey& key) const;
  // The processes that held the session when the attempt needed the user's
  // agreement; none after a restart.
  std::vector<long long> bridgePidsFor(const std::string& id) const;
  bool consumeBridged(const AgentSessionKey& key);
  // Publishes and stores the session's list; the chat timeline also drops
  // attempts through it once the transcript shows them. The very list
  // already held changes nothing.
  void write(const AgentSessionKey& key, SendAttemptList list);

  // Completes once the stored attempts were read (or could not be).
  Future<void> restored() const { return restored_.future(); }
  // Completes once every write of the session made so far is stored.
  Future<void> persisted(const AgentSessionKey& key);

 private:
  static Task<void> drain(std::shared_ptr<SendOutboxNotifier> self, AgentSessionKey key);
  static Task<void> restore(std::shared_ptr<SendOutboxNotifier> self);
  Task<AgentInjectOutcome> inject(SendContext context, std::string text);
  void record(const AgentSessionKey& key, const std::string& id, const AgentInjectOutcome& outcome);
  void onDelivered(const AgentSessionKey& key, const std::string& id, const InjectDelivered& outcome);
  void persist(const AgentSessionKey& key, const SendAttemptList& list);
  void startDrain(const AgentSessionKey& key);
  bool alive() const { return ref().mounted(); }

  std::map<AgentSessionKey, SendContext> contexts_;
  std::map<std::string, std::vector<long long>> bridgePids_;
  std::set<std::string> bridgeConfirmedIds_;
  std::set<AgentSessionKey> draining_;
  bool restoreStarted_ = false;
  Completer<void> restored_;
  // Part of the id: two sessions' attempts made in the same microsecond
  // still differ.
  std::uint64_t nextSequence_ = 0;
  // Each session's rows land in write order, so an older list never
  // replaces a newer one.
  KeyedSerialQueue<AgentSessionKey> persists_;
};

extern const NotifierProvider<SendOutboxNotifier> sendOutboxProvider;

}  // namespace vessa
