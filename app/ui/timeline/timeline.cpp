#include "ui/timeline/timeline.h"

#include <atk/atk.h>
#include <glibmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

#include "core/clock.h"
#include "core/event_loop.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "domain/timeline/turn_segments.h"
#include "domain/timeline/work_summary.h"
#include "services/browser/web_link.h"
#include "state/session_catalog/catalog_session_card_data.h"
#include "state/chat/subagent_agent_ids.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/agent_control/host_handle.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/chat/live_text.h"
#include "state/chat_screen/chat_runtime_status.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/live_session_activity.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/observation/agent_compaction_notifier.h"
#include "state/observation/agent_prompt_queue.h"
#include "state/session_list/agent_presence.h"
#include "state/session_list/answered_prompt_suppression_provider.h"
#include "state/session_list/peer_session_lookup.h"
#include "state/session_list/session_list_shared_state.h"
#include "state/chat_links/codex_links.h"
#include "state/chat_links/spawn_lookups.h"
#include "state/agent_presence/live_agent_items.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/send_outbox.h"
#include "state/chat/chat_combined_session.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_session_stream.h"
#include "state/chat/chat_stream_flags.h"
#include "state/connection/connection_nudges.h"
#include "state/diagnostics/performance_diagnostics_provider.h"
#include "state/files/open_host_file_path.h"
#include "state/markdown/search_highlight.h"
#include "state/session_search/chat_search_maps.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/timeline/chat_search_navigation.h"
#include "state/timeline/outbox_items.h"
#include "state/timeline/subagent_drilldown.h"
#include "state/timeline/timeline_following.h"
#include "state/timeline/timeline_state.h"
#include "state/timeline/turn_item_model.h"
#include "state/work_runs/work_summary_texts.h"
#include "state/worktime/session_worktime.h"
#include "ui/chat_bubbles/chat_bars.h"
#include "ui/chat_bubbles/chat_tiles.h"
#include "ui/composer/composer_edge_blur.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/virtual_list.h"
#include "ui/markdown/search_highlight_scope_box.h"
#include "ui/agent_presence/agent_presence_row.h"
#include "ui/timeline/bubble_segment_spacing.h"
#include "ui/timeline/file_path_link_scope.h"
#include "ui/timeline/outbox_item.h"
#include "ui/timeline/timeline_banners.h"
#include "ui/timeline/timeline_floating_controls.h"
#include "ui/timeline/timeline_width_scope.h"
#include "ui/timeline/turn_item.h"
#include "ui/timeline/turn_section.h"
#include "ui/timeline/virtual_list_scroller.h"

