/*
 * Turns the states of a TimelineModel into widgets. The model calls the `changed` hook, draw()
 * picks a view by the state's kind, and show() makes it the single child of the timeline. The list
 * and its layers are built once in ensureList() and kept while loading, error or hint views take
 * their place; drawList() then touches just the rows that differ from the last state drawn. The
 * prepareList hook has to run before the first list state, because drawList() uses the list,
 * banner and scope pointers untested.
 */
#include "ui/timeline/timeline.h"

#include <glibmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_presence/live_agent_items.h"
#include "state/markdown/search_highlight.h"
#include "state/timeline_model/timeline_following.h"
#include "state/timeline_model/timeline_model.h"
#include "state/work_runs/work_summary_texts.h"
#include "ui/composer/composer_edge_blur.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/virtual_list.h"
#include "ui/markdown/search_highlight_scope_box.h"
#include "ui/chat_links/file_path_link_scope.h"
#include "ui/timeline/timeline_banners.h"
#include "ui/timeline/timeline_floating_controls.h"
#include "ui/timeline/timeline_rows.h"
#include "ui/timeline/timeline_width_scope.h"
#include "ui/timeline/turn_item.h"
#include "ui/timeline/virtual_list_scroller.h"

namespace vessa::ui {
namespace {

constexpr double kItemPadding = 4;

// A stand-in view held at the bottom, where the timeline's newest item
// would be; `content` is managed.
Gtk::Widget* bottomAnchored(Gtk::Widget& content) {
  // Not managed, unlike its content: show() puts the returned widget into a unique_ptr, which
  // deletes it.
  auto* scroller = new Gtk::ScrolledWindow();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_valign(Gtk::ALIGN_END);
  column->pack_end(content, Gtk::PACK_SHRINK);
  scroller->add(*column);
  return scroller;
}

// Builds before the next layout, as GTK's own resize does; the rest after
// the frame is drawn.
void postStep(TimelineStepTime when, std::function<void()> step) {
  // Lower numbers run first. PRIORITY_HIGH_IDLE is 100, so these are 110, the priority of GTK's
  // resize, 120, that of GDK's redraw, and 200 for a plain idle.
  switch (when) {
    case TimelineStepTime::beforeLayout:
      Glib::signal_idle().connect_once(std::move(step), Glib::PRIORITY_HIGH_IDLE + 10);
      return;
    case TimelineStepTime::afterFrame:
      Glib::signal_idle().connect_once(std::move(step), Glib::PRIORITY_HIGH_IDLE + 20);
      return;
    case TimelineStepTime::idle:
      Glib::signal_idle().connect_once(std::move(step));
      return;
  }
}

}  // namespace

struct Timeline::Impl {
  Impl(Timeline& self, ProviderContainer& container, TimelineCallbacks callbacks, std::function<AppTheme()> theme,
       L10nContext l10n);

  Timeline& self;
  ProviderContainer& container;
  std::function<AppTheme()> theme;
  L10nContext l10n;
  // Made after the members its hooks reach; it outlives the views that
  // follow its state.
  std::unique_ptr<TimelineModel> model;
  std::unique_ptr<TimelineRows> rows;
  // The last list state drawn, whose rows the list keeps.
  std::shared_ptr<const TimelineViewState> listed;
  std::uint64_t shownEpoch = 0;
  SearchHighlightScope highlight;

  // The list and the layers over it, made once and kept across builds so
  // the reader's place survives.
  std::unique_ptr<Gtk::Overlay> stack;
  // These four are owned by the widget tree under `stack` and stay null until ensureList() has
  // run.
  VirtualList* list = nullptr;
  FilePathLinkScope* links = nullptr;
  CacheStatusBanner* cacheBanner = nullptr;
  TimelineFloatingControls* controls = nullptr;
  std::unique_ptr<VirtualListScroller> scroller;
  // The loading, error or before-transcript view in place of the stack.
  std::unique_ptr<Gtk::Widget> standIn;
  Gtk::Widget* shown = nullptr;
  ListenerRegistration followingChanged;
  // Declared last so that it is destroyed first, before the views and the model.
  WeakRefFactory<Impl> weakRefs{this};

