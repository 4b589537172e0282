/*
 * Builds the content shown for one project and rebuilds it when the project's identity changes. An
 * "unsorted" project gets a tmux list, one with a path gets an AgentList, and one without a path
 * gets a centred text. Inside AgentList, each pane state passes through show, which refills
 * changed slots, hands the grid its rows and rearms two timers. Row builders and timer callbacks
 * reach back into the list, so subscriptions, timers and weak references have to end before the
 * widgets they use. The outer view keeps raw pointers into the current content and clears them on
 * each rebuild.
 */
#include "ui/session_list/session_list_view.h"

#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <map>

#include "core/async/event_loop.h"
#include "core/memory/weak_ref.h"
#include "domain/session_list/session_time_buckets.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/agent_sessions/session_hints.h"
#include "state/session_list_pane/session_list_effects.h"
#include "state/session_list_pane/session_list_pane_state.h"
#include "state/terminal/open_tabs.h"
#include "ui/kit/virtual_list.h"
#include "ui/launcher/pinned_new_session_chip.h"
#include "ui/session_list/session_grid.h"
#include "ui/session_list/session_list_regions.h"
#include "ui/session_list/session_opening.h"
#include "ui/session_list/session_refresh_toast.h"
#include "ui/session_list/session_row_slot.h"
#include "ui/session_list/session_actions.h"
#include "ui/session_list/session_rows.h"
#include "ui/session_list/tmux_missing_banner.h"
#include "ui/session_list/tmux_session_list.h"

namespace vessa::ui {

// The agent list of a project with a folder: its rows from the pane's
// state, its effects, and the two timers that move sessions between time
// groups and drop expired prompts.
class SessionListView::AgentList : public Gtk::Box {
 public:
  // The initialisers follow the order of the fields: key_ reads the stored entry_ rather than the
  // moved-from parameter, and pinned_ takes references to a grid_ that already exists.
  AgentList(FrameContext& context, ProjectEntry entry, std::function<void()> onSessionOpened)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
        context_(context),
        entry_(std::move(entry)),
        onSessionOpened_(std::move(onSessionOpened)),
        key_(SessionListEffectKey::of(entry_.project.id, entry_.project.hostId, entry_.project.path)),
        effects_(context.container, entry_),
        grid_(context),
        pinned_(grid_, grid_.list(), [this] { startNewSession(); }, context.theme, context.l10n),
        toast_(context, key_.projectKey, [this](bool takesInput) {
          // The toast can report a change only once it is a child of the overlay. Until then the
          // parent check skips the call, and the constructor sets the starting value itself after
          // adding the toast.
          if (toast_.get_parent() == &overlay_) overlay_.set_overlay_pass_through(toast_, !takesInput);
        }) {
    overlay_.add(pinned_);
    overlay_.add_overlay(toast_);
    overlay_.set_overlay_pass_through(toast_, !toast_.shape().applies);
    pack_start(overlay_, Gtk::PACK_EXPAND_WIDGET);
    grid_.show();
    pinned_.show();
    toast_.show();
    overlay_.show();
    // Subscribed after the widgets are assembled, because show fills the grid as soon as a state
    // is delivered.
    state_ = context_.container.listen(
        sessionListPaneStateProvider(key_), [this](const auto&, const auto& next) { show(*next); }, true);
    // Tmux activity times also count towards the next time-group boundary, so a change in that
    // list recomputes the timer without going through show.
    tmux_ = context_.container.listen(projectTmuxSessionsProvider(key_.catalogKey),
                                      [this](const auto&, const auto&) { armBucketTimer(); });
  }
  ~AgentList() override {
    // Invalidated first, so a deferred callback that still runs finds no list. This also covers
    // the zero-delay timer of queueStarPriority, whose id isn't kept and which can't be cancelled
    // here.
    weak_.invalidate();
    cancel(bucketTimer_);
    cancel(leaseTimer_);
  }

  SessionGrid& grid() { return grid_; }
  PinnedNewSessionChip& pinnedChip() { return pinned_; }
  SessionRefreshToast& toast() { return toast_; }
  // Null until the first state has arrived. The pointer is good only until the next state replaces
  // shown_.
  const SessionListPaneState* state() const { return shown_.get(); }