namespace vessa::ui {
namespace {

constexpr double kItemPadding = 4;

// Identity of a turn's content: blocks are shared immutable values, so a
// changed block is a new pointer.
std::size_t turnIdentity(const ChatTurn& turn) {
  std::size_t seed = turn.userBlocks.size() * 31 + turn.workBlocks.size() * 17 + turn.replyBlocks.size();
  auto mix = [&seed](const ChatBlockPtr& block) {
    seed ^= std::hash<const void*>()(block.get()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  for (const auto& block : turn.userBlocks) mix(block);
  for (const auto& block : turn.workBlocks) mix(block);
  for (const auto& block : turn.replyBlocks) mix(block);
  return seed;
}

// A stand-in view held at the bottom, where the timeline's newest item
// would be; `content` is managed.
Gtk::Widget* bottomAnchored(Gtk::Widget& content) {
  auto* scroller = new Gtk::ScrolledWindow();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_valign(Gtk::ALIGN_END);
  column->pack_end(content, Gtk::PACK_SHRINK);
  scroller->add(*column);
  return scroller;
}

// A callback for views that may outlive the timeline, as an overlay's may:
// it does nothing once the timeline is gone.
template <class F>
auto whileShown(std::weak_ptr<bool> alive, F step) {
  return [alive = std::move(alive), step = std::move(step)](auto&&... args) {
    if (auto held = alive.lock(); held && *held) step(std::forward<decltype(args)>(args)...);
  };
}

std::size_t viewOptionsIdentity(const BlockViewOptions& view) {
  std::size_t seed = static_cast<std::size_t>(view.groupPosition) * 8 + (view.isLastVisible ? 1 : 0) +
                     (view.showTimeInfo ? 2 : 0) + (view.suppressTime ? 4 : 0);
  if (view.sessionTotalText) seed ^= std::hash<std::string>()(*view.sessionTotalText) + 0x9e3779b97f4a7c15ULL;
  return seed;
}

// The notifier is held until its loads end; the need carries the head and
// the generation the decision was made on.
Task<void> ensureHistoryCovered(std::shared_ptr<ChatHistorySegmentsNotifier> segments, JumpHistoryNeed need) {
  co_await segments->ensureCoveredDownTo(need.targetOffset, need.headOffset.value_or(0), need.generation);
}

}  // namespace

struct Timeline::Impl {
  Impl(Timeline& self, ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n)
      : self(self), container(container), theme(std::move(theme)), l10n(std::move(l10n)) {}

  Timeline& self;
  ProviderContainer& container;
  std::function<AppTheme()> theme;
  L10nContext l10n;
  std::shared_ptr<const OpenTab> tab;
  AgentSessionRef session;
  std::map<std::string, WorkViewMode> overrides;
  TimelineCallbacks callbacks;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Read once, so teardown can still reach them.
  std::shared_ptr<SessionSearchJumpNotifier> jumpNotifier = container.read(sessionSearchJumpProvider.notifier());
  std::shared_ptr<ChatSearchNavNotifier> navNotifier = container.read(chatSearchNavProvider.notifier());

  AgentSessionKey sessionKey;
  ChatSessionKey sourceKey;
  std::string cacheKey;

  TimelineState state;
  std::unique_ptr<TimelineFollowing> following;
  TimelineSearch search;
  SearchHighlightScope highlight;
  std::map<std::string, WorkViewMode> readingSnapshot;
  TimelineItems items;
  // Per item key, the identity of what its built row shows.
  std::unordered_map<std::string, std::size_t> shownIdentity;
  std::optional<SessionSearchJump> jump;
  std::optional<std::size_t> outboxCount;
  // The outbox attempts the items show, by id.
  std::map<std::string, SendAttempt> outboxShown;
  std::optional<std::string> adoptedFromDiagnostic;

  // The list and the layers over it, made once and kept across builds so
  // the reader's place survives.
  std::unique_ptr<Gtk::Overlay> stack;
  VirtualList* list = nullptr;
  FilePathLinkScope* links = nullptr;
  CacheStatusBanner* cacheBanner = nullptr;
  TimelineFloatingControls* controls = nullptr;
  std::unique_ptr<VirtualListScroller> scroller;
  // The loading, error or before-transcript view in place of the stack.
  std::unique_ptr<Gtk::Widget> standIn;
  Gtk::Widget* shown = nullptr;
  ListenerRegistration followingChanged;

  ProviderSubscription chat, jumpSub, navSub, bubbleSub, heightSub, hintsSub, alwaysShowSub, outboxSub,
      diagnosticsSub, checkingSub, phaseSub, worktimeSub, peerSub, cardSub, subagentSub;
  // The model the session list's card knows, for data that names none.
  std::optional<std::string> cardModel;
  // A Claude chat's sub-agent meta files; none for other agents.
  std::shared_ptr<const SubagentMeta> subagentMeta;
  // The screen starts without sub-agent activity; only changes are told.
  bool subagentsRecentReported = false;
  // The chat's worktime once known; the newest turn shows it.
  std::optional<SessionWorktime> worktime;
  // Whom the chat's shell calls typed into; none until the host's catalog
  // and the chat's own session are known.
  std::shared_ptr<const std::optional<PeerSendLookup>> peerLookup;
  sigc::connection pendingBuild;

  // What the agent shows now besides its transcript.
  AgentLiveKey liveKey;
  std::vector<AgentPromptMenu> menus;
  std::optional<AgentPresenceKey> presenceKey;
  AgentPresence presence;
  AgentBrand brand = AgentBrand::claude;
  std::optional<CompactionInProgress> compaction;
  ChatBlocks liveQuestions;
  ProviderSubscription promptSub, presenceSub, compactionSub, liveTextSub, pulseSub, runtimeSub, pendingSub;
  // Rebuilds when a send stops counting as work.
  Timer optimisticEnd;
  std::unique_ptr<CodexLinkOpener> codexLinks;
  // What this chat started, from the project's session list.
  SpawnLookupSources spawnSources;
  SpawnLookups spawnLinks;
  ProviderSubscription spawnedSub, byAgentSub, byTaskSub, codexJobsSub;

  void start();
  void subscribe();
  void scheduleBuild();
  void build();
  void afterFrame(std::function<void()> step);
  // A search hit before the loaded window: the segments down to it load, or
  // the chat reloads when they cannot be extended.
  void requestJumpHistory(const SessionSearchJump& found, const ChatSessionData& data);
  void show(Gtk::Widget* view);
  void showTimeline(const std::shared_ptr<const ChatSessionData>& data);
  Gtk::Widget* preTranscriptView();
  bool hasPreTranscriptView();
  Gtk::Widget* centeredHint(KitIcon icon, const std::string& text, std::optional<std::function<void()>> retry);
  Gtk::Widget* spinner();
  void ensureList();
  Gtk::Widget* buildItem(int index);
  PromptSegmentItemInputs segmentItemInputs(const TimelineItem& item);
  // Gives a built turn or segment item its new content; false when the row
  // must be built again.
  bool updateBuiltItem(int index);
  // The segment and its work facts come from the build in progress when
  // given, else from the items shown.
  TurnItemFacts turnFacts(const ChatTurn& turn, bool isLast, const TimelineTurnContext* building = nullptr);
  TurnItemContext itemContext();
  TurnSectionInputs sectionInputs(const TimelineTurnContext& building);
  void setTurnView(const std::string& key, const WorkViewMode& mode);
  void report(const std::shared_ptr<const ChatSessionData>& data);
  void carryOutJump();
  void adoptTranscriptPath(const std::string& path);
  void releaseSearchEntries(const AgentSessionKey& key);
  Gtk::Widget* outboxItemView(const TimelineItem& item);
  // The newest live attempt, shown while no transcript exists.
  std::optional<SendAttempt> reachingAttempt();
  Gtk::Widget* reachingBubble(const SendAttempt& attempt);
  ChatBlocks preTranscriptQuestions();
  static OutboxItem* findOutboxItem(Gtk::Widget* content);
  void reconcileOutbox(const std::vector<SendAttempt>& outbox, const ChatBlocks& blocks);
  void subscribeLive();
  void subscribeSpawns();
  void readSpawns();
  // The live items' inputs for this build, and the activity published.
  void readLiveItems(const std::shared_ptr<const ChatSessionData>& data, TimelineAssemblyInputs& inputs);
  void publishLiveActivity(const std::shared_ptr<const ChatSessionData>& data, bool optimistic);
  AgentRuntimeStatus agentRuntimeStatus();
  ProjectKey projectKey() const;
  Gtk::Widget* liveTurnView(ChatTurn turn);
  void onUserAnswer(const AgentPromptMenu& menu);
  void showReply(const PromptSegment& segment, bool isLast);
  void showToolVisibility(const std::vector<WorkSummaryCategory>& categories);
  void ensureCodexLinks();
  void updatePresenceRow();
};

Timeline::Timeline(ProviderContainer& container, std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
                   std::map<std::string, WorkViewMode> overrides, TimelineCallbacks callbacks,
                   std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      impl_(std::make_unique<Impl>(*this, container, std::move(theme), std::move(l10n))) {
  set_hexpand(true);
  set_vexpand(true);
  impl_->callbacks = std::move(callbacks);
  setInputs(std::move(tab), std::move(session), std::move(overrides));
}

Timeline::~Timeline() {
  *impl_->alive = false;
  impl_->pendingBuild.disconnect();
  // Clearing publishes to providers: not while this view is being torn
  // down, and not at all once the container went.
  std::weak_ptr<SessionSearchJumpNotifier> jumps = impl_->jumpNotifier;
  std::weak_ptr<ChatSearchNavNotifier> navs = impl_->navNotifier;
  const auto key = impl_->sessionKey;
  Glib::signal_idle().connect_once([jumps, navs, key] {
    if (auto notifier = jumps.lock()) notifier->release(key);
    if (auto notifier = navs.lock()) notifier->release(key);
  });
  if (impl_->following) impl_->following->attachScroller(nullptr);
}

void Timeline::setInputs(std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
                         std::map<std::string, WorkViewMode> overrides) {
  auto& impl = *impl_;
  impl.tab = std::move(tab);
  impl.session = std::move(session);
  impl.overrides = std::move(overrides);
  const std::string hostId = impl.tab ? impl.tab->hostId : std::string();
  const AgentSessionKey key = agentSessionKeyOf(hostId, impl.session);
  const auto previous = impl.state.enterSession({key, impl.session.filePath});
  if (!impl.following || previous) {
    if (previous) impl.releaseSearchEntries(*previous);
    impl.sessionKey = key;
    impl.jumpNotifier->hold(key);
    impl.navNotifier->hold(key);
    impl.sourceKey = ChatSessionKey{impl.session.agent, impl.session.filePath, hostId};
    impl.cacheKey = chatCacheKey(impl.session.agent, impl.session.filePath, hostId);
    impl.start();
    return;
  }
  impl.scheduleBuild();
}

const AgentSessionRef& Timeline::session() const { return impl_->session; }

VirtualList* Timeline::list() const { return impl_->shown && impl_->shown == impl_->stack.get() ? impl_->list : nullptr; }

void Timeline::Impl::releaseSearchEntries(const AgentSessionKey& key) {
  jumpNotifier->release(key);
  navNotifier->release(key);
}

void Timeline::Impl::start() {
  if (!following) {
    TimelineFollowingHooks hooks;
    std::weak_ptr<bool> weak = alive;
    hooks.afterFrame = [this](std::function<void()> step) { afterFrame(std::move(step)); };
    hooks.shown = [this, weak] { return !weak.expired() && *weak.lock() && self.get_mapped(); };
    hooks.clearReadingSnapshot = [this] { readingSnapshot.clear(); };
    hooks.rebuild = [this] { scheduleBuild(); };
    hooks.canPublishNow = [] { return true; };
    hooks.countBubbleScrollHint = bubbleScrollHintCounter(container);
    following = std::make_unique<TimelineFollowing>(std::move(hooks),
                                                    timelineHistoryHooks(container, sourceKey, sessionKey));
  } else {
    following->cancelProgrammaticScroll();
    following->resetForSession();
    following->setHistoryHooks(timelineHistoryHooks(container, sourceKey, sessionKey));
    following->setFollowing(true);
  }
  search.reset();
  readingSnapshot.clear();
  shownIdentity.clear();
  items = {};
  jump.reset();
  outboxCount.reset();
  if (list) {
    list->setItemCount(0);
    list->setFollowing(following->following()->value());
  }
  // A timeline that starts while its session has queued sends knows them
  // before the outbox publishes again.
  state.outbox.clear();
  if (const auto attempts = container.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey)) {
    for (const auto& attempt : *attempts) state.outbox.push_back(attempt.id);
  }
  subscribe();
  subscribeLive();
  subscribeSpawns();
  build();
}

void Timeline::Impl::subscribeSpawns() {
  spawnSources = SpawnLookupSources{};
  spawnLinks = SpawnLookups{};
  spawnedSub = {};
  byAgentSub = {};
  byTaskSub = {};
  codexJobsSub = {};
  // Without a project there is no session list to look in.
  if (!tab || !tab->path) return;
  const auto key = projectKey();
  auto again = [this](const auto&, const auto&) {
    readSpawns();
    scheduleBuild();
  };
  spawnedSub = container.listen(spawnedAgentSessionsProvider(key), again);
  byAgentSub = container.listen(spawnByAgentIdProvider(key), again);
  byTaskSub = container.listen(spawnByTaskIdProvider(key), again);
  codexJobsSub = container.listen(codexSpawnJobsBySessionIdProvider(key), again);
  readSpawns();
}

void Timeline::Impl::readSpawns() {
  if (!tab || !tab->path) return;
  const auto key = projectKey();
  SpawnLookupSources next;
  next.spawned = container.read(spawnedAgentSessionsProvider(key))->sessions;
  next.byAgentId = container.read(spawnByAgentIdProvider(key));
  next.byTaskId = container.read(spawnByTaskIdProvider(key));
  next.codexJobs = container.read(codexSpawnJobsBySessionIdProvider(key));
  next.sessionId = session.id;
  // The values keep their objects while unchanged: the cards keep theirs.
  if (spawnSources.spawned && next.spawned == spawnSources.spawned && next.byAgentId == spawnSources.byAgentId &&
      next.byTaskId == spawnSources.byTaskId && next.codexJobs == spawnSources.codexJobs &&
      next.sessionId == spawnSources.sessionId) {
    return;
  }
  spawnSources = std::move(next);
  spawnLinks = spawnLookupsFor(spawnSources);
}

void Timeline::Impl::subscribe() {
  auto rebuild = [this](const auto&, const auto&) { scheduleBuild(); };
  chat = container.listen(chatCombinedSessionProvider(sourceKey), rebuild);
  jumpSub = container.listen(sessionSearchJumpProvider, rebuild);
  navSub = container.listen(chatSearchNavProvider, [this](const auto&, const auto& navs) {
    const auto found = navs->find(sessionKey);
    if (found == navs->end()) return;
    if (search.cursorMoveFrom(found->second.cursor)) scheduleBuild();
  });
  bubbleSub = container.listen(chatBubbleViewProvider, rebuild);
  heightSub = container.listen(chatBubbleReplyHeightProvider, rebuild);
  hintsSub = container.listen(chatBubbleScrollHintsLeftProvider, rebuild);
  alwaysShowSub = container.listen(alwaysShowToolCategoryIdsProvider, rebuild);
  outboxSub = container.listen(sendOutboxProvider, [this](const auto&, const auto&) {
    const auto attempts = container.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey);
    const std::size_t count = attempts ? attempts->size() : 0;
    // A prompt the user just sent brings the newest output back into view.
    if (outboxCount && count > *outboxCount) following->resumeFollowing();
    outboxCount = count;
    state.outbox.clear();
    if (attempts) {
      for (const auto& attempt : *attempts) state.outbox.push_back(attempt.id);
    }
    scheduleBuild();
  });
  outboxCount = state.outbox.size();
  diagnosticsSub = container.listen(transcriptDiagnosticsProvider, [this](const auto& previous, const auto& next) {
    const auto found = next->find(cacheKey);
    if (found == next->end()) return;
    if (previous) {
      const auto before = (*previous)->find(cacheKey);
      if (before != (*previous)->end() && before->second == found->second) return;
    }
    if (auto path = transcriptPathToAdopt(found->second, session.filePath)) {
      afterFrame([this, path = *path] { adoptTranscriptPath(path); });
    }
    scheduleBuild();
  });
  checkingSub = container.listen(chatCacheCheckingProvider, rebuild);
  phaseSub = container.listen(hostConnPhaseProvider(sourceKey.hostId), rebuild);
  // Watching the worktime also keeps the chat's sub-agent ledger written.
  worktime.reset();
  worktimeSub = container.listen(
      sessionWorktimeProvider(sourceKey),
      [this](const auto&, const auto& value) {
        const auto* known = value->valueOrNull();
        // A reload keeps the last time shown.
        if (!known || (worktime && worktimeLabelOf(*known) == worktimeLabelOf(*worktime))) {
          if (known) worktime = *known;
          return;
        }
        worktime = *known;
        scheduleBuild();
      },
      true);
  cardSub = container.listen(
      catalogSessionCardDataProvider(sessionKey),
      [this](const auto&, const auto& card) {
        std::optional<std::string> model = *card ? (*card)->ref.model : std::nullopt;
        if (model == cardModel) return;
        cardModel = std::move(model);
        scheduleBuild();
      },
      true);
  subagentMeta.reset();
  subagentsRecentReported = false;
  subagentSub = {};
  if (session.agent == AgentKind::claude && !session.filePath.empty()) {
    subagentSub = container.listen(
        subagentAgentIdsProvider(TranscriptKey{session.filePath, sourceKey.hostId}),
        [this](const auto&, const auto& value) {
          auto meta = value.sharedValue();
          if (!meta || (subagentMeta && *meta == *subagentMeta)) return;
          subagentMeta = std::move(meta);
          // The chat screen shows the running tasks while sub-agents write.
          if (subagentsRecentReported != subagentMeta->recentActivity) {
            subagentsRecentReported = subagentMeta->recentActivity;
            if (callbacks.onSubagentRecentActivity) callbacks.onSubagentRecentActivity(subagentMeta->recentActivity);
          }
          scheduleBuild();
        },
        true);
  }
  peerSub = container.listen(
      peerSendLookupProvider(sourceKey),
      [this](const auto&, const auto& lookup) {
        if (lookup == peerLookup) return;
        peerLookup = lookup;
        scheduleBuild();
      },
      true);
}

void Timeline::Impl::afterFrame(std::function<void()> step) {
  std::weak_ptr<bool> weak = alive;
  Glib::signal_idle().connect_once(
      [weak, step = std::move(step)] {
        if (auto alive = weak.lock(); alive && *alive) step();
      },
      Glib::PRIORITY_HIGH_IDLE + 20);
}

void Timeline::Impl::scheduleBuild() {
  if (pendingBuild.connected()) return;
  pendingBuild = Glib::signal_idle().connect(
      [this] {
        build();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE + 10);
}

void Timeline::Impl::show(Gtk::Widget* view) {
  if (view == shown) return;
  if (shown) self.remove(*shown);
  // The list stack is kept for the next data; other views go.
  if (view != stack.get()) {
    standIn.reset(view);
  } else {
    standIn.reset();
  }
  shown = view;
  if (!view) return;
  self.pack_start(*view, Gtk::PACK_EXPAND_WIDGET);
  view->show_all();
}

void Timeline::Impl::build() {
  pendingBuild.disconnect();
  const auto catalogue = l10n.l10n();
  {
    const auto jumps = container.read(sessionSearchJumpProvider);
    const auto found = jumps->find(sessionKey);
    jump = found == jumps->end() ? std::nullopt : std::optional<SessionSearchJump>(found->second);
  }
  state.bubbleView = *container.read(chatBubbleViewProvider);
  state.replyHeight = *container.read(chatBubbleReplyHeightProvider);
  state.scrollHintsLeft = static_cast<int>(*container.read(chatBubbleScrollHintsLeftProvider));
  state.cacheChecking = container.read(chatCacheCheckingProvider.notifier())->isChecking(cacheKey);
  state.connPhase = *container.read(hostConnPhaseProvider(sourceKey.hostId));

  const auto combined = container.read(chatCombinedSessionProvider(sourceKey));
  TimelineChatPhase phase = TimelineChatPhase::loading;
  std::string errorText;
  if (const auto* value = combined->valueOrNull(); value && !combined->hasError()) {
    phase = TimelineChatPhase::data;
    TimelineDataArrival arrival;
    arrival.data = value->data;
    arrival.headOffset = value->historyStart;
    arrival.loadingEarlier = value->loadingEarlier;
    arrival.piFlavor = session.piFlavor;
    arrival.sessionModel = session.model;
    arrival.catalogModel = cardModel;
    arrival.searchJumpPending = jump.has_value();
    if (subagentMeta) arrival.subagentAgentIds = {subagentMeta, &subagentMeta->ids};
    const auto steps = state.acceptData(arrival);
    if (steps.requestJumpHistory && jump) requestJumpHistory(*jump, *steps.data);
    TimelineHistoryWindow window;
    window.hasMore = state.hasMore;
    window.headOffset = state.headOffset;
    window.generation = state.generation;
    window.loadingEarlier = state.loadingEarlier;
    following->setHistoryWindow(window);
    if (steps.checkLoadEarlierAfterLayout) following->checkLoadEarlierAfterLayout();
    if (steps.notifyData) {
      afterFrame([this, data = steps.data] { report(data); });
    }
  } else if (combined->hasError()) {
    phase = TimelineChatPhase::error;
    try {
      std::rethrow_exception(combined->error());
    } catch (const std::exception& error) {
      errorText = error.what();
    } catch (...) {
      errorText = "unknown error";
    }
  }

  const auto view = timelineDataView(phase, state.lastData, hasPreTranscriptView(),
                                     *container.read(chatPostgresEnabledProvider), errorText);
  switch (view.kind) {
    case TimelineDataViewKind::timeline:
      showTimeline(view.data);
      return;
    case TimelineDataViewKind::spinner:
      show(spinner());
      return;
    case TimelineDataViewKind::preTranscript:
      show(preTranscriptView());
      return;
    case TimelineDataViewKind::couldNotLoad:
      show(centeredHint(KitIcon::error, std::string(catalogue->chatCouldNotLoadSession()),
                        [this] { container.invalidate(chatSessionProvider(sourceKey)); }));
      return;
    case TimelineDataViewKind::postgresUnavailable:
      show(centeredHint(KitIcon::error, view.errorText, [this] {
        container.invalidate(hostDataExperimentProvider);
        container.invalidate(chatSessionProvider(sourceKey));
      }));
      return;
  }
}

Gtk::Widget* Timeline::Impl::preTranscriptView() {
  const auto diagnostics = container.read(transcriptDiagnosticsProvider);
  const auto found = diagnostics->find(cacheKey);
  const auto reaching = reachingAttempt();
  const auto questions = preTranscriptQuestions();
  const auto kind = vessa::preTranscriptView(!questions.empty(), found != diagnostics->end(), reaching.has_value());
  if (kind == PreTranscriptView::reachingPlaceholder) return bottomAnchored(*reachingBubble(*reaching));
  if (kind == PreTranscriptView::none) return nullptr;
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  if (reaching) stack->pack_start(*reachingBubble(*reaching), Gtk::PACK_SHRINK);
  if (kind == PreTranscriptView::liveQuestions) {
    for (const auto& question : questions) {
      auto* card = liveTurnView(liveReplyTurn(question));
      setAccessibleId(*card, liveQuestionItemKey(question->id));
      stack->pack_start(*card, Gtk::PACK_SHRINK);
    }
    return bottomAnchored(*stack);
  }
  auto* card = Gtk::make_managed<TranscriptDiagnosticCard>(
      found->second, [this] { container.invalidate(chatSessionProvider(sourceKey)); },
      [this] {
        spawn([](Future<void> written) -> Task<void> { co_await written; }(
                  container.read(devicePreferencesProvider.notifier())->setDetailViewMode(DetailViewMode::terminal)),
              "show the terminal");
      },
      l10n, theme);
  stack->pack_start(*card, Gtk::PACK_SHRINK);
  return bottomAnchored(*stack);
}

bool Timeline::Impl::hasPreTranscriptView() {
  const auto diagnostics = container.read(transcriptDiagnosticsProvider);
  return vessa::preTranscriptView(!preTranscriptQuestions().empty(), diagnostics->contains(cacheKey),
                                  reachingAttempt().has_value()) != PreTranscriptView::none;
}

ChatBlocks Timeline::Impl::preTranscriptQuestions() {
  // A queue that is loading or failed counts as its last value.
  const auto queue = container.read(agentPromptQueueProvider(liveKey));
  if (const auto* value = queue.valueOrNull()) menus = *value;
  return liveQuestionBlocks(menus, nullptr, *l10n.l10n());
}

std::optional<SendAttempt> Timeline::Impl::reachingAttempt() {
  auto live = liveOutboxAttempts(*container.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey),
                                 EventLoop::current().clock().now());
  if (live.empty()) return std::nullopt;
  return std::move(live.back());
}

Gtk::Widget* Timeline::Impl::reachingBubble(const SendAttempt& attempt) {
  auto* bubble = Gtk::make_managed<OutboxItem>(container, sessionKey, sourceKey.hostId, attempt,
                                               std::string(l10n.l10n()->chatConnectingAi()), theme, l10n);
  bubble->set_margin_start(16);
  bubble->set_margin_end(16);
  Gtk::Widget* wrapped = bubble;
  if (state.bubbleView) {
    wrapped = Gtk::make_managed<BubbleSegmentSpacing>(*bubble);
  } else {
    bubble->set_margin_top(static_cast<int>(kItemPadding));
    bubble->set_margin_bottom(static_cast<int>(kItemPadding));
  }
  return wrapped;
}

Gtk::Widget* Timeline::Impl::centeredHint(KitIcon icon, const std::string& text,
                                          std::optional<std::function<void()>> retry) {
  auto* hint = new CenteredHint(icon, text, std::move(retry), l10n, theme);
  hint->set_valign(Gtk::ALIGN_CENTER);
  hint->set_halign(Gtk::ALIGN_CENTER);
  return hint;
}

Gtk::Widget* Timeline::Impl::spinner() {
  auto* box = new Gtk::Box(Gtk::ORIENTATION_VERTICAL);
  auto* pulse = Gtk::make_managed<PulseSpinner>(nullptr, theme, 36, std::nullopt, 1200);
  pulse->set_valign(Gtk::ALIGN_CENTER);
  pulse->set_halign(Gtk::ALIGN_CENTER);
  box->pack_start(*pulse, Gtk::PACK_EXPAND_WIDGET);
  return box;
}

void Timeline::Impl::ensureList() {
  if (list) return;
  VirtualList::Rows rows;
  rows.build = [this](int index) { return buildItem(index); };
  rows.keyForIndex = [this](int index) -> std::optional<std::string> {
    if (index < 0) return std::nullopt;
    return items.keyAt(static_cast<std::size_t>(index));
  };
  rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
    if (auto found = items.anchorIndexOf(key)) return static_cast<int>(*found);
    return std::nullopt;
  };
  VirtualList::Options options;
  options.reversed = true;
  options.center = false;
  options.padding = kItemPadding;
  options.estimatedExtent = 120;
  list = Gtk::make_managed<VirtualList>(std::move(rows), options);
  list->setFollowing(true);
  scroller = std::make_unique<VirtualListScroller>(*list, *following);
  following->attachScroller(scroller.get());
  followingChanged = following->following()->addListener([this] { list->setFollowing(following->following()->value()); });

