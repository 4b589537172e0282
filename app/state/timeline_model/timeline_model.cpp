/*
 * Turns what the providers hold about one chat into the immutable view state its timeline draws.
 * `setInputs` starts everything afresh for another session and otherwise only schedules a build,
 * as the provider listeners do. `build` then reads the providers, folds the data into `timeline_`,
 * lays out the items and publishes the state if it differs from the last. Scrolling, reports to
 * the screen and outbox changes that a build calls for are put off until after the frame.
 * `following_` exists only from the first `setInputs` on, and much of the code uses it without a
 * check, so that call comes first.
 */
#include "state/timeline_model/timeline_model.h"

#include "core/async/event_loop.h"
#include "core/async/task.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/send_outbox.h"
#include "state/chat/chat_combined_session.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_session_stream.h"
#include "state/chat/chat_stream_flags.h"
#include "state/chat/peer_session_lookup.h"
#include "state/chat/subagent_agent_ids.h"
#include "state/connection/connection_nudges.h"
#include "state/diagnostics/performance_diagnostics_provider.h"
#include "state/observation/answered_prompt_suppression_provider.h"
#include "state/session_cards/catalog_session_card_data.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/timeline_model/chat_search_navigation.h"
#include "state/timeline_model/outbox_items.h"
#include "state/timeline_model/timeline_following.h"
#include "state/timeline_model/timeline_links.h"
#include "state/timeline_model/timeline_live_items.h"
#include "state/work_runs/work_summary_texts.h"
#include "state/worktime/session_worktime.h"

namespace vessa {
namespace {

// A callback that may outlive the model, as a row's may: it does nothing
// once the model is gone.
template <class F>
auto whileAlive(WeakRef<TimelineModel> model, F step) {
  // The step receives the model as an argument, so it needs no capture of its own that could
  // dangle.
  return [model = std::move(model), step = std::move(step)](auto&&... args) {
    if (model) step(*model.get(), std::forward<decltype(args)>(args)...);
  };
}

// The notifier is held until its loads end; the need carries the head and
// the generation the decision was made on.
Task<void> ensureHistoryCovered(std::shared_ptr<ChatHistorySegmentsNotifier> segments, JumpHistoryNeed need) {
  co_await segments->ensureCoveredDownTo(need.targetOffset, need.headOffset.value_or(0), need.generation);
}

// Wraps the future in a task, so that `spawn` can run the write while the caller goes on.
Task<void> awaitWritten(Future<void> written) { co_await written; }

}  // namespace

TimelineModel::TimelineModel(ProviderContainer& container, TimelineCallbacks callbacks, TimelineModelHooks hooks,
                             L10nContext l10n)
    : container_(container),
      callbacks_(std::move(callbacks)),
      hooks_(std::move(hooks)),
      l10n_(std::move(l10n)),
      jumpNotifier_(container.read(sessionSearchJumpProvider.notifier())),
      navNotifier_(container.read(chatSearchNavProvider.notifier())),
      search_(std::make_unique<TimelineSearch>()),
      items_(std::make_shared<const TimelineItems>()),
      state_(std::make_shared<const TimelineViewState>()) {
  // Both helpers are owned by the model and take callbacks into it. They follow no session yet:
  // nothing is subscribed or built before `setInputs`.
  live_ = std::make_unique<TimelineLiveItems>(
      container_, timeline_, [this] { scheduleBuild(); },
      [this](std::function<void()> step) { afterFrame(std::move(step)); });
  links_ = std::make_unique<TimelineLinks>(container_, l10n_, [this] { scheduleBuild(); });
}

TimelineModel::~TimelineModel() {
  // Clearing publishes to providers: not while the view is being torn
  // down, and not at all once the container went.
  std::weak_ptr<SessionSearchJumpNotifier> jumps = jumpNotifier_;
  std::weak_ptr<ChatSearchNavNotifier> navs = navNotifier_;
  // Copied, as the step runs when the model and its members are gone.
  const auto key = sessionKey_;
  post(TimelineStepTime::idle, [jumps, navs, key] {
    if (auto notifier = jumps.lock()) notifier->release(key);
    if (auto notifier = navs.lock()) notifier->release(key);
  });
}

const std::string& TimelineModel::hostId() const { return sourceKey_.hostId; }

void TimelineModel::setInputs(std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
                              WorkViewOverrides overrides) {
  tab_ = std::move(tab);
  session_ = std::move(session);
  overrides_ = std::move(overrides);
  const std::string hostId = tab_ ? tab_->hostId : std::string();
  const AgentSessionKey key = agentSessionKeyOf(hostId, session_);
  // `previous` is the key left behind when `timeline_` takes these inputs for another session. The
  // transcript path is part of that test, so the same session key with a new path can count as a
  // move too.
  const auto previous = timeline_.enterSession({key, session_.filePath});
  if (!following_ || previous) {
    if (previous) {
      // Released before the new key is held, so that when both keys are equal the hold is what
      // remains.
      jumpNotifier_->release(*previous);
      navNotifier_->release(*previous);
    }
    sessionKey_ = key;
    jumpNotifier_->hold(key);
    navNotifier_->hold(key);
    // The source and cache keys are set before `start`, since the subscriptions, the history hooks
    // and the first build are all made from them.
    sourceKey_ = ChatSessionKey{session_.agent, session_.filePath, hostId};
    cacheKey_ = chatCacheKey(session_.agent, session_.filePath, hostId);
    links_->setShown(tab_, session_.id, sourceKey_.hostId);
    start();
    return;
  }
  // In the same session the tab, the model or the overrides may still have changed, so the rows
  // are built again, but the subscriptions stay.
  links_->setShown(tab_, session_.id, sourceKey_.hostId);
  scheduleBuild();
}

// Clears what belongs to the last session, subscribes for the new one and builds at once instead
// of scheduling. The build comes last because it reads `following_`, `live_` and `links_`, which
// must already point at the new session.
void TimelineModel::start() {
  if (!following_) {
    TimelineFollowingHooks hooks;
    hooks.afterFrame = [this](std::function<void()> step) { afterFrame(std::move(step)); };
    hooks.shown = [this] { return !hooks_.shown || hooks_.shown(); };
    hooks.clearReadingSnapshot = [this] { readingSnapshot_.clear(); };
    hooks.rebuild = [this] { scheduleBuild(); };
    hooks.canPublishNow = [] { return true; };
    hooks.countBubbleScrollHint = bubbleScrollHintCounter(container_);
    following_ = std::make_unique<TimelineFollowing>(std::move(hooks),
                                                     timelineHistoryHooks(container_, sourceKey_, sessionKey_));
  } else {
    // The follower is reused for later sessions. A scroll still under way is cancelled first, as
    // it was aimed at the old rows, and the history hooks are replaced because they are bound to
    // the old keys. A new session starts out following its newest output.
    following_->cancelProgrammaticScroll();
    following_->resetForSession();
    following_->setHistoryHooks(timelineHistoryHooks(container_, sourceKey_, sessionKey_));
    following_->setFollowing(true);
  }
  search_->reset();
  readingSnapshot_.clear();
  // `nextState` copies `items_` into every state, so even a spinner for the new session would
  // otherwise carry the old session's items.
  items_ = std::make_shared<const TimelineItems>();
  jump_.reset();
  outboxCount_.reset();
  // The view drops the rows it built for the last session.
  ++sessionEpoch_;
  // A timeline that starts while its session has queued sends knows them
  // before the outbox publishes again.
  timeline_.outbox.clear();
  if (const auto attempts = container_.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey_)) {
    for (const auto& attempt : *attempts) timeline_.outbox.push_back(attempt.id);
  }
  subscribe();
  live_->follow(sessionKey_, sourceKey_, session_, projectKey());
  links_->follow();
  build();
}