 private:
  // The weak reference serves as the mounted check: once this list is destroyed it turns false,
  // and the opened callback is not run.
  void startNewSession() {
    openNewSessionDraft(
        context_.container, entry_.project.id, [weak = weak_.weakRef()] { return static_cast<bool>(weak); },
        onSessionOpened_);
  }

  // Does nothing when no timer is set and leaves the optional empty, so it can be called
  // repeatedly. The matching boundary field is not touched; callers update that themselves.
  void cancel(std::optional<TimerId>& timer) {
    if (timer) EventLoop::current().clock().cancelTimer(*timer);
    timer.reset();
  }

  void show(const SessionListPaneState& state) {
    // Holding the old state here keeps its rows alive, since the map below stores bare pointers
    // into them.
    const auto previous = shown_;
    // Replaced before any builder is made: builderFor reads the pinned header from shown_, and
    // session rows read the search from it when they build.
    shown_ = std::make_shared<const SessionListPaneState>(state);
    std::map<std::string, const AgentListRow*> before;
    if (previous) {
      for (const auto& row : previous->model.rows) before[row.key] = &row;
    }
    // A session row also shows the search's hit and opens the session at it.
    const bool searchChanged =
        previous && (previous->query != state.query || previous->searchResults != state.searchResults);
    std::vector<SessionListRow> rows;
    rows.reserve(state.model.rows.size());
    for (const auto& row : state.model.rows) {
      auto build = builderFor(row);
      const auto old = before.find(row.key);
      const bool searchShown = searchChanged && row.kind == AgentListRowKind::agentSession;
      // Only a key that was already present can need a refill. If the query goes from "a" to "ab",
      // a session row is refilled even though its own data is equal, while an equal time divider
      // keeps its widget.
      if (old != before.end() && (!(*old->second == row) || searchShown)) SessionRowSlot::refill(slots_, row.key, build);
      rows.push_back({.key = row.key,
                      .build = SessionRowSlot::slotted(slots_, row.key, build),
                      .gridEligible = state.model.gridEligible.contains(row.key)});
    }
    grid_.setRows(std::move(rows), state.model.anchorKey);
    queueStarPriority(state.model.restorePriority);
    armBucketTimer();
    armLeaseTimer(state.promptLeaseBoundary);
  }

