/*
 * Supplies the part of a timeline build that comes from live providers instead of the transcript.
 * `follow` binds the subscriptions to one session, and their callbacks carry no values into the
 * view: they ask for a rebuild, and `read` fetches what the providers hold during that build.
 * `read` fills the assembly inputs and leaves presence, brand and compaction in members, so their
 * getters are current only after it has run. The send pulse and the last activity signature sit in
 * the TimelineState shared with the model.
 */
#include "state/timeline_model/timeline_live_items.h"

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/agent_control/send_outbox.h"
#include "state/agent_presence/live_agent_items.h"
#include "state/chat/live_text.h"
#include "state/chat_screen/chat_runtime_status.h"
#include "state/discovery/live_session_activity.h"
#include "state/observation/agent_compaction_notifier.h"
#include "state/observation/agent_prompt_queue.h"
#include "state/timeline_model/outbox_items.h"
#include "state/timeline_model/timeline_state.h"

namespace vessa {

TimelineLiveItems::TimelineLiveItems(ProviderContainer& container, TimelineState& state, std::function<void()> rebuild,
                                     std::function<void(std::function<void()>)> afterFrame)
    : container_(container), state_(state), rebuild_(std::move(rebuild)), afterFrame_(std::move(afterFrame)) {}

void TimelineLiveItems::follow(const AgentSessionKey& sessionKey, const ChatSessionKey& source,
                               const AgentSessionRef& session, const ProjectKey& project) {
  sessionKey_ = sessionKey;
  source_ = source;
  key_ = AgentLiveKey{sessionKey, session.runtimeId.value_or(session.id)};
  // `readMenus` keeps the old menus when the queue has no value, so without this the last
  // session's questions would show in the new one until its queue loads.
  menus_.clear();
  // Presence is not subscribed here, because its key depends on the menus; the next `read` finds
  // no key and listens then.
  presenceKey_.reset();
  presenceSub_ = {};
  optimisticEnd_.cancel();
  auto rebuild = [this](const auto&, const auto&) { rebuild_(); };
  promptSub_ = container_.listen(agentPromptQueueProvider(key_), rebuild);
  compactionSub_ = container_.listen(agentCompactionProvider, rebuild);
  liveTextSub_ = container_.listen(liveTextProvider(source_), rebuild);
  pendingSub_ = container_.listen(pendingModelOverridesProvider, rebuild);
  runtimeSub_ =
      container_.listen(chatRuntimeStatusProvider(ChatRuntimeKey{project, sessionKey_, session.runtimeId}), rebuild);
  // The provider holds the pulses of many sessions in one map, so a change may concern another
  // chat and is then ignored.
  pulseSub_ = container_.listen(agentSendPulseProvider, [this](const auto&, const auto& pulses) {
    const auto found = pulses->find(sessionKey_);
    if (found == pulses->end() || !state_.onSendPulse(found->second)) return;
    // The extra microsecond puts the rebuild just past the window's end, where the send no longer
    // counts as work.
    optimisticEnd_ = Timer::oneShot(kOptimisticWorkingWindow + microseconds(1), [this] { rebuild_(); });
    rebuild_();
  });
}

void TimelineLiveItems::readMenus() {
  // A queue that is loading or failed counts as its last value.
  const auto queue = container_.read(agentPromptQueueProvider(key_));
  if (const auto* value = queue.valueOrNull()) menus_ = *value;
}

ChatBlocks TimelineLiveItems::preTranscriptQuestions(const AppLocalizations& texts) {
  readMenus();
  return liveQuestionBlocks(menus_, nullptr, texts);
}

void TimelineLiveItems::read(const std::shared_ptr<const ChatSessionData>& data, const AgentSessionRef& session,
                             const ProjectKey& project, const AppLocalizations& texts,
                             TimelineAssemblyInputs& inputs) {
  // One instant serves the optimistic state, the outbox and the compaction, so that they cannot
  // disagree within a build.
  const auto now = EventLoop::current().clock().now();
  readMenus();
  inputs.liveTexts = *container_.read(liveTextProvider(source_));
  inputs.liveQuestionBlocks = liveQuestionBlocks(menus_, data ? data->blocks.get() : nullptr, texts);

  const bool optimistic =
      isOptimisticThinking(state_.sendPulseAt, state_.sendPulseSig, data ? timelineSig(*data) : std::string(), now);
  publishActivity(data, session, project, optimistic);

  // The first field changes when a menu with options appears or goes, so the presence subscription
  // can move within one session, not only in `follow`.
  AgentPresenceKey key{anyMenuHasOptions(menus_), project, sessionKey_, key_.terminalSessionId};
  if (presenceKey_ != key) {
    presenceKey_ = key;
    presenceSub_ = container_.listen(agentPresenceProvider(key), [this](const auto&, const auto&) { rebuild_(); });
  }
  presence_ = timelineAgentPresence(*container_.read(agentPresenceProvider(key)), optimistic, state_.sendPulseAt);
  const auto pendingModel = container_.read(pendingModelOverridesProvider.notifier())->modelFor(sessionKey_);
  // A pending override wins over the transcript. The session's own model counts only while there
  // is no data at all.
  const std::optional<std::string> model = pendingModel ? pendingModel : (data ? data->model : session.model);
  brand_ = agentBrandOf(session.agent, model ? std::optional<std::string_view>(*model) : std::nullopt,
                        session.piFlavor);

  std::optional<Instant> requested;
  // Only the last live send counts: a compact command followed by another live prompt leaves
  // `requested` empty.
  const auto live = liveOutboxAttempts(*container_.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey_), now);
  if (!live.empty() && isCompactCommandText(live.back().text)) requested = live.back().createdAt;
  const auto compactions = container_.read(agentCompactionProvider);
  std::optional<CompactionObservation> observation;
  if (auto found = compactions->find(key_); found != compactions->end()) observation = found->second;
  compaction_ = resolveCompaction(data ? *data->blocks : ChatBlocks{}, observation, now, requested);
  inputs.presenceSlot = compaction_ ? TimelineItemKind::compactingIndicator : TimelineItemKind::presenceRow;
}