// The listeners schedule a build, and the build reads most providers again itself. The worktime,
// the card's model, the sub-agent ids and the peer lookup are not read again there, so their
// listeners store the value in a member before scheduling.
void TimelineModel::subscribe() {
  auto rebuild = [this](const auto&, const auto&) { scheduleBuild(); };
  chat_ = container_.listen(chatCombinedSessionProvider(sourceKey_), rebuild);
  jumpSub_ = container_.listen(sessionSearchJumpProvider, rebuild);
  // `carryOutJump` publishes to this same provider. If any change here scheduled a build, the
  // model's own publish would cause another one, so only a cursor move reported by `search_` does.
  navSub_ = container_.listen(chatSearchNavProvider, [this](const auto&, const auto& navs) {
    const auto found = navs->find(sessionKey_);
    if (found == navs->end()) return;
    if (search_->cursorMoveFrom(found->second.cursor)) scheduleBuild();
  });
  bubbleSub_ = container_.listen(chatBubbleViewProvider, rebuild);
  heightSub_ = container_.listen(chatBubbleReplyHeightProvider, rebuild);
  hintsSub_ = container_.listen(chatBubbleScrollHintsLeftProvider, rebuild);
  alwaysShowSub_ = container_.listen(alwaysShowToolCategoryIdsProvider, rebuild);
  outboxSub_ = container_.listen(sendOutboxProvider, [this](const auto&, const auto&) {
    const auto attempts = container_.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey_);
    // Going from 1 attempt to 2 resumes following. Going from 2 to 1, as when `reconcileOutbox`
    // drops an echoed send, leaves the scroll position alone.
    const std::size_t count = attempts ? attempts->size() : 0;
    // A prompt the user just sent brings the newest output back into view.
    if (outboxCount_ && count > *outboxCount_) following_->resumeFollowing();
    outboxCount_ = count;
    timeline_.outbox.clear();
    if (attempts) {
      for (const auto& attempt : *attempts) timeline_.outbox.push_back(attempt.id);
    }
    scheduleBuild();
  });
  // Sends that were queued before the start are counted here, so the next outbox change is
  // compared with them and they are not taken for new prompts.
  outboxCount_ = timeline_.outbox.size();
  diagnosticsSub_ = container_.listen(transcriptDiagnosticsProvider, [this](const auto& previous, const auto& next) {
    const auto found = next->find(cacheKey_);
    if (found == next->end()) return;
    // The provider maps the diagnostics of many transcripts. When this chat's entry is the same as
    // before, the change was another chat's and costs no build here.
    if (previous) {
      const auto before = (*previous)->find(cacheKey_);
      if (before != (*previous)->end() && before->second == found->second) return;
    }
    // Adopting the path updates the tab, so it waits until after the frame instead of changing a
    // provider from within a listener.
    if (auto path = transcriptPathToAdopt(found->second, session_.filePath)) {
      afterFrame([this, path = *path] { adoptTranscriptPath(path); });
    }
    scheduleBuild();
  });
  checkingSub_ = container_.listen(chatCacheCheckingProvider, rebuild);
  phaseSub_ = container_.listen(hostConnPhaseProvider(sourceKey_.hostId), rebuild);
  // Watching the worktime also keeps the chat's sub-agent ledger written.
  worktime_.reset();
  worktimeSub_ = container_.listen(
      sessionWorktimeProvider(sourceKey_),
      [this](const auto&, const auto& value) {
        // Compared by label, not by value: if two times read the same on screen, the newer one is
        // stored but no build follows. While the value is missing, the member keeps what it had.
        const auto* known = value->valueOrNull();
        // A reload keeps the last time shown.
        if (!known || (worktime_ && worktimeLabelOf(*known) == worktimeLabelOf(*worktime_))) {
          if (known) worktime_ = *known;
          return;
        }
        worktime_ = *known;
        scheduleBuild();
      },
      true);
  cardSub_ = container_.listen(
      catalogSessionCardDataProvider(sessionKey_),
      [this](const auto&, const auto& card) {
        // A missing card counts as a card without a model, so a card that vanishes clears the
        // model its data gave.
        std::optional<std::string> model = *card ? (*card)->ref.model : std::nullopt;
        if (model == cardModel_) return;
        cardModel_ = std::move(model);
        scheduleBuild();
      },
      true);
  // Reset even for agents that have no such provider; otherwise a switch from a Claude session
  // would leave its sub-agent ids to the next one.
  subagentMeta_.reset();
  subagentsRecentReported_ = false;
  subagentSub_ = {};
  if (session_.agent == AgentKind::claude && !session_.filePath.empty()) {
    subagentSub_ = container_.listen(
        subagentAgentIdsProvider(TranscriptKey{session_.filePath, sourceKey_.hostId}),
        [this](const auto&, const auto& value) {
          auto meta = value.sharedValue();
          // Compared by content, so a fresh read of the same sub-agents does not build again.
          if (!meta || (subagentMeta_ && *meta == *subagentMeta_)) return;
          subagentMeta_ = std::move(meta);
          // The chat screen shows the running tasks while sub-agents write.
          if (subagentsRecentReported_ != subagentMeta_->recentActivity) {
            // The screen is told only when the flag flips, counting from false at the start: the
            // readings false, true, true give one call.
            subagentsRecentReported_ = subagentMeta_->recentActivity;
            if (callbacks_.onSubagentRecentActivity) {
              callbacks_.onSubagentRecentActivity(subagentMeta_->recentActivity);
            }
          }
          scheduleBuild();
        },
        true);
  }
  peerSub_ = container_.listen(
      peerSendLookupProvider(sourceKey_),
      [this](const auto&, const auto& lookup) {
        if (lookup == peerLookup_) return;
        peerLookup_ = lookup;
        scheduleBuild();
      },
      true);
}