  // Returns a function that makes the row's widget later. Some cases copy their data now, others
  // read shown_ or a provider when run, so a builder must not outlive this list.
  std::function<Gtk::Widget*()> builderFor(const AgentListRow& row) {
    using Kind = SessionListRegion::Kind;
    // Region rows get no state from here; a SessionListRegion draws its own part of the pane's
    // state and swaps its view itself.
    const auto region = [this](Kind kind) {
      return [this, kind]() -> Gtk::Widget* {
        return Gtk::make_managed<SessionListRegion>(context_, kind, entry_, onSessionOpened_);
      };
    };
    switch (row.kind) {
      case AgentListRowKind::newSession:
        return region(Kind::newSession);
      case AgentListRowKind::status:
        return region(Kind::status);
      case AgentListRowKind::emptyHint:
        return region(Kind::empty);
      case AgentListRowKind::footer:
        return region(Kind::footer);
      case AgentListRowKind::pinnedHeader: {
        // Copied into the builder, so the header shows the counts of the state it was made for.
        // Without a header state the defaults apply.
        const auto header = shown_->model.pinnedHeader.value_or(PinnedHeaderState{});
        std::function<void()> toggle;
        if (header.collapsible) {
          // Writes the opposite of what is shown: with allShown true the header is drawn as not
          // collapsed, and a tap stores expanded as false. A header that isn't collapsible gets an
          // empty callback.
          toggle = [this, expanded = header.allShown] {
            spawn(context_.container.read(activeNavigationWriterProvider)->setPinnedExpanded(entry_.project.id, !expanded),
                  "pinned toggle");
          };
        }
        return [this, header, toggle] {
          return makePinnedSectionHeader(
              context_, {.shown = header.shown, .total = header.total, .collapsed = !header.allShown, .onToggle = toggle});
        };
      }
      case AgentListRowKind::timeDivider:
        return [this, bucket = row.bucket, count = row.count] { return makeSessionTimeDivider(context_, bucket, count); };
      case AgentListRowKind::agentSession:
        // The ref is dereferenced at once, so a row of this kind must carry one. The query, hits
        // and role filter come from shown_ at build time, which gives a refilled row the current
        // search.
        return [this, ref = *row.ref] {
          const auto& state = *shown_;
          std::shared_ptr<const SessionSearchResults> results;
          // Stays null when there is no search result; otherwise the row gets its own copy,
          // independent of later states.
          if (state.searchResults) results = std::make_shared<const SessionSearchResults>(*state.searchResults);
          return makeAgentSessionRow(context_, {.entry = entry_,
                                                .catalogKey = key_.catalogKey,
                                                .sessionKey = {.agent = ref.agent,
                                                               .hostId = entry_.project.hostId,
                                                               .piFlavor = ref.piFlavor,
                                                               .sessionId = ref.id},
                                                .ref = ref,
                                                .roleFilter = state.model.roleFilter,
                                                .query = state.query,
                                                .searchResults = results,
                                                .onSessionOpened = onSessionOpened_});
        };
      case AgentListRowKind::tmuxSession:
        return [this, session = *row.tmux] {
          // The tab id joins host and session name, so host "h1" and session "main" give
          // "h1/main". Equal session names on two hosts stay apart.
          const std::string tabId = entry_.project.hostId + "/" + session.name;
          // Read once per build. The card's look and its tap handler share this value, so a tap
          // acts on what the card displayed.
          const auto selected = *context_.container.read(sessionListRowSelectedProvider(
              {.navId = session.name, .navKind = "tmux", .projectId = entry_.project.id, .tabId = tabId}));
          return makeTmuxSessionCard(context_, {.session = session,
                                                .projectId = entry_.project.id,
                                                .selected = selected,
                                                .onTap = [this, session, selected] { tapTmux(session, selected); },
                                                .onActions = [this, session](std::function<bool()> mounted) {
                                                  openTmuxSessionActions(context_, entry_.project, session,
                                                                         std::move(mounted));
                                                }});
        };
      case AgentListRowKind::pendingLaunch:
        return [this, launch = *row.launch, selected = row.selected] {
          return makePendingAgentSessionCard(context_, {.launch = launch, .selected = selected, .onTap = onSessionOpened_});
        };
    }
    // Reached only for a value outside the listed kinds; such a row builds no widget.
    return [] { return static_cast<Gtk::Widget*>(nullptr); };
  }

  // Tapping a selected row doesn't attach again: it calls the opened callback, or deselects the
  // tab when there is none. An unselected row attaches first.
  void tapTmux(const TmuxSession& session, bool selected) {
    auto& container = context_.container;
    if (selected) {
      if (onSessionOpened_) {
        onSessionOpened_();
      } else {
        spawn(container.read(tabsProvider.notifier())->deselect(), "tmux row deselect");
      }
      return;
    }
    const auto& project = entry_.project;
    const auto path = project.path.empty() ? std::nullopt : std::optional(project.path);
    spawn(attachSession(container, project.hostId, project.id, session.name,
                        {.tmuxSessionId = session.name, .dir = path, .projectPath = path}),
          "tmux row attach");
    // Called right after the attach is started, without waiting for its result.
    if (onSessionOpened_) onSessionOpened_();
  }

  // Passes on a list of ids only when it differs from the last one. An empty list is remembered
  // but not sent, so the sequence [a], [], [a] queues a twice.
  void queueStarPriority(const std::vector<std::string>& ids) {
    if (lastPriority_ && *lastPriority_ == ids) return;
    lastPriority_ = ids;
    if (ids.empty()) return;
    // The zero delay moves the append out of the state notification that led here, so the provider
    // isn't changed in the middle of show.
    EventLoop::current().clock().startTimer(Duration::zero(), [weak = weak_.weakRef(), ids] {
      auto* self = weak.get();
      if (self == nullptr) return;
      self->context_.container.read(sessionRestorePriorityProvider.notifier())->append(self->key_.projectKey, ids);
    });
  }