void TimelineLiveItems::publishActivity(const std::shared_ptr<const ChatSessionData>& data,
                                        const AgentSessionRef& session, const ProjectKey& project, bool optimistic) {
  const auto derived = data ? deriveSessionActivity(*data) : SessionActivity{};
  const auto runtime = *container_.read(chatRuntimeStatusProvider(ChatRuntimeKey{project, sessionKey_, session.runtimeId}));
  const auto activity = timelineLiveActivity(derived, runtime, optimistic, state_.sendPulseAt);
  auto sig = liveActivitySig(activity);
  if (sig == state_.lastActivitySig) return;
  // Stored before the step runs, so a second build in the same frame does not queue the same
  // activity again.
  state_.lastActivitySig = std::move(sig);
  afterFrame_([this, activity] {
    container_.read(liveSessionActivityProvider.notifier())->publish(sessionKey_, activity);
  });
}

// The function returned holds the notifier, the key and copied values, not this object. Which
// source it uses is settled here: an observed compaction is asked for anew on each call, an
// unobserved one keeps giving the same start time.
std::function<std::optional<Instant>()> TimelineLiveItems::compactionLastSeen() const {
  const auto key = key_;
  const auto notifier = container_.read(agentCompactionProvider.notifier());
  const auto requestedAt = compaction_ ? std::optional<Instant>(compaction_->startedAt) : std::nullopt;
  const bool observed = container_.read(agentCompactionProvider)->contains(key);
  return [notifier, key, observed, requestedAt]() -> std::optional<Instant> {
    if (observed) return notifier->observedAt(key);
    return requestedAt;
  };
}

}  // namespace vessa