// Without a post hook the step goes to the event loop and `when` has no effect; steps then run in
// a later turn of the loop, not tied to a frame.
void TimelineModel::post(TimelineStepTime when, std::function<void()> step) {
  if (hooks_.post) {
    hooks_.post(when, std::move(step));
    return;
  }
  EventLoop::current().postFromAnyThread([step = std::move(step)] { step(); });
}

// The check on the weak reference is what lets callers capture plain `this` in their steps: a step
// whose model is gone by then is dropped.
void TimelineModel::afterFrame(std::function<void()> step) {
  post(TimelineStepTime::afterFrame, [model = weakRef(), step = std::move(step)] {
    if (model) step();
  });
}

// Three providers that change before one layout cost one build: the first call posts it, the other
// two return at the flag. The posted step looks at the flag again because `start` builds directly
// and clears it.
void TimelineModel::scheduleBuild() {
  if (buildPending_) return;
  buildPending_ = true;
  post(TimelineStepTime::beforeLayout, [model = weakRef()] {
    // A build that ran meanwhile took this one's place.
    if (model && model->buildPending_) model->build();
  });
}

// Starts from what the last build left, so a state that is no list still carries the kept items,
// presence, brand and compaction. `layOutList` overwrites these with fresh ones.
std::shared_ptr<TimelineViewState> TimelineModel::nextState() const {
  auto next = std::make_shared<TimelineViewState>();
  next->sessionEpoch = sessionEpoch_;
  next->items = items_;
  // The rows of the items kept read the attempts they were built with.
  next->outboxShown = state_->outboxShown;
  next->bubbleView = timeline_.bubbleView;
  next->scrollHintsLeft = timeline_.scrollHintsLeft;
  next->presence = live_->presence();
  next->brand = live_->brand();
  next->compaction = live_->compaction();
  return next;
}