  // Keeps one timer for the nearest moment at which a session or tmux entry enters another time
  // group. Called on each state and each tmux change, so it has to be cheap to repeat.
  void armBucketTimer() {
    if (!shown_) return;
    // A copy, because tmux times are appended and the shown state is const. While the tmux list
    // has no value, the session times alone decide.
    std::vector<std::optional<Instant>> times = shown_->sortTimes;
    if (const auto* tmux = context_.container.read(projectTmuxSessionsProvider(key_.catalogKey)).valueOrNull()) {
      for (const auto& session : *tmux) times.push_back(session.activity);
    }
    auto& clock = EventLoop::current().clock();
    const Instant now = clock.now();
    const auto next = nextSessionTimeBucketBoundary(times, now);
    // An unchanged boundary leaves the running timer alone; two empty values also count as equal.
    if (next == bucketBoundary_) return;
    cancel(bucketTimer_);
    bucketBoundary_ = next;
    if (!next) return;
    // A boundary already passed would give a negative delay, so it is raised to zero: 5 seconds
    // late becomes a timer of 0.
    bucketTimer_ = clock.startTimer(std::max(*next - now, std::chrono::microseconds(0)), [weak = weak_.weakRef()] {
      auto* self = weak.get();
      if (self == nullptr) return;
      self->bucketTimer_.reset();
      // Cleared before the epoch changes, so an update that follows can arm a timer even if it
      // computes the same boundary again.
      self->bucketBoundary_.reset();
      self->context_.container.read(sessionBucketEpochProvider(self->key_.catalogKey).notifier())->changed();
    });
  }

  // Follows the same pattern as the bucket timer, but takes its boundary from the state. An empty
  // boundary cancels the old timer and starts none.
  void armLeaseTimer(const std::optional<Instant>& boundary) {
    if (boundary == leaseBoundary_) return;
    cancel(leaseTimer_);
    leaseBoundary_ = boundary;
    if (!boundary) return;
    auto& clock = EventLoop::current().clock();
    leaseTimer_ = clock.startTimer(std::max(*boundary - clock.now(), std::chrono::microseconds(0)),
                                   [weak = weak_.weakRef()] {
                                     if (auto* self = weak.get()) self->leaseBoundaryPassed();
                                   });
  }

  void leaseBoundaryPassed() {
    leaseTimer_.reset();
    // Forgotten before the provider is invalidated; otherwise a state with an equal boundary would
    // be taken as already armed.
    leaseBoundary_.reset();
    // The cards read the prompt lease when they build.
    context_.container.invalidate(projectPromptLeaseBoundaryProvider(key_.catalogKey));
    if (!shown_) return;
    for (const auto& row : shown_->model.rows) {
      if (row.kind != AgentListRowKind::agentSession) continue;
      // Row data doesn't change when a lease runs out, so the comparison in show would miss it.
      // Session rows are therefore refilled here directly.
      SessionRowSlot::refill(slots_, row.key, builderFor(row));
    }
  }