  void draw();
  void drawList(const TimelineViewState& state);
  void show(Gtk::Widget* view);
  Gtk::Widget* preTranscriptView(const TimelinePreTranscript& view);
  Gtk::Widget* centeredHint(KitIcon icon, const std::string& text, std::optional<std::function<void()>> retry);
  Gtk::Widget* spinner();
  void ensureList();
  void showReply(const PromptSegment& segment, bool isLast);
  void showToolVisibility(const std::vector<WorkSummaryCategory>& categories);
};

Timeline::Impl::Impl(Timeline& self, ProviderContainer& container, TimelineCallbacks callbacks,
                     std::function<AppTheme()> theme, L10nContext l10n)
    : self(self), container(container), theme(std::move(theme)), l10n(std::move(l10n)) {
  TimelineModelHooks hooks;
  hooks.post = postStep;
  // The hooks with a weak reference answer false or do nothing once the timeline has let go of it;
  // the others use `this`, which owns the model that holds them.
  hooks.shown = [view = weakRefs.weakRef()] { return view && view->self.get_mapped(); };
  hooks.prepareList = [this] { ensureList(); };
  hooks.listHeight = [this] { return list ? static_cast<double>(list->get_allocated_height()) : 0.0; };
  hooks.changed = [this] { draw(); };
  hooks.showToolVisibility = [view = weakRefs.weakRef()](const std::vector<WorkSummaryCategory>& categories) {
    if (view) view->showToolVisibility(categories);
  };
  // `this->` is needed: the plain names l10n and theme mean the constructor's parameters, which
  // were moved from above. The rows take a reference to the model, so the model comes first.
  model = std::make_unique<TimelineModel>(container, std::move(callbacks), std::move(hooks), this->l10n);
  rows = std::make_unique<TimelineRows>(container, *model, this->theme, this->l10n,
                                        [view = weakRefs.weakRef()](const PromptSegment& segment, bool isLast) {
                                          if (view) view->showReply(segment, isLast);
                                        });
}

Timeline::Timeline(ProviderContainer& container, std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
                   std::map<std::string, WorkViewMode> overrides, TimelineCallbacks callbacks,
                   std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      impl_(std::make_unique<Impl>(*this, container, std::move(callbacks), std::move(theme), std::move(l10n))) {
  set_hexpand(true);
  set_vexpand(true);
  setInputs(std::move(tab), std::move(session), std::move(overrides));
}

Timeline::~Timeline() {
  // Callbacks that arrive from now on find an expired reference. The scroller is detached while it
  // still exists: it is declared after the model and so is destroyed before it, and the following
  // state would be left with a dead pointer.
  impl_->weakRefs.invalidate();
  impl_->model->following().attachScroller(nullptr);
}

void Timeline::setInputs(std::shared_ptr<const OpenTab> tab, AgentSessionRef session,
                         std::map<std::string, WorkViewMode> overrides) {
  impl_->model->setInputs(std::move(tab), std::move(session), std::move(overrides));
}

const AgentSessionRef& Timeline::session() const { return impl_->model->session(); }

VirtualList* Timeline::list() const { return impl_->shown && impl_->shown == impl_->stack.get() ? impl_->list : nullptr; }

void Timeline::Impl::draw() {
  const auto state = model->state();
  if (state->sessionEpoch != shownEpoch) {
    // Another session: the rows built for the last one go.
    shownEpoch = state->sessionEpoch;
    // With no state listed, drawList() doesn't compare rows across sessions. The count goes to
    // zero so that a key found in both sessions can't keep an old row, and the list then takes up
    // following as the model has it.
    listed.reset();
    if (list) {
      list->setItemCount(0);
      list->setFollowing(model->following().following()->value());
    }
  }
  const auto catalogue = l10n.l10n();
  switch (state->kind) {
    case TimelineViewKind::list:
      drawList(*state);
      return;
    case TimelineViewKind::spinner:
      show(spinner());
      return;
    case TimelineViewKind::preTranscript:
      show(preTranscriptView(state->preTranscript));
      return;
    case TimelineViewKind::noMessages:
      show(centeredHint(KitIcon::info, std::string(catalogue->chatNoMessagesYetType()), std::nullopt));
      return;
    case TimelineViewKind::couldNotLoad:
      show(centeredHint(KitIcon::error, std::string(catalogue->chatCouldNotLoadSession()),
                        [this] { model->reloadChat(); }));
      return;
    case TimelineViewKind::postgresUnavailable:
      show(centeredHint(KitIcon::error, state->errorText, [this] { model->reloadHostedChat(); }));
      return;
  }
}

void Timeline::Impl::drawList(const TimelineViewState& state) {
  // Rows whose key stays are kept by the list; those whose content changed
  // are built again.
  const auto changed = listed ? changedTimelineRows(*listed, state) : std::vector<int>();
  // The changed rows were worked out against the previous state, so it can be replaced only now.
  // On the first draw, or after a session change, there is nothing to compare and setItemCount()
  // alone brings the rows in.
  listed = model->state();
  const auto& items = *state.items;
  list->setItemCount(static_cast<int>(items.items.size()));
  // A whole turn or prompt segment takes its new content in place: its
  // views of blocks that stay keep what the reader opened in them.
  for (int index : changed) {
    // For example, with rows 2 and 5 changed, if update() takes the content of 2 but refuses 5,
    // only 5 is reported to the list.
    if (!rows->update(list->builtRow(index), index)) list->rowChanged(index);
  }
  rows->updatePresenceRow(*list);
  cacheBanner->setStatus(items.cacheStatus);
  cacheBanner->set_visible(items.cacheStatus != ChatCacheStatus::verified);
  // Without openers in the state the scope keeps the ones it has.
  if (state.linkOpeners) links->setCallbacks(*state.linkOpeners);
  show(stack.get());
  if (!cacheBanner->get_visible()) cacheBanner->hide();
  highlight.setQuery(state.highlightQuery);
}

void Timeline::Impl::show(Gtk::Widget* view) {
  if (view == shown) return;
  // The old view leaves the box before standIn deletes it. Neither it nor the stack is managed, so
  // removing alone destroys nothing.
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

Gtk::Widget* Timeline::Impl::preTranscriptView(const TimelinePreTranscript& view) {
  // This kind must come with `reaching`, which is read untested here; for the kinds below it is
  // optional and adds a bubble on top.
  if (view.kind == PreTranscriptView::reachingPlaceholder) return bottomAnchored(*rows->reachingBubble(*view.reaching));
  if (view.kind == PreTranscriptView::none) return nullptr;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  if (view.reaching) column->pack_start(*rows->reachingBubble(*view.reaching), Gtk::PACK_SHRINK);
  if (view.kind == PreTranscriptView::liveQuestions) {
    for (const auto& question : view.questions) {
      auto* card = rows->liveTurnView(liveReplyTurn(question));
      setAccessibleId(*card, liveQuestionItemKey(question->id));
      column->pack_start(*card, Gtk::PACK_SHRINK);
    }
    return bottomAnchored(*column);
  }
  auto* card = Gtk::make_managed<TranscriptDiagnosticCard>(
      *view.diagnostic, [this] { model->reloadChat(); }, [this] { model->showTerminal(); }, l10n, theme);
  column->pack_start(*card, Gtk::PACK_SHRINK);
  return bottomAnchored(*column);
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
  // The spinner gets the whole area of the box, which is what lets its alignment centre it.
  box->pack_start(*pulse, Gtk::PACK_EXPAND_WIDGET);
  return box;
}

void Timeline::Impl::ensureList() {
  if (list) return;
  auto& following = model->following();
  VirtualList::Rows built;
  // These look at the model's state when called, not at the one present now, so the kept list
  // works for later states.
  built.build = [this](int index) { return rows->build(index); };
  built.keyForIndex = [this](int index) -> std::optional<std::string> {
    // Tested before the cast, which would turn -1 into a huge index.
    if (index < 0) return std::nullopt;
    return model->state()->items->keyAt(static_cast<std::size_t>(index));
  };
  built.indexForKey = [this](const std::string& key) -> std::optional<int> {
    if (auto found = model->state()->items->anchorIndexOf(key)) return static_cast<int>(*found);
    return std::nullopt;
  };
  VirtualList::Options options;
  options.reversed = true;
  options.center = false;
  options.padding = kItemPadding;
  options.estimatedExtent = 120;
  list = Gtk::make_managed<VirtualList>(std::move(built), options);
  list->setFollowing(true);
  scroller = std::make_unique<VirtualListScroller>(*list, following);
  following.attachScroller(scroller.get());
  followingChanged =
      following.following()->addListener([this] { list->setFollowing(model->following().following()->value()); });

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
  // show() calls show_all() on the stack; without this the band would appear before the metrics
  // call for it.
  edge->set_no_show_all(true);
  stack->add_overlay(*edge);
  stack->set_overlay_pass_through(*edge, true);
  // With extents 0 to 0 everything fits and the band is hidden; with 0 to 300 there is something
  // to scroll and it shows.
  list->signalMetricsChanged().connect(
      [edge](const ScrollMetrics& metrics) { edge->set_visible(metrics.maxExtent > metrics.minExtent); });
  cacheBanner = Gtk::make_managed<CacheStatusBanner>(l10n, theme);
  cacheBanner->set_valign(Gtk::ALIGN_END);
  cacheBanner->set_margin_bottom(0);
  stack->add_overlay(*cacheBanner);
  stack->set_overlay_pass_through(*cacheBanner, true);
  FloatingControlsSources sources{following.following(), following.hasUnseen(), following.unseenEpoch(),
                                  following.userScrollEpoch()};
  controls = Gtk::make_managed<TimelineFloatingControls>(
      std::move(sources), [this] { model->following().resumeFollowing(); }, theme);
  controls->set_valign(Gtk::ALIGN_END);
  controls->set_halign(Gtk::ALIGN_FILL);
  stack->add_overlay(*controls);
  // Pointer input can pass through this layer to the list. Layers added later lie on top, so the
  // controls are above the banner and the band.
  stack->set_overlay_pass_through(*controls, true);
}

void Timeline::Impl::showReply(const PromptSegment& segment, bool isLast) {
  auto* overlay = overlayAbove(self);
  if (!overlay) return;
  // The segment must have at least one turn. The first one supplies the facts for the whole reply,
  // so its own turn and snapshot are cleared.
  TurnItemFacts shared = model->turnFacts(segment.turns.front(), false);
  shared.turn = nullptr;
  // The overlay keeps its own choices and its own reading snapshot.
  shared.readingSnapshot = nullptr;
  auto context = model->itemContext();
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
  // `ui::` picks the free function; the member of the same name would hide it.
  spawn(ui::showToolVisibility(*overlay, container, categories, theme, l10n), "show the tool visibility");
}

}  // namespace vessa::ui