// Many builds change nothing the view shows. Comparing the whole state keeps those from reaching
// the view, and replacing the pointer leaves states handed out earlier untouched.
void TimelineModel::publish(std::shared_ptr<TimelineViewState> next) {
  if (*next == *state_) return;
  state_ = std::move(next);
  if (hooks_.changed) hooks_.changed();
}

void TimelineModel::build() {
  // Cleared first, so that a change arriving while this build runs can schedule the next one.
  buildPending_ = false;
  {
    const auto jumps = container_.read(sessionSearchJumpProvider);
    const auto found = jumps->find(sessionKey_);
    // Copied for the whole build; when the jump has been released, this also clears the last one.
    jump_ = found == jumps->end() ? std::nullopt : std::optional<SessionSearchJump>(found->second);
  }
  timeline_.bubbleView = *container_.read(chatBubbleViewProvider);
  timeline_.replyHeight = *container_.read(chatBubbleReplyHeightProvider);
  timeline_.scrollHintsLeft = static_cast<int>(*container_.read(chatBubbleScrollHintsLeftProvider));
  timeline_.cacheChecking = container_.read(chatCacheCheckingProvider.notifier())->isChecking(cacheKey_);
  timeline_.connPhase = *container_.read(hostConnPhaseProvider(sourceKey_.hostId));

  const auto combined = container_.read(chatCombinedSessionProvider(sourceKey_));
  TimelineChatPhase phase = TimelineChatPhase::loading;
  std::string errorText;
  // An error wins over a value held along with it, and a session with neither stays in the loading
  // phase.
  if (const auto* value = combined->valueOrNull(); value && !combined->hasError()) {
    phase = TimelineChatPhase::data;
    TimelineDataArrival arrival;
    arrival.data = value->data;
    arrival.headOffset = value->historyStart;
    arrival.loadingEarlier = value->loadingEarlier;
    arrival.piFlavor = session_.piFlavor;
    arrival.sessionModel = session_.model;
    arrival.catalogModel = cardModel_;
    arrival.searchJumpPending = jump_.has_value();
    // The pointer to the ids is stored along with the meta that owns them, so the ids stay valid
    // when a later update replaces `subagentMeta_`.
    if (subagentMeta_) arrival.subagentAgentIds = {subagentMeta_, &subagentMeta_->ids};
    const auto steps = timeline_.acceptData(arrival);
    if (steps.requestJumpHistory && jump_) requestJumpHistory(*jump_, *steps.data);
    // Filled from `timeline_` after `acceptData`, which has taken in this arrival's offsets. The
    // follower gets the window before it is asked to check whether earlier history should load, so
    // the check sees the new limits.
    TimelineHistoryWindow window;
    window.hasMore = timeline_.hasMore;
    window.headOffset = timeline_.headOffset;
    window.generation = timeline_.generation;
    window.loadingEarlier = timeline_.loadingEarlier;
    following_->setHistoryWindow(window);
    if (steps.checkLoadEarlierAfterLayout) following_->checkLoadEarlierAfterLayout();
    if (steps.notifyData) {
      afterFrame([this, data = steps.data] { report(data); });
    }
  } else if (combined->hasError()) {
    phase = TimelineChatPhase::error;
    // Throwing the stored exception again is the way to reach its text. Anything not derived from
    // `std::exception` has none and gets the general message.
    try {
      std::rethrow_exception(combined->error());
    } catch (const std::exception& error) {
      errorText = error.what();
    } catch (...) {
      // Shown as the load's failure; nothing else depends on its kind.
      errorText = std::string(l10n_.l10n()->commonUnknownError());
    }
  }

  // Takes the last accepted data as well as the phase, so data from an earlier build still has a
  // say while the chat loads again or fails.
  const auto view = timelineDataView(*l10n_.l10n(), phase, timeline_.lastData, hasPreTranscriptView(),
                                     *container_.read(chatPostgresEnabledProvider), errorText);
  auto next = nextState();
  switch (view.kind) {
    case TimelineDataViewKind::timeline:
      layOutList(view.data, *next);
      break;
    case TimelineDataViewKind::spinner:
      next->kind = TimelineViewKind::spinner;
      break;
    case TimelineDataViewKind::preTranscript:
      next->kind = TimelineViewKind::preTranscript;
      next->preTranscript = preTranscript();
      break;
    case TimelineDataViewKind::couldNotLoad:
      next->kind = TimelineViewKind::couldNotLoad;
      break;
    case TimelineDataViewKind::postgresUnavailable:
      next->kind = TimelineViewKind::postgresUnavailable;
      next->errorText = view.errorText;
      break;
  }
  publish(std::move(next));
}