  // The rows read the openers and the search query of the scopes above them.
  links = Gtk::make_managed<FilePathLinkScope>(*Gtk::make_managed<SearchHighlightScopeBox>(*list, highlight),
                                               FilePathLinkCallbacks{});
  stack = std::make_unique<Gtk::Overlay>();
  auto* content = Gtk::make_managed<TimelineWidthScope>(*links);
  stack->add(*content);
  // The composer's upper edge: a soft band over the content running under
  // it, only while there is more content than room.
  auto* edge = Gtk::make_managed<ComposerEdgeBlur>(*content, theme, 8, 8);
  edge->set_valign(Gtk::ALIGN_END);
  edge->set_halign(Gtk::ALIGN_FILL);
  edge->set_no_show_all(true);
  stack->add_overlay(*edge);
  stack->set_overlay_pass_through(*edge, true);
  list->signalMetricsChanged().connect(
      [edge](const ScrollMetrics& metrics) { edge->set_visible(metrics.maxExtent > metrics.minExtent); });
  cacheBanner = Gtk::make_managed<CacheStatusBanner>(l10n, theme);
  cacheBanner->set_valign(Gtk::ALIGN_END);
  cacheBanner->set_margin_bottom(0);
  stack->add_overlay(*cacheBanner);
  stack->set_overlay_pass_through(*cacheBanner, true);
  FloatingControlsSources sources{following->following(), following->hasUnseen(), following->unseenEpoch(),
                                  following->userScrollEpoch()};
  controls = Gtk::make_managed<TimelineFloatingControls>(std::move(sources), [this] { following->resumeFollowing(); },
                                                         theme);
  controls->set_valign(Gtk::ALIGN_END);
  controls->set_halign(Gtk::ALIGN_FILL);
  stack->add_overlay(*controls);
  stack->set_overlay_pass_through(*controls, true);
}

void Timeline::Impl::showTimeline(const std::shared_ptr<const ChatSessionData>& data) {
  ensureList();
  const auto catalogue = l10n.l10n();

  TimelineAssemblyInputs inputs;
  inputs.data = data;
  inputs.bubbleView = state.bubbleView;
  inputs.loadingEarlier = state.loadingEarlier;
  inputs.headOffset = state.headOffset;
  const auto outbox = container.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey);
  outboxShown.clear();
  for (auto& attempt : liveOutboxAttempts(*outbox, EventLoop::current().clock().now())) {
    inputs.outboxAttemptIds.push_back(attempt.id);
    outboxShown.emplace(attempt.id, std::move(attempt));
  }
  inputs.cacheChecking = state.cacheChecking;
  inputs.connPhase = state.connPhase;
  inputs.texts = workSummaryTextsOf(*catalogue);
  // The rows that hold a hit are unfolded as the items are laid out.
  inputs.searchMatchBlocksOf = [this](const std::vector<ChatTurn>& turns) {
    search.findMatches(turns, jump);
    return search.matches().matchBlockIds;
  };
  inputs.highlightQuery = search.highlightQuery(jump);
  inputs.childLookup = spawnLinks.childLookup;
  inputs.turnSectionInputs = [this](const TimelineTurnContext& context) {
    return sectionInputs(context);
  };
  inputs.onWorkRunChanged = [this] { scheduleBuild(); };
  readLiveItems(data, inputs);
  auto diagnostics = container.read(performanceDiagnosticsProvider);
  inputs.recordMark = [diagnostics](const std::string& name, Duration elapsed, bool failed) {
    diagnostics->record(name, elapsed, failed);
  };
  items = assembleTimelineItems(inputs, state.turns);
  if (data) reconcileOutbox(*outbox, *data->blocks);
  state.lastTurnKey = items.lastTurnKey;
  state.lastTurnHasReplies = items.lastTurnHasReplies;
  if (items.activityChanged) following->markUnseenActivity();