  FrameContext& context_;
  ProjectEntry entry_;
  std::function<void()> onSessionOpened_;
  SessionListEffectKey key_;
  // Outlives the grid, whose rows leave it as they go.
  SessionRowSlot::Slots slots_;
  SessionListEffects effects_;
  Gtk::Overlay overlay_;
  // Declared before pinned_, which refers to it and to its list, and so destroyed after it.
  SessionGrid grid_;
  PinnedNewSessionChip pinned_;
  SessionRefreshToast toast_;
  std::shared_ptr<const SessionListPaneState> shown_;
  // Unset means nothing was compared yet, which differs from a remembered empty list.
  std::optional<std::vector<std::string>> lastPriority_;
  std::optional<Instant> bucketBoundary_;
  std::optional<TimerId> bucketTimer_;
  std::optional<Instant> leaseBoundary_;
  std::optional<TimerId> leaseTimer_;
  // Declared after the widgets, so both subscriptions are released before the grid and slots that
  // their callbacks use.
  ProviderSubscription state_;
  ProviderSubscription tmux_;
  WeakRefFactory<AgentList> weak_{this};
};

SessionListView::SessionListView(FrameContext& context, ProjectEntry entry, std::function<void()> onSessionOpened)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      entry_(std::move(entry)),
      onSessionOpened_(std::move(onSessionOpened)),
      bannerSlot_(Gtk::ORIENTATION_VERTICAL) {
  pack_start(bannerSlot_, Gtk::PACK_SHRINK);
  rebuild();
}

SessionListView::~SessionListView() = default;

// Id, host and path decide which content is built and which keys it listens to, so a change in one
// of them forces a rebuild. With all three equal and a callback still present or still absent, the
// built list stays, along with its widgets.
void SessionListView::setEntry(ProjectEntry entry, std::function<void()> onSessionOpened) {
  const bool sameProject = entry.project.id == entry_.project.id && entry.project.hostId == entry_.project.hostId &&
                           entry.project.path == entry_.project.path;
  // The built rows hold a forwarder to the current callback, or nothing when
  // there is none (a selected row then deselects), so only that change rebuilds.
  const bool sameCallbackPresence = static_cast<bool>(onSessionOpened) == static_cast<bool>(onSessionOpened_);
  entry_ = std::move(entry);
  onSessionOpened_ = std::move(onSessionOpened);
  // A new project cancels the old one's timers and forgets its restores.
  if (!sameProject || !sameCallbackPresence) rebuild();
}

// Looks up onSessionOpened_ at the time of the call, so replacing callback A with B makes existing
// rows call B. Returning an empty function is meaningful: rows test for it to choose between
// opening and deselecting.
std::function<void()> SessionListView::openedForwarder() {
  if (!onSessionOpened_) return {};
  return [this] {
    if (onSessionOpened_) onSessionOpened_();
  };
}

void SessionListView::rebuild() {
  // The banner depends only on the host, so it survives a switch between two projects on the same
  // host.
  if (!banner_ || banner_->hostId() != entry_.project.hostId) {
    // The view owns the banner through banner_, so it is taken out of the slot before the
    // assignment destroys it.
    if (banner_) bannerSlot_.remove(*banner_);
    banner_ = std::make_unique<TmuxMissingBanner>(context_, entry_.project.hostId);
    bannerSlot_.pack_start(*banner_, Gtk::PACK_SHRINK);
    banner_->show();
    bannerSlot_.show();
  }
  if (content_ != nullptr) {
    // The content is a managed widget held by this box, so removing it destroys it. For an
    // AgentList that ends its timers and subscriptions before the next list is built.
    remove(*content_);
    content_ = nullptr;
  }
  // These point into the content just removed and must not survive it; the branches below set only
  // those that apply.
  list_ = nullptr;
  agentList_ = nullptr;
  tmuxList_ = nullptr;
  const auto& project = entry_.project;
  // Tested before the path, so this id gets the tmux list even when a path is set.
  if (project.id == "unsorted") {
    auto* tmux = Gtk::make_managed<TmuxSessionList>(context_, entry_);
    list_ = &tmux->grid().list();
    tmuxList_ = tmux;
    content_ = tmux;
  } else if (!project.path.empty()) {
    agentList_ = Gtk::make_managed<AgentList>(context_, entry_, openedForwarder());
    list_ = &agentList_->grid().list();
    content_ = agentList_;
  } else {
    // No list exists in this branch, so list(), pinnedChip() and refreshToast() return null until
    // a later rebuild.
    auto* hint = Gtk::make_managed<Gtk::Label>();
    hint->set_text(std::string(context_.l10n.l10n()->sessionConnectHostUnlockDetails()));
    hint->set_line_wrap(true);
    hint->set_justify(Gtk::JUSTIFY_CENTER);
    hint->set_valign(Gtk::ALIGN_CENTER);
    content_ = hint;
  }
  pack_start(*content_, Gtk::PACK_EXPAND_WIDGET);
  content_->show_all();
}

// Callers must fetch this again after setEntry, since a rebuild destroys the list behind the old
// pointer.
VirtualList* SessionListView::list() { return list_; }

PinnedNewSessionChip* SessionListView::pinnedChip() {
  if (agentList_ != nullptr) return &agentList_->pinnedChip();
  if (tmuxList_ != nullptr) return &tmuxList_->pinnedChip();
  return nullptr;
}

// Only the agent list has a toast, so this is null for the tmux list too, where pinnedChip() still
// returns a chip.
SessionRefreshToast* SessionListView::refreshToast() { return agentList_ != nullptr ? &agentList_->toast() : nullptr; }

}  // namespace vessa::ui