void TimelineModel::layOutList(const std::shared_ptr<const ChatSessionData>& data, TimelineViewState& next) {
  if (hooks_.prepareList) hooks_.prepareList();
  const auto catalogue = l10n_.l10n();

  TimelineAssemblyInputs inputs;
  inputs.data = data;
  inputs.bubbleView = timeline_.bubbleView;
  inputs.loadingEarlier = timeline_.loadingEarlier;
  inputs.headOffset = timeline_.headOffset;
  const auto outbox = container_.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey_);
  // Drops the attempts `nextState` carried over. Those belong to the old items, and this build
  // makes new ones.
  next.outboxShown.clear();
  for (auto& attempt : liveOutboxAttempts(*outbox, EventLoop::current().clock().now())) {
    inputs.outboxAttemptIds.push_back(attempt.id);
    next.outboxShown.emplace(attempt.id, std::move(attempt));
  }
  inputs.cacheChecking = timeline_.cacheChecking;
  inputs.connPhase = timeline_.connPhase;
  inputs.texts = workSummaryTextsOf(*catalogue);
  // The rows that hold a hit are unfolded as the items are laid out.
  inputs.searchMatchBlocksOf = [this](const std::vector<ChatTurn>& turns) {
    search_->findMatches(turns, jump_);
    return search_->matches().matchBlockIds;
  };
  inputs.highlightQuery = search_->highlightQuery(jump_);
  inputs.childLookup = links_->lookups().childLookup;
  inputs.turnSectionInputs = [this](const TimelineTurnContext& context) { return sectionInputs(context); };
  inputs.onWorkRunChanged = [this] { scheduleBuild(); };
  // Must run before the assembly, because it fills the live texts, the question blocks and the
  // presence slot. The three copies below replace the values `nextState` took from the previous
  // build.
  live_->read(data, session_, projectKey(), *catalogue, inputs);
  next.presence = live_->presence();
  next.brand = live_->brand();
  next.compaction = live_->compaction();
  auto diagnostics = container_.read(performanceDiagnosticsProvider);
  inputs.recordMark = [diagnostics](const std::string& name, Duration elapsed, bool failed) {
    diagnostics->record(name, elapsed, failed);
  };
  // A new object instead of a change in place, as states already published share the old one.
  items_ = std::make_shared<const TimelineItems>(assembleTimelineItems(inputs, timeline_.turns));
  next.items = items_;
  // Matched against the whole outbox, not just the live attempts shown, so a send that no longer
  // counts as live is still dropped once the transcript holds it.
  if (data) reconcileOutbox(*outbox, *data->blocks);
  timeline_.lastTurnKey = items_->lastTurnKey;
  timeline_.lastTurnHasReplies = items_->lastTurnHasReplies;
  if (items_->activityChanged) following_->markUnseenActivity();

  // A timeline without turns is still a list if it has live items to show. In the other cases the
  // function ends here, so a jump is not carried out and stays for a later build.
  if (items_->noTurnView && *items_->noTurnView != TimelineNoTurnView::liveItems) {
    next.kind = TimelineViewKind::noMessages;
    return;
  }
  next.kind = TimelineViewKind::list;
  const auto alwaysShown = container_.read(alwaysShowToolCategoryIdsProvider);
  TimelineRowInputs rows;
  rows.overrides = &overrides_;
  rows.peerLookup = peerLookup_.get();
  rows.alwaysShowCategories = alwaysShown.get();
  rows.worktimeLabel = worktimeLabelOf(worktime_);
  rows.outboxShown = &next.outboxShown;
  next.rowIdentity = timelineRowIdentities(*items_, rows);
  if (tab_) next.linkOpeners = links_->openers(sourceKey_.filePath);
  following_->armContentOverflowProbe();
  carryOutJump();
  // The hits are marked from the build that carried the jump out.
  next.highlightQuery = search_->highlightQuery(jump_);
}