  if (items.noTurnView) {
    if (*items.noTurnView != TimelineNoTurnView::liveItems) {
      show(centeredHint(KitIcon::info, std::string(catalogue->chatNoMessagesYetType()), std::nullopt));
      return;
    }
  }

  // Rows whose key stays are kept by the list; those whose content changed
  // are built again.
  std::unordered_map<std::string, std::size_t> identity;
  identity.reserve(items.items.size());
  std::vector<int> changed;
  // What the turns' views read besides their blocks: the categories always
  // shown, the peer lookup and, for the newest, the worktime.
  std::size_t turnInputs = std::hash<const void*>()(peerLookup.get());
  for (const auto& category : *container.read(alwaysShowToolCategoryIdsProvider)) {
    turnInputs = turnInputs * 131 + std::hash<std::string>()(category);
  }
  const std::size_t peers = std::hash<const void*>()(peerLookup.get());
  const auto worktimeLabel = worktimeLabelOf(worktime);
  const std::size_t newestInputs = worktimeLabel ? std::hash<std::string>()(*worktimeLabel) : 0;
  for (std::size_t i = 0; i < items.items.size(); ++i) {
    const auto& item = items.items[i];
    std::size_t id = std::hash<int>()(static_cast<int>(item.kind));
    // A block's own row shows that block as its options ask; the rest of its
    // turn coming in must not build it again (and lose what the reader
    // opened in it).
    const bool blockRow = item.rows && item.rowIndex < item.rows->plan.rows.size() &&
                          item.rows->plan.rows[item.rowIndex].kind == TurnRowKind::block;
    if (item.turnIndex) {
      const auto& turn = items.turns[*item.turnIndex];
      id ^= (blockRow ? 0 : turnIdentity(turn)) + (item.newest ? 1 : 0) + (item.lastRow ? 2 : 0) +
            (item.firstRow ? 4 : 0);
      if (auto chosen = overrides.find(item.key); chosen != overrides.end()) id ^= std::hash<int>()(static_cast<int>(chosen->second.kind()) + 7);
    }
    if (item.segmentIndex) {
      for (const auto& turn : items.segments[*item.segmentIndex].turns) id ^= turnIdentity(turn);
    }
    if (item.turnIndex || item.segmentIndex) {
      // A block's own row depends on them only for a shell call's peer chip.
      if (!blockRow) {
        id = id * 131 + turnInputs + (item.newest ? newestInputs : 0);
      } else if (const auto& block = item.rows->plan.rows[item.rowIndex].block;
                 block && block->as<ToolCallBlock>() && block->as<ToolCallBlock>()->kind == ToolKind::shell) {
        id = id * 131 + peers;
      }
    }
    if (item.outboxAttemptId) {
      if (auto found = outboxShown.find(*item.outboxAttemptId); found != outboxShown.end()) {
        const auto& attempt = found->second;
        id = id * 131 + static_cast<std::size_t>(attempt.status) * 8 +
             static_cast<std::size_t>(attempt.failure ? static_cast<int>(*attempt.failure) + 1 : 0);
        if (attempt.startedAt) id = id * 131 + std::hash<std::int64_t>()(attempt.startedAt->microsecondsSinceEpoch());
      }
    }
    if (item.rows && item.rowIndex < item.rows->plan.rows.size()) {
      const auto& row = item.rows->plan.rows[item.rowIndex];
      id = id * 131 + static_cast<std::size_t>(row.kind) + std::hash<const void*>()(row.block.get());
      id = id * 131 + viewOptionsIdentity(row.view);
      if (row.kind == TurnRowKind::collapsedRun) id += row.hiddenBlocks.size() * 977;
    }
    if (item.liveText) id = id * 131 + std::hash<std::string>()(item.liveText->text);
    if (item.liveQuestion) {
      if (const auto* question = item.liveQuestion->as<ToolCallBlock>()) id = id * 131 + std::hash<std::string>()(question->title);
    }
    identity.emplace(item.key, id);
    if (auto before = shownIdentity.find(item.key); before != shownIdentity.end() && before->second != id) {
      changed.push_back(static_cast<int>(i));
    }
  }
  shownIdentity = std::move(identity);
  list->setItemCount(static_cast<int>(items.items.size()));
  // A whole turn or prompt segment takes its new content in place: its
  // views of blocks that stay keep what the reader opened in them.
  for (int index : changed) {
    if (!updateBuiltItem(index)) list->rowChanged(index);
  }

