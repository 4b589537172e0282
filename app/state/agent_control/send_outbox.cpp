#include "state/agent_control/send_outbox.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "database/app_database.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "services/ssh/ssh_handle.h"
#include "state/agent_control/agent_text_injection.h"
#include "state/app_core/core_providers.h"

namespace vessa {
namespace {

constexpr std::string_view kLogArea = "send outbox";

Instant localNow() { return EventLoop::current().clock().localNow(); }

template <class... F>
struct Visitor : F... {
  using F::operator()...;
};

Task<void> storeRow(std::shared_ptr<AppDatabase> database, AgentSessionKey key, std::vector<SendAttempt> kept,
                    std::int64_t updatedAtMs) {
  try {
    co_await database->ready();
    const std::string agent(enumName(key.agent));
    if (kept.empty()) {
      co_await database->deleteLocalSendOutbox(agent, key.hostId, agentSessionStorageId(key));
    } else {
      co_await database->upsertLocalSendOutbox(agent, encodeOutboxAttempts(kept), key.hostId,
                                               agentSessionStorageId(key), updatedAtMs);
    }
  } catch (...) {
    // The outbox in memory goes on; only a restart would miss these.
    logFailure(kLogArea, "storing a session's prompts", std::current_exception());
  }
}

}  // namespace

namespace {

// A link lost after the prompt may have reached the pane is checked against
// the pane and the transcript first, so that a prompt that arrived is not
// reported failed and sent again by the user.
Task<AgentInjectOutcome> deliverPrompt(ProviderContainer& container, SendContext context, std::string text) {
  const Instant startedAt = EventLoop::current().clock().now();
  std::exception_ptr error;
  try {
    InjectTextArgs args{.bridgeConfirmed = context.bridgeConfirmed,
                        .hostId = context.hostId,
                        .projectPath = context.projectPath,
                        .projectSessions = context.projectSessions,
                        .session = context.session,
                        .sessionInTmux = context.sessionInTmux,
                        .text = text,
                        .typedBefore = std::move(context.typedBefore)};
    co_return co_await injectAgentText(container, std::move(args));
  } catch (...) {
    error = std::current_exception();
  }
  const auto* interrupted = errorAs<DeliveryInterrupted>(error);
  if (interrupted == nullptr) std::rethrow_exception(error);
  const DeliveryVerdict verdict = co_await checkInterruptedDelivery(container, context.hostId, *interrupted,
                                                                    context.session, std::move(text), startedAt);
  if (verdict == DeliveryVerdict::delivered) co_return InjectDelivered{.tmuxName = interrupted->tmuxName()};
  std::rethrow_exception(interrupted->cause() ? interrupted->cause() : error);
}

}  // namespace

std::shared_ptr<const SendOutboxInjector> buildSendOutboxInjector(Ref ref) {
  ProviderContainer* container = &ref.container();
  return std::make_shared<const SendOutboxInjector>([container](SendContext context, std::string text) {
    return deliverPrompt(*container, std::move(context), std::move(text));
  });
}

void SendOutboxBridgedNotifier::mark(const AgentSessionKey& key) {
  auto next = state();
  next.insert(key);
  setState(std::move(next));
}

bool SendOutboxBridgedNotifier::consume(const AgentSessionKey& key) {
  if (!state().contains(key)) return false;
  auto next = state();
  next.erase(key);
  setState(std::move(next));
  return true;
}

void AgentSendPulseNotifier::markSent(const AgentSessionKey& key, Instant at) {
  auto next = state();
  next.insert_or_assign(key, at);
  setState(std::move(next));
}

SendOutbox SendOutboxNotifier::build() {
  if (!restoreStarted_) {
    restoreStarted_ = true;
    spawn(restore(shared_from_this()), "restoring the send outbox");
  }
  return {};
}

void SendOutboxNotifier::bindContext(const AgentSessionKey& key, SendContext context) {
  contexts_.insert_or_assign(key, std::move(context));
}

std::string SendOutboxNotifier::enqueue(SendContext context, const AgentSessionKey& key, std::string text) {
  if (isBlank(text)) throw ArgumentError("a prompt of only whitespace is not sent");
  bindContext(key, std::move(context));
  const Instant now = localNow();
  SendAttempt attempt;
  attempt.id = "send-" + std::to_string(now.microsecondsSinceEpoch()) + "-" + std::to_string(nextSequence_++);
  attempt.text = std::move(text);
  attempt.createdAt = now;
  auto attempts = *attemptsFor(key);
  attempts.push_back(attempt);
  write(key, std::make_shared<const std::vector<SendAttempt>>(std::move(attempts)));
  startDrain(key);
  return attempt.id;
}

void SendOutboxNotifier::retry(const AgentSessionKey& key, const std::string& id, bool bridgeConfirmed) {
  if (bridgeConfirmed) bridgeConfirmedIds_.insert(id);
  bridgePids_.erase(id);
  write(key, retrySend(attemptsFor(key), id));
  startDrain(key);
}

void SendOutboxNotifier::markBridgeDeclined(const AgentSessionKey& key, const std::string& id) {
  bridgePids_.erase(id);
  write(key, markSendFailed(attemptsFor(key), id, SendFailureKind::bridgeDeclined));
}

void SendOutboxNotifier::drop(const AgentSessionKey& key, const std::string& id) {
  bridgePids_.erase(id);
  bridgeConfirmedIds_.erase(id);
  write(key, dropSend(attemptsFor(key), id));
}

void SendOutboxNotifier::seedDelivered(const AgentSessionKey& key, std::string text, Instant at) {
  SendAttempt attempt;
  attempt.id = "seed-" + std::to_string(at.microsecondsSinceEpoch());
  attempt.text = std::move(text);
  attempt.createdAt = at;
  attempt.status = SendAttemptStatus::delivered;
  attempt.deliveredAt = at;
  attempt.tries = 1;
  auto attempts = *attemptsFor(key);
  attempts.push_back(std::move(attempt));
  write(key, std::make_shared<const std::vector<SendAttempt>>(std::move(attempts)));
}

SendAttemptList SendOutboxNotifier::attemptsFor(const AgentSessionKey& key) const {
  auto found = state().find(key);
  return found == state().end() ? emptySendList() : found->second;
}

std::vector<long long> SendOutboxNotifier::bridgePidsFor(const std::string& id) const {
  auto found = bridgePids_.find(id);
  return found == bridgePids_.end() ? std::vector<long long>{} : found->second;
}

bool SendOutboxNotifier::consumeBridged(const AgentSessionKey& key) {
  return ref().read(sendOutboxBridgedProvider.notifier())->consume(key);
}

void SendOutboxNotifier::write(const AgentSessionKey& key, SendAttemptList list) {
  auto found = state().find(key);
  if (found != state().end() && found->second == list) return;
  auto next = state();
  if (list->empty()) {
    next.erase(key);
  } else {
    next.insert_or_assign(key, list);
  }
  setState(std::move(next));
  persist(key, list);
}

Future<void> SendOutboxNotifier::persisted(const AgentSessionKey& key) {
  return persists_.enqueue<void>(key, []() -> Task<void> { co_return; });
}

void SendOutboxNotifier::persist(const AgentSessionKey& key, const SendAttemptList& list) {
  std::shared_ptr<AppDatabase> database;
  try {
    database = ref().read(databaseProvider);
  } catch (...) {
    logFailure(kLogArea, "reaching the database", std::current_exception());
    return;
  }
  auto kept = persistableSends(list);
  const auto updatedAtMs = localNow().millisecondsSinceEpoch();
  (void)persists_.enqueue<void>(key, [database, key, kept = std::move(kept), updatedAtMs]() {
    return storeRow(database, key, kept, updatedAtMs);
  });
}

void SendOutboxNotifier::startDrain(const AgentSessionKey& key) {
  spawn(drain(shared_from_this(), key), "delivering queued prompts");
}

Task<void> SendOutboxNotifier::drain(std::shared_ptr<SendOutboxNotifier> self, AgentSessionKey key) {
  if (!self->draining_.insert(key).second) co_return;
  struct Leave {
    SendOutboxNotifier& outbox;
    const AgentSessionKey& key;
    ~Leave() { outbox.draining_.erase(key); }
  } leave{*self, key};
  while (true) {
    auto next = nextQueuedSend(self->attemptsFor(key));
    if (!next) break;
    auto context = self->contexts_.find(key);
    // Stays queued until the composer binds a context and enqueues or retries.
    if (context == self->contexts_.end()) break;
    SendContext delivery = context->second;
    self->write(key, markSendStarted(self->attemptsFor(key), next->id, localNow()));
    // A one-off confirmation is spent only by a delivery that needs it.
    delivery.bridgeConfirmed = delivery.bridgeConfirmed || self->bridgeConfirmedIds_.erase(next->id) > 0;
    for (const SendAttempt& each : *self->attemptsFor(key)) {
      if (each.status == SendAttemptStatus::failed) delivery.typedBefore.push_back(each.text);
    }
    auto outcome = co_await self->inject(std::move(delivery), next->text);
    if (!self->alive()) co_return;
    self->record(key, next->id, outcome);
  }
}

Task<AgentInjectOutcome> SendOutboxNotifier::inject(SendContext context, std::string text) {
  std::exception_ptr error;
  try {
    auto injector = ref().read(sendOutboxInjectorProvider);
    co_return co_await (*injector)(std::move(context), std::move(text));
  } catch (...) {
    error = std::current_exception();
  }
  if (errorAs<SshChannelsExhausted>(error)) co_return InjectHostChannelsBusy{};
  logFailure(kLogArea, "delivering a prompt", error);
  co_return InjectNotConnected{};
}

void SendOutboxNotifier::record(const AgentSessionKey& key, const std::string& id,
                                const AgentInjectOutcome& outcome) {
  const auto list = attemptsFor(key);
  const bool present = std::any_of(list->begin(), list->end(), [&](const SendAttempt& a) { return a.id == id; });
  if (!present) return;
  auto fail = [&](SendFailureKind kind) { write(key, markSendFailed(list, id, kind)); };
  std::visit(Visitor{
                 [&](const InjectDelivered& delivered) { onDelivered(key, id, delivered); },
                 [&](const InjectNeedsBridgeConfirm& needs) {
                   bridgePids_.insert_or_assign(id, needs.pids);
                   fail(SendFailureKind::needsBridgeConfirm);
                 },
                 [&](const InjectNotAgentTui&) { fail(SendFailureKind::notAgentTui); },
                 [&](const InjectHostChannelsBusy&) { fail(SendFailureKind::hostChannelsBusy); },
                 [&](const InjectNotConnected&) { fail(SendFailureKind::unreachable); },
                 [&](const InjectAgentBusy&) { fail(SendFailureKind::agentBusy); },
             },
             outcome);
}

void SendOutboxNotifier::onDelivered(const AgentSessionKey& key, const std::string& id,
                                     const InjectDelivered& outcome) {
  const Instant now = localNow();
  bridgePids_.erase(id);
  write(key, markSendDelivered(attemptsFor(key), id, now));
  ref().read(agentSendPulseProvider.notifier())->markSent(key, now);
  if (outcome.bridged) ref().read(sendOutboxBridgedProvider.notifier())->mark(key);
}

Task<void> SendOutboxNotifier::restore(std::shared_ptr<SendOutboxNotifier> self) {
  std::vector<LocalSendOutboxData> rows;
  try {
    auto database = self->ref().read(databaseProvider);
    co_await database->ready();
    rows = co_await database->localSendOutboxRows();
  } catch (...) {
    logFailure(kLogArea, "reading stored prompts", std::current_exception());
  }
  if (!self->alive()) co_return;
  SendOutbox restored;
  for (const auto& row : rows) {
    auto agent = agentKindByName(row.agent);
    if (!agent) continue;
    auto attempts = decodeOutboxAttempts(row.attemptsJson);
    if (!attempts) {
      // One damaged row must not cost the other sessions their prompts.
      logFields(kLogArea, {{"skipped", "undecodable row"}, {"host", row.hostId}, {"agent", row.agent}});
      continue;
    }
    if (attempts->empty()) continue;
    restored.insert_or_assign(agentSessionKeyFromStorageId(*agent, row.hostId, row.sessionId),
                              std::make_shared<const std::vector<SendAttempt>>(std::move(*attempts)));
  }
  if (!restored.empty()) {
    // Lists made since start-up win; stored ones are not merged into them.
    for (const auto& [key, list] : self->state()) restored.insert_or_assign(key, list);
    self->setState(std::move(restored));
  }
  self->restored_.tryComplete();
}

const Provider<const SendOutboxInjector> sendOutboxInjectorProvider("sendOutboxInjector",
                                                                           buildSendOutboxInjector);
const NotifierProvider<SendOutboxBridgedNotifier> sendOutboxBridgedProvider("sendOutboxBridged");
const NotifierProvider<AgentSendPulseNotifier> agentSendPulseProvider("agentSendPulse");
const NotifierProvider<SendOutboxNotifier> sendOutboxProvider("sendOutbox");

}  // namespace vessa