bool TimelineModel::hasPreTranscriptView() {
  const auto diagnostics = container_.read(transcriptDiagnosticsProvider);
  // Uses the same function and the same three facts as `preTranscript`, so the decision to show
  // such a view and the kind it then gets agree within a build.
  return vessa::preTranscriptView(!preTranscriptQuestions().empty(), diagnostics->contains(cacheKey_),
                                  reachingAttempt().has_value()) != PreTranscriptView::none;
}

TimelinePreTranscript TimelineModel::preTranscript() {
  const auto diagnostics = container_.read(transcriptDiagnosticsProvider);
  const auto found = diagnostics->find(cacheKey_);
  TimelinePreTranscript view;
  view.reaching = reachingAttempt();
  view.questions = preTranscriptQuestions();
  view.kind = vessa::preTranscriptView(!view.questions.empty(), found != diagnostics->end(), view.reaching.has_value());
  if (view.kind == PreTranscriptView::diagnosticCard) view.diagnostic = found->second;
  return view;
}

ChatBlocks TimelineModel::preTranscriptQuestions() { return live_->preTranscriptQuestions(*l10n_.l10n()); }

std::optional<SendAttempt> TimelineModel::reachingAttempt() {
  auto live = liveOutboxAttempts(*container_.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey_),
                                 EventLoop::current().clock().now());
  // With several live sends, the last one in the outbox is the one shown as being reached.
  if (live.empty()) return std::nullopt;
  return std::move(live.back());
}

// Runs once `items_` is the new list, since turn keys are resolved to indexes in it. The scrolling
// waits until after the frame, when the rows of that list have been handed to the view.
void TimelineModel::carryOutJump() {
  if (!jump_) return;
  MatchViewInputs view;
  view.overrides = &overrides_;
  view.lastTurnKey = items_->lastTurnKey;
  view.newestTurnHasReplies = items_->lastTurnHasReplies;
  view.detailedView = !timeline_.bubbleView;
  view.indexOf = [this](const std::string& key) -> std::optional<int> {
    const auto found = items_->indexByTurnKey.find(key);
    if (found == items_->indexByTurnKey.end()) return std::nullopt;
    return static_cast<int>(found->second);
  };
  const bool headTruncated = timelineHeadBanner(timeline_.loadingEarlier, timeline_.hasMore,
                                                timeline_.lastData && timeline_.lastData->verified,
                                                timeline_.headOffset) == TimelineHeadBanner::headTruncated;
  const auto step =
      search_->carryOutJump(*jump_, timeline_.loadingEarlier, headTruncated, timeline_.headOffset, view);
  if (step.kind == JumpStep::Kind::navigate) {
    const auto navigation = step.navigation;
    afterFrame([this, navigation] {
      if (navigation.expandTurnKey) setTurnView(*navigation.expandTurnKey, WorkViewMode::all());
      if (navigation.scrollToIndex) following_->scrollToBottomUpIndex(*navigation.scrollToIndex, navigation.animate);
    });
  } else if (step.kind == JumpStep::Kind::scrollToTopItem && !items_->items.empty()) {
    // Indexes count from the bottom of the list, so the top item is the last one: with 12 items it
    // is index 11.
    const int top = static_cast<int>(items_->items.size()) - 1;
    afterFrame([this, top] { following_->scrollToBottomUpIndex(top, false); });
  }
  if (auto nav = search_->navToPublish(*jump_); nav && search_->publishSearchNav(*nav)) {
    afterFrame([this, nav = *nav] { navNotifier_->publish(sessionKey_, nav); });
  }
}

TurnItemFacts TimelineModel::turnFacts(const ChatTurn& turn, bool isLast, const TimelineTurnContext* building) {
  TurnItemFacts facts;
  facts.turn = &turn;
  facts.isLast = isLast;
  // During an assembly `items_` is still the previous build's list, so the segment and the work
  // facts come from the context of the turn being built. For a row drawn later they are looked up
  // in `items_`.
  if (building) {
    facts.segment = building->segment;
    if (building->workFacts) facts.workFacts = *building->workFacts;
  } else if (auto segment = items_->turnSegments.find(turnKey(turn)); segment != items_->turnSegments.end()) {
    facts.segment = segment->second;
    // Work facts are filed under the head of a segment, so the turns of one segment share them.
    if (auto found = items_->workFacts.find(segment->second->head); found != items_->workFacts.end()) {
      facts.workFacts = found->second;
    }
  }
  // These point into the model, so the facts are for use at once and not for keeping.
  facts.overrides = &overrides_;
  facts.readingSnapshot = &readingSnapshot_;
  facts.childLookup = links_->lookups().childLookup;
  facts.following = following_->following()->value();
  facts.alwaysShowCategories = *container_.read(alwaysShowToolCategoryIdsProvider);
  facts.worktime = worktime_;
  return facts;
}