  updatePresenceRow();
  cacheBanner->setStatus(items.cacheStatus);
  cacheBanner->set_visible(items.cacheStatus != ChatCacheStatus::verified);
  if (tab) {
    // Paths open in the project's file dock, web links in the browser.
    const HostFileOrigin files{tab->hostId, tab->projectId, tab->path, tab->sessionKind, tab->sessionId};
    FilePathLinkCallbacks openers;
    openers.identity = "timeline|" + files.hostId + "|" + files.projectId.value_or("") + "|" + sourceKey.filePath;
    openers.openPath = [this, files](const std::string& path, std::optional<int> line,
                                     const FilePathOpenOptions& options) {
      openHostFilePath(container, files, line, path, options);
    };
    openers.openWebLink = [hostId = files.hostId](const std::string& uri) { showWebLink(uri, hostId); };
    ensureCodexLinks();
    openers.openTask = [this](const std::string& text) {
      codexLinks->setKnownTasks(container.read(sessionListSharedStateProvider)->spawnIndexFor(projectKey())->threadByTaskId);
      spawn(codexLinks->openCodexTask(text), "open a Codex task");
    };
    openers.openRollout = [this](const std::string& id) { spawn(codexLinks->openRollout(id), "open a memory rollout"); };
    links->setCallbacks(std::move(openers));
  }
  following->armContentOverflowProbe();
  show(stack.get());
  if (!cacheBanner->get_visible()) cacheBanner->hide();
  carryOutJump();
  // The hits are marked from the build that carried the jump out.
  highlight.setQuery(search.highlightQuery(jump));
}