TurnItemContext TimelineModel::itemContext() {
  TurnItemContext context;
  context.hostId = sourceKey_.hostId;
  context.cacheKey = cacheKey_;
  context.session = session_;
  context.bubbleView = timeline_.bubbleView;
  // Without a hook for the list height the heights are worked out from 0.
  context.heights = bubbleReplyHeights(hooks_.listHeight ? hooks_.listHeight() : 0, timeline_.replyHeight);
  context.onReplyHeightChanged = storeReplyHeightAction(container_);
  context.onSetTurnView = whileAlive(weakRef(), [](TimelineModel& model, const std::string& key,
                                                   const WorkViewMode& mode) { model.setTurnView(key, mode); });
  // An answer given in a card of the transcript counts as one given in a
  // live card.
  context.onUserAnswer =
      whileAlive(weakRef(), [](TimelineModel& model, const AgentPromptMenu& menu) { model.answered(menu); });
  context.onShowToolVisibility =
      whileAlive(weakRef(), [](TimelineModel& model, const std::vector<WorkSummaryCategory>& categories) {
        if (model.hooks_.showToolVisibility) model.hooks_.showToolVisibility(categories);
      });
  const auto& lookups = links_->lookups();
  context.links.spawnLookup = lookups.spawnLookup;
  context.links.taskLookup = lookups.taskLookup;
  context.links.childLookup = lookups.childLookup;
  if (peerLookup_ && *peerLookup_) {
    // Holds the lookup itself, not the model: a row goes on answering from the one it was built
    // with, even after `peerLookup_` has been replaced.
    context.links.peerSendLookup = [lookup = peerLookup_](const std::shared_ptr<const ToolCallBlock>& call) {
      return (*lookup)->targetOf(call);
    };
  }
  // The session passed on is the one the model has when the link is opened, not the one at the
  // time the row was built.
  context.links.onOpenSubagent = whileAlive(weakRef(), [](TimelineModel& model, const ToolCallBlock& call) {
    if (model.callbacks_.onOpenSubagent) model.callbacks_.onOpenSubagent(model.session_, call);
  });
  context.links.onOpenSpawnedTask =
      whileAlive(weakRef(), [](TimelineModel& model, const ToolCallBlock& call, const AgentSessionRef& spawned) {
        if (model.callbacks_.onOpenSpawnedTask) model.callbacks_.onOpenSpawnedTask(call, spawned);
      });
  context.links.onOpenCodexThread = whileAlive(weakRef(), [](TimelineModel& model, const std::string& threadId) {
    model.links_->openCodexThread(threadId);
  });
  return context;
}

// For a turn that is not among the items and so has no segment, overrides or stored height to go
// by. It is treated as the last turn, its work stays folded with a toggle that does nothing, and
// its reply heights are fixed.
TurnSectionInputs TimelineModel::liveTurnInputs(ChatTurn turn) {
  TurnSectionInputs inputs;
  inputs.hostId = sourceKey_.hostId;
  inputs.session = session_;
  inputs.turn = std::move(turn);
  inputs.workView = WorkViewMode::collapsed();
  inputs.onToggleWork = [] {};
  inputs.isLast = true;
  inputs.isSegmentTail = true;
  inputs.replyHeight = 240;
  inputs.maxReplyHeight = 4000;
  inputs.links = itemContext().links;
  inputs.onUserAnswer =
      whileAlive(weakRef(), [](TimelineModel& model, const AgentPromptMenu& menu) { model.answered(menu); });
  return inputs;
}

std::function<std::optional<Instant>()> TimelineModel::compactionLastSeen() const {
  return live_->compactionLastSeen();
}

TurnSectionInputs TimelineModel::sectionInputs(const TimelineTurnContext& building) {
  const auto catalogue = l10n_.l10n();
  // Called back from the assembly in `layOutList`, hence the context passed along instead of a
  // lookup in `items_`.
  const auto facts = turnFacts(*building.turn, building.isLast, &building);
  const auto context = itemContext();
  return turnItemSectionInputs(*building.turn, building.isLast, facts,
                               planTurnItem(facts, workSummaryTextsOf(*catalogue)), context);
}

void TimelineModel::setTurnView(const std::string& key, const WorkViewMode& mode) {
  // Kept here too, so the choice shows before the screen hands it back.
  overrides_.insert_or_assign(key, mode);
  if (callbacks_.onSetTurnView) callbacks_.onSetTurnView(key, mode);
  scheduleBuild();
}

void TimelineModel::answered(const AgentPromptMenu& menu) {
  // An answer counts as the user acting in the chat, so the timeline goes back to following the
  // newest output.
  following_->resumeFollowing();
  container_.read(answeredPromptSuppressionProvider.notifier())
      ->publish(sessionKey_, menu, EventLoop::current().clock().now().toUtc());
}

void TimelineModel::setSegmentExpanded(const std::string& key, bool expanded) {
  // Only stored for later use: unlike `setTurnView`, this schedules no build.
  timeline_.segmentExpanded[key] = expanded;
}

void TimelineModel::reloadChat() { container_.invalidate(chatSessionProvider(sourceKey_)); }

void TimelineModel::reloadHostedChat() {
  container_.invalidate(hostDataExperimentProvider);
  container_.invalidate(chatSessionProvider(sourceKey_));
}

void TimelineModel::showTerminal() {
  spawn(awaitWritten(container_.read(devicePreferencesProvider.notifier())->setDetailViewMode(DetailViewMode::terminal)),
        "show the terminal");
}

void TimelineModel::report(const std::shared_ptr<const ChatSessionData>& data) {
  if (!data) return;
  if (callbacks_.onData) callbacks_.onData(data);
  if (callbacks_.onLiveTools) {
    LiveToolsInputs inputs;
    inputs.blocks = data->blocks;
    // Read when the step runs, after the frame, so the link sources may be newer than the data,
    // which is that of the build that asked for the report.
    const auto& sources = links_->sources();
    inputs.spawnedSessions = sources.spawned;
    inputs.spawnByAgentId = sources.byAgentId;
    inputs.spawnByTaskId = sources.byTaskId;
    inputs.codexJobs = sources.codexJobs;
    callbacks_.onLiveTools(data->sessionId, timeline_.liveTools.resolve(inputs, links_->lookups().taskWorkLookup));
  }
}

// Decides during the build whether the hit lies in history not loaded yet, and acts on it after
// the frame.
void TimelineModel::requestJumpHistory(const SessionSearchJump& found, const ChatSessionData& data) {
  const auto need = search_->historyNeeded(found, JumpHistoryInputs{.hasMore = timeline_.hasMore,
                                                                    .headOffset = timeline_.headOffset,
                                                                    .windowStart = data.windowStart,
                                                                    .generation = timeline_.generation});
  if (!need) return;
  afterFrame([this, need = *need] {
    // The generation may have moved on since the decision. It is compared with the one stored in
    // the need, and when the two no longer fit, the chat is read anew instead of loading from an
    // outdated head.
    const auto segments = container_.read(chatHistorySegmentsProvider(sourceKey_))->generation;
    if (jumpHistoryAction(need, segments) == JumpHistoryAction::invalidateChat) {
      container_.invalidate(chatSessionProvider(sourceKey_));
      return;
    }
    auto notifier = container_.read(chatHistorySegmentsProvider(sourceKey_).notifier());
    spawn(ensureHistoryCovered(std::move(notifier), need), "loading the history of a search hit");
  });
}

void TimelineModel::adoptTranscriptPath(const std::string& path) {
  // Checked when the step runs, as the tab or session may have changed since it was posted. A path
  // already in use is skipped, so repeated diagnostics do not update the tab again.
  if (!tab_ || path.empty() || path == session_.filePath) return;
  container_.read(tabsProvider.notifier())->updateAgentSessionSource(path, session_, tab_->id);
}

void TimelineModel::reconcileOutbox(const std::vector<SendAttempt>& outbox, const ChatBlocks& blocks) {
  if (outbox.empty()) return;
  // A step is posted only when an attempt was echoed; otherwise every build with a queued send
  // would post one for nothing.
  auto echoed = echoedOutboxAttemptIds(outbox, blocks);
  if (echoed.empty()) return;
  // Dropped from the outbox as it holds them then, not from this build's copy.
  afterFrame([this, echoed = std::move(echoed)] {
    auto notifier = container_.read(sendOutboxProvider.notifier());
    for (const auto& id : echoed) notifier->drop(sessionKey_, id);
  });
}

ProjectKey TimelineModel::projectKey() const {
  // Without a tab, or with a tab that has no path, the project path is empty and the host alone
  // tells such keys apart.
  return ProjectKey{sourceKey_.hostId, tab_ && tab_->path ? *tab_->path : std::string()};
}

}  // namespace vessa