void Timeline::Impl::carryOutJump() {
  if (!jump) return;
  MatchViewInputs view;
  view.overrides = &overrides;
  view.lastTurnKey = items.lastTurnKey;
  view.newestTurnHasReplies = items.lastTurnHasReplies;
  view.detailedView = !state.bubbleView;
  view.indexOf = [this](const std::string& key) -> std::optional<int> {
    const auto found = items.indexByTurnKey.find(key);
    if (found == items.indexByTurnKey.end()) return std::nullopt;
    return static_cast<int>(found->second);
  };
  const auto step = search.carryOutJump(*jump, state.loadingEarlier,
                                        timelineHeadBanner(state.loadingEarlier, state.hasMore,
                                                           state.lastData && state.lastData->verified,
                                                           state.headOffset) == TimelineHeadBanner::headTruncated,
                                        state.headOffset, view);
  if (step.kind == JumpStep::Kind::navigate) {
    const auto navigation = step.navigation;
    afterFrame([this, navigation] {
      if (navigation.expandTurnKey) setTurnView(*navigation.expandTurnKey, WorkViewMode::all());
      if (navigation.scrollToIndex) following->scrollToBottomUpIndex(*navigation.scrollToIndex, navigation.animate);
    });
  } else if (step.kind == JumpStep::Kind::scrollToTopItem && !items.items.empty()) {
    const int top = static_cast<int>(items.items.size()) - 1;
    afterFrame([this, top] { following->scrollToBottomUpIndex(top, false); });
  }
  if (auto nav = search.navToPublish(*jump); nav && search.publishSearchNav(*nav)) {
    afterFrame([this, nav = *nav] { navNotifier->publish(sessionKey, nav); });
  }
}

PromptSegmentItemInputs Timeline::Impl::segmentItemInputs(const TimelineItem& item) {
  const auto& segment = items.segments[*item.segmentIndex];
  PromptSegmentItemInputs inputs;
  inputs.segment = segment;
  inputs.isLast = item.newest;
  inputs.shared = turnFacts(segment.turns.front(), false);
  inputs.shared.turn = nullptr;
  inputs.context = itemContext();
  inputs.scrollHintsLeft = state.scrollHintsLeft;
  const std::string key = item.key;
  inputs.onExpandedChanged = [this, key](bool expanded) { state.segmentExpanded[key] = expanded; };
  // Shown and scrolled by the reader alike: either uses the hint up.
  inputs.onHintUsed = whileShown(alive, [this] { following->consumeBubbleScrollHint(); });
  inputs.onOpenReply = whileShown(alive, [this, segment, isLast = item.newest] { showReply(segment, isLast); });
  return inputs;
}

bool Timeline::Impl::updateBuiltItem(int index) {
  auto* row = dynamic_cast<Gtk::Container*>(list->builtRow(index));
  if (row == nullptr) return false;
  const auto children = row->get_children();
  if (children.empty()) return false;
  const auto& item = items.items[static_cast<std::size_t>(index)];
  const auto catalogue = l10n.l10n();
  if (auto* turnView = dynamic_cast<TurnItem*>(children.front());
      turnView && item.kind == TimelineItemKind::turn && turnView->key() == item.key) {
    const auto& turn = items.turns[*item.turnIndex];
    turnView->update(turn, item.newest, turnFacts(turn, item.newest), itemContext(), workSummaryTextsOf(*catalogue));
    return true;
  }
  if (auto* segmentView = dynamic_cast<PromptSegmentItem*>(children.front());
      segmentView && item.kind == TimelineItemKind::promptSegment && segmentView->key() == item.key) {
    segmentView->update(segmentItemInputs(item), workSummaryTextsOf(*catalogue));
    return true;
  }
  if (item.kind == TimelineItemKind::outbox && item.outboxAttemptId) {
    auto* outboxView = findOutboxItem(children.front());
    const auto found = outboxShown.find(*item.outboxAttemptId);
    if (!outboxView || found == outboxShown.end() || outboxView->attempt().id != found->first) return false;
    outboxView->setAttempt(found->second);
    return true;
  }
  return false;
}

Gtk::Widget* Timeline::Impl::buildItem(int index) {
  if (index < 0 || index >= static_cast<int>(items.items.size())) return nullptr;
  const auto& item = items.items[static_cast<std::size_t>(index)];
  Gtk::Widget* content = nullptr;
  double top = 0;
  double bottom = 0;
  switch (item.kind) {
    case TimelineItemKind::turn: {
      const auto& turn = items.turns[*item.turnIndex];
      const auto catalogue = l10n.l10n();
      // The item keeps its own gaps above and below.
      content = Gtk::make_managed<TurnItem>(container, turn, item.newest, turnFacts(turn, item.newest), itemContext(),
                                            workSummaryTextsOf(*catalogue), theme, l10n);
      break;
    }
    case TimelineItemKind::turnRow: {
      const auto& turn = items.turns[*item.turnIndex];
      const auto catalogue = l10n.l10n();
      const auto facts = turnFacts(turn, item.newest);
      const auto context = itemContext();
      const auto plan = planTurnItem(facts, workSummaryTextsOf(*catalogue));
      const auto inputs = turnItemSectionInputs(turn, item.newest, facts, plan, context);
      content = TurnSection::rowViewOf(container, inputs, item.rows->plan, item.rows->plan.rows[item.rowIndex], theme,
                                       l10n);
      // The turn's gaps go above its first row and below its last.
      top = item.firstRow ? plan.topGap : 0;
      bottom = item.lastRow ? plan.bottomGap : 0;
      break;
    }
    case TimelineItemKind::emptyTurn:
      break;
    case TimelineItemKind::promptSegment: {
      const auto catalogue = l10n.l10n();
      content = Gtk::make_managed<PromptSegmentItem>(container, segmentItemInputs(item), workSummaryTextsOf(*catalogue),
                                                     theme, l10n);
      break;
    }
    case TimelineItemKind::dateSeparator:
      if (item.separatorTime) content = Gtk::make_managed<ChatDateSeparator>(*item.separatorTime, l10n, theme);
      break;
    case TimelineItemKind::headTruncatedBanner:
      content = Gtk::make_managed<HeadTruncatedBanner>([this] { following->loadEarlier(); }, l10n, theme);
      break;
    case TimelineItemKind::loadingEarlierBanner:
      content = Gtk::make_managed<LoadingEarlierBanner>(l10n, theme);
      break;
    case TimelineItemKind::outbox:
      content = outboxItemView(item);
      break;
    case TimelineItemKind::liveText:
      if (item.liveText) content = liveTurnView(liveReplyTurn(liveTextReplyBlock(item.key, item.liveText->text)));
      break;
    case TimelineItemKind::liveQuestion:
      if (item.liveQuestion) content = liveTurnView(liveReplyTurn(item.liveQuestion));
      break;
    case TimelineItemKind::presenceRow:
      content = Gtk::make_managed<AgentPresenceRow>(presence, brand, theme, l10n);
      break;
    case TimelineItemKind::compactingIndicator:
      if (compaction) {
        const auto key = liveKey;
        const auto notifier = container.read(agentCompactionProvider.notifier());
        const auto requestedAt = compaction->startedAt;
        const bool observed = container.read(agentCompactionProvider)->contains(key);
        std::function<std::optional<Instant>()> lastSeen = [notifier, key, observed,
                                                             requestedAt]() -> std::optional<Instant> {
          if (observed) return notifier->observedAt(key);
          return requestedAt;
        };
        content = Gtk::make_managed<CompactingIndicator>(*compaction, session.agent == AgentKind::claude,
                                                         std::move(lastSeen), theme(), l10n);
      }
      break;
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  row->set_hexpand(true);
  if (content) {
    // Turn, segment and outbox items keep the gaps they set themselves.
    if (item.kind != TimelineItemKind::turn && item.kind != TimelineItemKind::promptSegment &&
        item.kind != TimelineItemKind::outbox) {
      content->set_margin_top(static_cast<int>(top));
      content->set_margin_bottom(static_cast<int>(bottom));
    }
    content->set_margin_start(16);
    content->set_margin_end(16);
    row->pack_start(*content, Gtk::PACK_SHRINK);
  } else {
    row->set_size_request(-1, 0);
  }
  setAccessibleId(*row, item.key);
  // The row and its item only: the item shows its own parts, and what it
  // hid stays hidden.
  if (content) content->show();
  row->show();
  return row;
}

TurnItemFacts Timeline::Impl::turnFacts(const ChatTurn& turn, bool isLast, const TimelineTurnContext* building) {
  TurnItemFacts facts;
  facts.turn = &turn;
  facts.isLast = isLast;
  if (building) {
    facts.segment = building->segment;
    if (building->workFacts) facts.workFacts = *building->workFacts;
  } else if (auto segment = items.turnSegments.find(turnKey(turn)); segment != items.turnSegments.end()) {
    facts.segment = segment->second;
    if (auto found = items.workFacts.find(segment->second->head); found != items.workFacts.end()) {
      facts.workFacts = found->second;
    }
  }
  facts.overrides = &overrides;
  facts.readingSnapshot = &readingSnapshot;
  facts.childLookup = spawnLinks.childLookup;
  facts.following = following->following()->value();
  facts.alwaysShowCategories = *container.read(alwaysShowToolCategoryIdsProvider);
  facts.worktime = worktime;
  return facts;
}

TurnItemContext Timeline::Impl::itemContext() {
  TurnItemContext context;
  context.hostId = sourceKey.hostId;
  context.cacheKey = cacheKey;
  context.session = session;
  context.bubbleView = state.bubbleView;
  context.heights = bubbleReplyHeights(list ? list->get_allocated_height() : 0, state.replyHeight);
  context.onReplyHeightChanged = storeReplyHeightAction(container);
  context.onSetTurnView = whileShown(alive, [this](const std::string& key, const WorkViewMode& mode) {
    setTurnView(key, mode);
  });
  // An answer given in a card of the transcript counts as one given in a
  // live card.
  context.onUserAnswer = whileShown(alive, [this](const AgentPromptMenu& menu) { onUserAnswer(menu); });
  context.onShowToolVisibility = whileShown(
      alive, [this](const std::vector<WorkSummaryCategory>& categories) { showToolVisibility(categories); });
  context.links.spawnLookup = spawnLinks.spawnLookup;
  context.links.taskLookup = spawnLinks.taskLookup;
  context.links.childLookup = spawnLinks.childLookup;
  if (peerLookup && *peerLookup) {
    context.links.peerSendLookup = [lookup = peerLookup](const std::shared_ptr<const ToolCallBlock>& call) {
      return (*lookup)->targetOf(call);
    };
  }
  context.links.onOpenSubagent = whileShown(alive, [this](const ToolCallBlock& call) {
    if (callbacks.onOpenSubagent) callbacks.onOpenSubagent(session, call);
  });
  context.links.onOpenSpawnedTask = whileShown(alive, [this](const ToolCallBlock& call, const AgentSessionRef& spawned) {
    if (callbacks.onOpenSpawnedTask) callbacks.onOpenSpawnedTask(call, spawned);
  });
  context.links.onOpenCodexThread = whileShown(alive, [this](const std::string& threadId) {
    ensureCodexLinks();
    spawn(codexLinks->openCodexThread(threadId), "open a Codex thread");
  });
  return context;
}

void Timeline::Impl::showReply(const PromptSegment& segment, bool isLast) {
  auto* overlay = overlayAbove(self);
  if (!overlay) return;
  TurnItemFacts shared = turnFacts(segment.turns.front(), false);
  shared.turn = nullptr;
  // The overlay keeps its own choices and its own reading snapshot.
  shared.readingSnapshot = nullptr;
  auto context = itemContext();
  // The overlay holds the catalogue its texts read for as long as it shows.
  const L10nContext held(l10n.l10n());
  auto texts = workSummaryTextsOf(*held.inScope());
  spawn(showSegmentReply(*overlay, container, segment, isLast, std::move(shared), std::move(context), std::move(texts),
                         theme, held),
        "show a whole reply");
}

void Timeline::Impl::showToolVisibility(const std::vector<WorkSummaryCategory>& categories) {
  auto* overlay = overlayAbove(self);
  if (!overlay) return;
  spawn(ui::showToolVisibility(*overlay, container, categories, theme, l10n), "show the tool visibility");
}

TurnSectionInputs Timeline::Impl::sectionInputs(const TimelineTurnContext& building) {
  const auto catalogue = l10n.l10n();
  const auto facts = turnFacts(*building.turn, building.isLast, &building);
  const auto context = itemContext();
  return turnItemSectionInputs(*building.turn, building.isLast, facts,
                               planTurnItem(facts, workSummaryTextsOf(*catalogue)), context);
}

void Timeline::Impl::setTurnView(const std::string& key, const WorkViewMode& mode) {
  // Kept here too, so the choice shows before the screen hands it back.
  overrides.insert_or_assign(key, mode);
  if (callbacks.onSetTurnView) callbacks.onSetTurnView(key, mode);
  scheduleBuild();
}

void Timeline::Impl::report(const std::shared_ptr<const ChatSessionData>& data) {
  if (!data) return;
  if (callbacks.onData) callbacks.onData(data);
  if (callbacks.onLiveTools) {
    LiveToolsInputs inputs;
    inputs.blocks = data->blocks;
    inputs.spawnedSessions = spawnSources.spawned;
    inputs.spawnByAgentId = spawnSources.byAgentId;
    inputs.spawnByTaskId = spawnSources.byTaskId;
    inputs.codexJobs = spawnSources.codexJobs;
    callbacks.onLiveTools(data->sessionId, state.liveTools.resolve(inputs, spawnLinks.taskWorkLookup));
  }
}

void Timeline::Impl::requestJumpHistory(const SessionSearchJump& found, const ChatSessionData& data) {
  const auto need = search.historyNeeded(found, JumpHistoryInputs{.hasMore = state.hasMore,
                                                                  .headOffset = state.headOffset,
                                                                  .windowStart = data.windowStart,
                                                                  .generation = state.generation});
  if (!need) return;
  afterFrame([this, need = *need] {
    const auto segments = container.read(chatHistorySegmentsProvider(sourceKey))->generation;
    if (jumpHistoryAction(need, segments) == JumpHistoryAction::invalidateChat) {
      container.invalidate(chatSessionProvider(sourceKey));
      return;
    }
    auto notifier = container.read(chatHistorySegmentsProvider(sourceKey).notifier());
    spawn(ensureHistoryCovered(std::move(notifier), need), "loading the history of a search hit");
  });
}

void Timeline::Impl::adoptTranscriptPath(const std::string& path) {
  if (!tab || path.empty() || path == session.filePath) return;
  container.read(tabsProvider.notifier())->updateAgentSessionSource(path, session, tab->id);
}

Gtk::Widget* Timeline::Impl::outboxItemView(const TimelineItem& item) {
  const auto found = item.outboxAttemptId ? outboxShown.find(*item.outboxAttemptId) : outboxShown.end();
  if (found == outboxShown.end()) return nullptr;
  auto* bubble = Gtk::make_managed<OutboxItem>(container, sessionKey, sourceKey.hostId, found->second, std::nullopt,
                                               theme, l10n);
  if (state.bubbleView) return Gtk::make_managed<BubbleSegmentSpacing>(*bubble);
  bubble->set_margin_top(static_cast<int>(kItemPadding));
  bubble->set_margin_bottom(static_cast<int>(kItemPadding));
  return bubble;
}

OutboxItem* Timeline::Impl::findOutboxItem(Gtk::Widget* content) {
  if (auto* item = dynamic_cast<OutboxItem*>(content)) return item;
  if (auto* wrapper = dynamic_cast<Gtk::Container*>(content)) {
    for (auto* child : wrapper->get_children()) {
      if (auto* item = dynamic_cast<OutboxItem*>(child)) return item;
    }
  }
  return nullptr;
}

void Timeline::Impl::reconcileOutbox(const std::vector<SendAttempt>& outbox, const ChatBlocks& blocks) {
  if (outbox.empty()) return;
  auto echoed = echoedOutboxAttemptIds(outbox, blocks);
  if (echoed.empty()) return;
  // Dropped from the outbox as it holds them then, not from this build's copy.
  afterFrame([this, echoed = std::move(echoed)] {
    auto notifier = container.read(sendOutboxProvider.notifier());
    for (const auto& id : echoed) notifier->drop(sessionKey, id);
  });
}

ProjectKey Timeline::Impl::projectKey() const {
  return ProjectKey{sourceKey.hostId, tab && tab->path ? *tab->path : std::string()};
}

void Timeline::Impl::subscribeLive() {
  liveKey = AgentLiveKey{sessionKey, session.runtimeId.value_or(session.id)};
  menus.clear();
  presenceKey.reset();
  presenceSub = {};
  optimisticEnd.cancel();
  auto rebuild = [this](const auto&, const auto&) { scheduleBuild(); };
  promptSub = container.listen(agentPromptQueueProvider(liveKey), rebuild);
  compactionSub = container.listen(agentCompactionProvider, rebuild);
  liveTextSub = container.listen(liveTextProvider(sourceKey), rebuild);
  pendingSub = container.listen(pendingModelOverridesProvider, rebuild);
  runtimeSub = container.listen(chatRuntimeStatusProvider(ChatRuntimeKey{projectKey(), sessionKey, session.runtimeId}),
                                rebuild);
  pulseSub = container.listen(agentSendPulseProvider, [this](const auto&, const auto& pulses) {
    const auto found = pulses->find(sessionKey);
    if (found == pulses->end() || !state.onSendPulse(found->second)) return;
    optimisticEnd = Timer::oneShot(kOptimisticWorkingWindow + microseconds(1), [this] { scheduleBuild(); });
    scheduleBuild();
  });
}

AgentRuntimeStatus Timeline::Impl::agentRuntimeStatus() {
  return *container.read(chatRuntimeStatusProvider(ChatRuntimeKey{projectKey(), sessionKey, session.runtimeId}));
}

void Timeline::Impl::readLiveItems(const std::shared_ptr<const ChatSessionData>& data, TimelineAssemblyInputs& inputs) {
  const auto catalogue = l10n.l10n();
  const auto now = EventLoop::current().clock().now();
  // A queue that is loading or failed counts as its last value.
  const auto queue = container.read(agentPromptQueueProvider(liveKey));
  if (const auto* value = queue.valueOrNull()) menus = *value;
  inputs.liveTexts = *container.read(liveTextProvider(sourceKey));
  liveQuestions = liveQuestionBlocks(menus, data ? data->blocks.get() : nullptr, *catalogue);
  inputs.liveQuestionBlocks = liveQuestions;

  const bool optimistic =
      isOptimisticThinking(state.sendPulseAt, state.sendPulseSig, data ? timelineSig(*data) : std::string(), now);
  publishLiveActivity(data, optimistic);

  AgentPresenceKey key{anyMenuHasOptions(menus), projectKey(), sessionKey, liveKey.terminalSessionId};
  if (presenceKey != key) {
    presenceKey = key;
    presenceSub = container.listen(agentPresenceProvider(key), [this](const auto&, const auto&) { scheduleBuild(); });
  }
  presence = timelineAgentPresence(*container.read(agentPresenceProvider(key)), optimistic, state.sendPulseAt);
  const auto pendingModel = container.read(pendingModelOverridesProvider.notifier())->modelFor(sessionKey);
  const std::optional<std::string> model = pendingModel ? pendingModel : (data ? data->model : session.model);
  brand = agentBrandOf(session.agent, model ? std::optional<std::string_view>(*model) : std::nullopt, session.piFlavor);

  std::optional<Instant> requested;
  const auto live = liveOutboxAttempts(*container.read(sendOutboxProvider.notifier())->attemptsFor(sessionKey), now);
  if (!live.empty() && isCompactCommandText(live.back().text)) requested = live.back().createdAt;
  const auto compactions = container.read(agentCompactionProvider);
  std::optional<CompactionObservation> observation;
  if (auto found = compactions->find(liveKey); found != compactions->end()) observation = found->second;
  compaction = resolveCompaction(data ? *data->blocks : ChatBlocks{}, observation, now, requested);
  inputs.presenceSlot = compaction ? TimelineItemKind::compactingIndicator : TimelineItemKind::presenceRow;
}

void Timeline::Impl::publishLiveActivity(const std::shared_ptr<const ChatSessionData>& data, bool optimistic) {
  const auto derived = data ? deriveSessionActivity(*data) : SessionActivity{};
  const auto activity = timelineLiveActivity(derived, agentRuntimeStatus(), optimistic, state.sendPulseAt);
  auto sig = liveActivitySig(activity);
  if (sig == state.lastActivitySig) return;
  state.lastActivitySig = std::move(sig);
  afterFrame([this, activity] { container.read(liveSessionActivityProvider.notifier())->publish(sessionKey, activity); });
}

void Timeline::Impl::onUserAnswer(const AgentPromptMenu& menu) {
  following->resumeFollowing();
  container.read(answeredPromptSuppressionProvider.notifier())
      ->publish(sessionKey, menu, EventLoop::current().clock().now().toUtc());
}

Gtk::Widget* Timeline::Impl::liveTurnView(ChatTurn turn) {
  TurnSectionInputs inputs;
  inputs.hostId = sourceKey.hostId;
  inputs.session = session;
  inputs.turn = std::move(turn);
  inputs.workView = WorkViewMode::collapsed();
  inputs.onToggleWork = [] {};
  inputs.isLast = true;
  inputs.isSegmentTail = true;
  inputs.replyHeight = 240;
  inputs.maxReplyHeight = 4000;
  inputs.links = itemContext().links;
  std::weak_ptr<bool> weak = alive;
  inputs.onUserAnswer = [this, weak](const AgentPromptMenu& menu) {
    if (auto held = weak.lock(); held && *held) onUserAnswer(menu);
  };
  auto* section = Gtk::make_managed<TurnSection>(container, std::move(inputs), theme, l10n);
  section->set_margin_top(static_cast<int>(kItemPadding));
  section->set_margin_bottom(static_cast<int>(kItemPadding));
  return section;
}

void Timeline::Impl::updatePresenceRow() {
  const auto index = items.indexOf(kAgentPresenceRowKey);
  if (!index || !list) return;
  auto* row = dynamic_cast<Gtk::Container*>(list->builtRow(static_cast<int>(*index)));
  if (!row) return;
  for (auto* child : row->get_children()) {
    if (auto* presenceRow = dynamic_cast<AgentPresenceRow*>(child)) presenceRow->setInputs(presence, brand);
  }
}

void Timeline::Impl::ensureCodexLinks() {
  if (codexLinks) return;
  CodexLinkHooks hooks;
  auto connections = container.read(connectionManagerProvider);
  hooks.handle = [connections, hostId = sourceKey.hostId] { return currentHostHandle(connections, hostId); };
  std::weak_ptr<bool> weak = alive;
  auto shown = [weak] {
    auto held = weak.lock();
    return held && *held;
  };
  hooks.shown = shown;
  hooks.push = [this, shown](const SubagentDrill& drill) {
    if (shown() && tab) container.read(subagentDrilldownProvider.notifier())->push(tab->id, drill);
  };
  auto snackBars = container.read(snackBarSlotProvider);
  hooks.warn = [snackBars](const std::string& message) {
    SnackBarData bar;
    bar.kind = SnackBarKind::warning;
    bar.message = message;
    snackBars->post(std::move(bar));
  };
  codexLinks = std::make_unique<CodexLinkOpener>(std::move(hooks), l10n.l10n());
}

}  // namespace vessa::ui
