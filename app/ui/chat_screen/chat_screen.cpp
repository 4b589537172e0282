#include "ui/chat_screen/chat_screen.h"

#include "core/memory/weak_ref.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "state/agent_control/agent_tui.h"
#include "state/chat_screen/chat_runtime_status.h"
#include "state/chat_screen/chat_screen_layout.h"
#include "state/chat_screen/chat_screen_state.h"
#include "state/chat_screen/chat_switches.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/virtual_display/host_screen_access_tokens.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/session_search/chat_search_maps.h"
#include "state/terminal/open_tabs.h"
#include "state/timeline/subagent_drilldown.h"
#include "state/terminal/terminal_session_controller.h"
#include <glibmm/main.h>

#include "ui/chat_screen/chat_screen_bars.h"
#include "ui/composer/attachments/composer_image_preview_host.h"
#include "ui/composer/chat_composer.h"
#include "ui/composer/composer_content_region.h"
#include "ui/composer/pinned_paths_row.h"
#include "ui/composer/quote_scope.h"
#include "ui/chat_screen/usage_footer.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/model_switch/model_switch_sheets.h"
#include "ui/running_tasks/running_tasks_sheet.h"
#include "ui/virtual_display/screen_access_sheet.h"
#include "ui/timeline/timeline.h"
#include "ui/timeline/timeline_banners.h"

namespace vessa::ui {

// Three kinds of ownership meet here. `unique_ptr` views are replaced while the screen lives and
// must be taken out of `area` or `bar` before they are reset. Managed containers belong to their
// parent widget. The raw footer pointers merely observe, so they have to be nulled before the view
// around them goes.
struct ChatScreen::Impl {
  Impl(ChatScreen& self, ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
       UnifiedOverlay* overlay)
      : self(self), container(container), theme(std::move(theme)), l10n(std::move(l10n)), overlay(overlay) {}

  ChatScreen& self;
  ProviderContainer& container;
  std::function<AppTheme()> theme;
  L10nContext l10n;
  UnifiedOverlay* overlay;
  std::shared_ptr<const OpenTab> tab;
  ChatScreenState state;
  // The outcome of the last `showSession()`. The placing methods read it instead of resolving the
  // session again, so it is assigned before any of them runs.
  ChatScreenSession shown;

  Gtk::Box area{Gtk::ORIENTATION_VERTICAL};
  // Where quotes from the timelines go: the shown session of this tab.
  QuoteScope* quotes = nullptr;
  // The composer's large image preview lies over the timelines.
  ComposerImagePreviewHost* previewHost = nullptr;
  // Composer, search bar and back bar come with their own views.
  Gtk::Box bar{Gtk::ORIENTATION_VERTICAL};
  // Shares `area` with the timelines but never stands beside them: `showStandIn()` drops both when
  // it places a view.
  std::unique_ptr<Gtk::Widget> standIn;
  std::unique_ptr<Timeline> main;
  std::unique_ptr<Timeline> drilled;
  // What the last `updateBar()` chose; `placeComposer()` and `placeAltBar()` both act on it.
  ChatScreenBar barFace;
  std::unique_ptr<ChatComposer> composer;
  // The search bar or the back button, while one of them takes the bar.
  std::unique_ptr<Gtk::Widget> altBar;
  // In the composer's context row, which owns it.
  UsageFooter* footer = nullptr;
  // The drilled-in sub-agent's, inside the back button; no actions.
  UsageFooter* subFooter = nullptr;
  std::optional<FrameContext> frame;
  // Declared before `switches`, which is built with a reference to it: members are destroyed in
  // reverse order, so the switches go first.
  std::unique_ptr<UnifiedOverlayContext> dialogs;
  std::unique_ptr<ChatSwitches> switches;
  // The key `runtimeSub` listens for. It lets `runtimeStatus()` be called on each footer update
  // without subscribing anew.
  std::optional<ChatRuntimeKey> runtimeKey;
  ProviderSubscription drillSub, projectSub, jumpSub, navSub, runtimeSub;
  ListenerRegistration attachSub;
  // Handed to callbacks that can outlive the screen, such as idle steps and coroutines; they find
  // null once it is invalidated.
  WeakRefFactory<Impl> weakRefs{this};

  void follow(std::shared_ptr<const OpenTab> next);
  void showSession();
  void showStandIn(Gtk::Widget* view);
  void placeTimelines();
  void updateBar();
  void placeComposer();
  void placeAltBar(const std::optional<SessionSearchJump>& jump, const std::optional<ChatSearchNav>& nav);
  void setAltBar(Gtk::Widget* view);
  ChatComposerInputs composerInputs();
  AgentRuntimeStatus runtimeStatus(const AgentSessionRef& session);
  void bridged();
  std::vector<SubagentDrill> drills() const;
  ProjectSessionsSeen projectSessions();
  TimelineCallbacks mainCallbacks();
  TimelineCallbacks drilledCallbacks(const std::string& transcriptPath);
  void openSubagent(const AgentSessionRef& base, const ToolCallBlock& call);
  void openSpawnedTask(const ToolCallBlock& call, const AgentSessionRef& session);
  void setTurnView(const std::string& key, const WorkViewMode& mode);
  // The screen's facts changed: the footer shows them.
  void rebuild();
  UsageFooterInputs footerInputs();
  UsageFooterInputs subFooterInputs();
  std::optional<ChatSwitchTarget> switchTarget();
  void openModelSwitch();
  void openPermissionSwitch();
  void showRunningTasks();
  void showScreenAccess();
  FrameContext* frameContext();
};

// Nests the content from the inside out: `area`, dismiss area, preview host, content region, quote
// scope, with the bar below them all. `follow()` comes after this, since it fills `quotes`, `area`
// and `bar` at once.
ChatScreen::ChatScreen(ProviderContainer& container, std::shared_ptr<const OpenTab> tab,
                       std::function<AppTheme()> theme, L10nContext l10n, UnifiedOverlay* overlay)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      impl_(std::make_unique<Impl>(*this, container, std::move(theme), std::move(l10n), overlay)) {
  set_hexpand(true);
  set_vexpand(true);
  impl_->state.drilldownNotifier = container.read(subagentDrilldownProvider.notifier());
  // Narrow screens get a little more room at the sides.
  impl_->area.set_margin_start(8);
  impl_->area.set_margin_end(8);
  // The timelines are the composer's content area: the file dock stacks
  // its files there, and a tap on them takes the focus from the field.
  auto* dismiss = Gtk::make_managed<ComposerDismissArea>(impl_->area);
  impl_->previewHost = Gtk::make_managed<ComposerImagePreviewHost>(container, impl_->l10n.l10n(), impl_->theme,
                                                                   std::string(), *dismiss);
  auto* region = Gtk::make_managed<ComposerContentRegion>(container, *impl_->previewHost);
  impl_->quotes = Gtk::make_managed<QuoteScope>(*region, container, impl_->theme, impl_->l10n);
  pack_start(*impl_->quotes, Gtk::PACK_EXPAND_WIDGET);
  pack_start(impl_->bar, Gtk::PACK_SHRINK);
  impl_->follow(std::move(tab));
  show_all();
}

// Weak references are cut first, so that work still queued finds no screen. The footer lives
// inside the composer, so its pointer is nulled before the composer is deleted; composer and
// alternate bar go while `bar`, their container, still exists.
ChatScreen::~ChatScreen() {
  impl_->weakRefs.invalidate();
  impl_->footer = nullptr;
  impl_->composer.reset();
  impl_->altBar.reset();
  // Drilling never outlives the screen.
  if (impl_->tab && impl_->state.drilldownNotifier) impl_->state.drilldownNotifier->clear(impl_->tab->id);
}

void ChatScreen::setTab(std::shared_ptr<const OpenTab> tab) { impl_->follow(std::move(tab)); }

Timeline* ChatScreen::mainTimeline() const { return impl_->main.get(); }

Timeline* ChatScreen::drilledTimeline() const { return impl_->drilled.get(); }

const ChatScreenBar& ChatScreen::bar() const { return impl_->barFace; }

ChatComposer* ChatScreen::composer() const { return impl_->composer.get(); }

Gtk::Widget* ChatScreen::alternateBar() const { return impl_->altBar.get(); }

const ChatScreenState& ChatScreen::state() const { return impl_->state; }

// Runs for the first tab and for each later one, and may be given the same tab with new facts.
// Drills are cleared when the id changes, so an update of the same tab leaves the user at the
// level they had opened.
void ChatScreen::Impl::follow(std::shared_ptr<const OpenTab> next) {
  if (tab && next && tab->id != next->id && state.drilldownNotifier) state.drilldownNotifier->clear(tab->id);
  tab = std::move(next);
  // The old tab's listeners are dropped before the null check below, so a screen without a tab
  // does not react to the previous tab's drills, sessions or attach command.
  drillSub = {};
  projectSub = {};
  attachSub = {};
  if (tab && tab->controller) {
    // The composer tells a delivery whether the session runs in tmux.
    attachSub = tab->controller->attachCommand().addListener([this] { placeComposer(); });
  }
  if (!tab) {
    quotes->setValues({});
    showStandIn(nullptr);
    return;
  }
  drillSub = container.listen(subagentDrilldownProvider, [this](const auto&, const auto&) { placeTimelines(); });
  // A tab that names its session does not depend on the project's list. Without one, each change
  // of the list can change which session is shown, so everything is decided again.
  if (!tab->agentSession && tab->path) {
    projectSub = container.listen(agentSessionsProvider(ProjectKey{tab->hostId, *tab->path}),
                                  [this](const auto&, const auto&) { showSession(); });
  }
  auto rebar = [this](const auto&, const auto&) { updateBar(); };
  // Both providers hold entries for many sessions; `updateBar()` picks out those of the shown one,
  // so it can run for a change that does not concern it.
  jumpSub = container.listen(sessionSearchJumpProvider, rebar);
  navSub = container.listen(chatSearchNavProvider, rebar);
  showSession();
}

// Needs a tab. It stays empty when the tab names its own session or has no path, the same
// condition under which `follow()` does not listen. A list is passed on whenever there is one,
// whatever the loading and error flags say.
ProjectSessionsSeen ChatScreen::Impl::projectSessions() {
  ProjectSessionsSeen seen;
  if (tab->agentSession || !tab->path) return seen;
  const auto value = container.read(agentSessionsProvider(ProjectKey{tab->hostId, *tab->path}));
  seen.loading = value.isLoading();
  seen.failed = value.hasError();
  if (const auto* result = value.valueOrNull()) seen.sessions = *result->sessions;
  return seen;
}

void ChatScreen::Impl::showSession() {
  const auto catalogue = l10n.l10n();
  shown = chatScreenSession(*tab, projectSessions());
  // Built from nothing each time: without a session the target stays unset, and quotes no longer
  // go to the session shown before.
  QuoteScopeValues quoting;
  if (shown.session) quoting.target = agentSessionKeyOf(tab->hostId, *shown.session);
  quoting.projectId = tab->projectId;
  quotes->setValues(std::move(quoting));
  switch (shown.kind) {
    case ChatScreenSessionKind::session:
      // Removes a spinner or hint first, so that the timelines have `area` to themselves.
      showStandIn(nullptr);
      placeTimelines();
      break;
    case ChatScreenSessionKind::spinner: {
      // Made with plain `new` because `showStandIn()` takes ownership of it; the hint below is
      // handed over the same way.
      auto* pulse = new PulseSpinner(nullptr, theme, 36, std::nullopt, 1200);
      pulse->set_valign(Gtk::ALIGN_CENTER);
      pulse->set_halign(Gtk::ALIGN_CENTER);
      showStandIn(pulse);
      break;
    }
    case ChatScreenSessionKind::couldNotFind:
    case ChatScreenSessionKind::noSessions: {
      const auto text = shown.kind == ChatScreenSessionKind::couldNotFind ? catalogue->chatCouldNotFindSessions()
                                                                           : catalogue->chatNoAgentSessionsProject();
      const ProjectKey key{tab->hostId, tab->path.value_or("")};
      // The action invalidates the project's session list; `projectSub` hears of the change and
      // leads back to `showSession()`, which decides anew between timeline, spinner and hint. The
      // key is copied, so the action keeps to the project it was made for.
      auto* hint = new CenteredHint(
          KitIcon::info, std::string(text), [this, key] { container.invalidate(agentSessionsProvider(key)); }, l10n,
          theme);
      hint->set_valign(Gtk::ALIGN_CENTER);
      hint->set_halign(Gtk::ALIGN_CENTER);
      showStandIn(hint);
      break;
    }
  }
  updateBar();
}

void ChatScreen::Impl::showStandIn(Gtk::Widget* view) {
  if (standIn) area.remove(*standIn);
  standIn.reset(view);
  if (!view) return;
  for (auto* timeline : {&drilled, &main}) {
    if (*timeline) area.remove(**timeline);
    timeline->reset();
  }
  area.pack_start(*view, Gtk::PACK_EXPAND_WIDGET);
  view->show_all();
}

// The last entry is the level on screen, and the size is the depth the bar is chosen by. An empty
// list means the main timeline shows.
std::vector<SubagentDrill> ChatScreen::Impl::drills() const {
  if (!tab || !state.drilldownNotifier) return {};
  return state.drilldownNotifier->stackFor(tab->id);
}

// Brings the timelines in line with `shown` and the drill stack; it can be repeated at will, since
// matching views merely get new inputs. The drill listener calls it at any time, so it first makes
// sure that a session is shown at all.
void ChatScreen::Impl::placeTimelines() {
  if (shown.kind != ChatScreenSessionKind::session || !shown.session) return;
  const auto& session = *shown.session;
  // Keyed by transcript path: another path is another timeline.
  if (main && main->session().filePath != session.filePath) {
    area.remove(*main);
    main.reset();
  }
  if (!main) {
    main = std::make_unique<Timeline>(container, tab, session, state.viewOverrides, mainCallbacks(), theme, l10n);
    area.pack_start(*main, Gtk::PACK_EXPAND_WIDGET);
  } else {
    main->setInputs(tab, session, state.viewOverrides);
  }

  const auto stack = drills();
  // One sub-agent view exists at a time, for the top of the stack. With A and then B opened, B is
  // shown; popping B deletes its timeline and builds A's again, and popping A brings back the main
  // one.
  const std::optional<AgentSessionRef> top = stack.empty() ? std::nullopt : std::optional(stack.back().session);
  if (drilled && (!top || drilled->session().filePath != top->filePath)) {
    area.remove(*drilled);
    drilled.reset();
  }
  if (top && !drilled) {
    // The callbacks are bound to this transcript's path, which is why a level with another path
    // gets a new timeline instead of new inputs.
    drilled = std::make_unique<Timeline>(container, tab, *top, state.viewOverrides, drilledCallbacks(top->filePath), theme, l10n);
    area.pack_start(*drilled, Gtk::PACK_EXPAND_WIDGET);
  } else if (top) {
    drilled->setInputs(tab, *top, state.viewOverrides);
  }
  // The main timeline stays, hidden, so its place and state survive.
  if (drilled) {
    main->hide();
    drilled->show_all();
  } else {
    main->show_all();
  }
  updateBar();
}

// `barFace` has to be set before the two calls that follow, as both decide by it. The composer
// comes first: it leaves the bar before a search bar or back button is packed.
void ChatScreen::Impl::updateBar() {
  if (!tab) return;
  std::optional<SessionSearchJump> jump;
  std::optional<ChatSearchNav> nav;
  // Searches are stored by session key. Without a shown session there is nothing to look up, and
  // both stay empty.
  if (shown.session) {
    const auto key = agentSessionKeyOf(tab->hostId, *shown.session);
    const auto jumps = container.read(sessionSearchJumpProvider);
    if (auto found = jumps->find(key); found != jumps->end()) jump = found->second;
    const auto navs = container.read(chatSearchNavProvider);
    if (auto found = navs->find(key); found != navs->end()) nav = found->second;
  }
  barFace = chatScreenBar(drills().size(), jump, nav, shown.fromProject);
  placeComposer();
  placeAltBar(jump, nav);
}

// Takes ownership of `view`; null leaves the place empty. `subFooter` sits inside the old back
// button, so it is forgotten before that button is deleted, and a caller placing a new one must
// set it afterwards.
void ChatScreen::Impl::setAltBar(Gtk::Widget* view) {
  subFooter = nullptr;
  if (altBar) bar.remove(*altBar);
  altBar.reset(view);
  if (!view) return;
  bar.pack_start(*view, Gtk::PACK_SHRINK);
  view->show_all();
}

// Keeps the present widget when it is already of the wanted kind and gives it new values;
// otherwise `setAltBar()` replaces it. With no bar in place the casts below yield null and a new
// one is built.
void ChatScreen::Impl::placeAltBar(const std::optional<SessionSearchJump>& jump,
                                   const std::optional<ChatSearchNav>& nav) {
  if (barFace.kind == ChatScreenBarKind::backBar) {
    if (auto* back = dynamic_cast<BackToMainTaskButton*>(altBar.get())) {
      // Going from the first to the second level changes just this flag; the footer inside follows
      // through `rebuild()`.
      back->setAtFirstLevel(barFace.firstLevel);
      return;
    }
    // The pop rebuilds this bar: not inside the button's own click.
    auto onTap = [weak = weakRefs.weakRef()] {
      Glib::signal_idle().connect_once([weak] {
        auto* impl = weak.get();
        if (impl != nullptr && impl->tab && impl->state.drilldownNotifier) {
          impl->state.drilldownNotifier->pop(impl->tab->id);
        }
      });
    };
    auto* slot = Gtk::make_managed<UsageFooter>(container, theme, l10n, nullptr);
    setAltBar(new BackToMainTaskButton(std::move(onTap), barFace.firstLevel, slot, theme, l10n));
    // Set after `setAltBar()`, which clears the pointer; assigned earlier it would be lost and the
    // footer would get no further updates.
    subFooter = slot;
    subFooter->setInputs(subFooterInputs());
    return;
  }
  // The tests for jump, nav and session guard the dereferences below, whatever kind was chosen.
  if (barFace.kind != ChatScreenBarKind::searchBar || !jump || !nav || !shown.session) {
    setAltBar(nullptr);
    return;
  }
  const auto key = agentSessionKeyOf(tab->hostId, *shown.session);
  auto navs = container.read(chatSearchNavProvider.notifier());
  auto jumps = container.read(sessionSearchJumpProvider.notifier());
  // Each action changes the providers this bar listens to: after the click.
  auto later = [weak = weakRefs.weakRef()](std::function<void()> step) {
    return [weak, step = std::move(step)] {
      Glib::signal_idle().connect_once([weak, step] {
        if (weak) step();
      });
    };
  };
  ChatSearchControlBar::Actions actions;
  // The target cursor is fixed when the action is made. Moving it changes the nav provider, which
  // brings `updateBar()` back here to make actions for the new position. With no cursor in a
  // direction, that action stays empty.
  if (auto cursor = previousSearchCursor(*nav)) actions.onPrevious = later([navs, key, c = *cursor] { navs->setCursor(key, c); });
  if (auto cursor = nextSearchCursor(*nav)) actions.onNext = later([navs, key, c = *cursor] { navs->setCursor(key, c); });
  actions.onClose = later([navs, jumps, key] {
    jumps->clear(key);
    navs->clear(key);
  });
  if (auto* search = dynamic_cast<ChatSearchControlBar*>(altBar.get())) {
    search->setInputs(jump->query, *nav, std::move(actions));
    return;
  }
  setAltBar(new ChatSearchControlBar(jump->query, *nav, std::move(actions), theme, l10n));
}

// Creates, updates or removes the composer to match the screen, and is called for every change
// that touches its inputs. It needs an overlay, so a screen made without one has no composer.
void ChatScreen::Impl::placeComposer() {
  const bool wanted = overlay && tab && shown.kind == ChatScreenSessionKind::session && shown.session &&
                      barFace.kind == ChatScreenBarKind::composer;
  if (!wanted) {
    if (composer) bar.remove(*composer);
    // The composer owns the footer, so the pointer goes first; a later `rebuild()` then skips it.
    footer = nullptr;
    composer.reset();
    previewHost->setOwnerKey(std::string());
    runtimeSub = {};
    // Has to be reset along with the subscription: a key left behind would still match in
    // `runtimeStatus()`, and the next composer would get no status updates.
    runtimeKey.reset();
    return;
  }
  auto inputs = composerInputs();
  // An existing composer stays and takes the new inputs, also for another session. The preview
  // owner is read after that, since it comes from the composer's controller.
  if (composer) {
    composer->setInputs(std::move(inputs));
    previewHost->setOwnerKey(composer->controller().keys().previewOwner);
    rebuild();
    return;
  }
  ChatComposerViewOptions options;
  // The footer is managed, so the row it is put in owns it. The builder keeps the pointer for
  // `rebuild()` and fills the footer at once, so it does not have to wait for the next change.
  options.contextBuilder = [this](Gtk::Widget* escButton) -> Gtk::Widget* {
    footer = Gtk::make_managed<UsageFooter>(container, theme, l10n, escButton);
    footer->setInputs(footerInputs());
    return footer;
  };
  // Decided once, when the composer is made. The builder itself runs later and by then can meet
  // another tab or no session, so it checks both again and reads the ids afresh.
  if (tab->projectId) {
    // Asked again for each session's fresh field.
    options.pinnedPathsRow = [this]() -> Gtk::Widget* {
      if (!tab || !tab->projectId || !shown.session) return nullptr;
      auto* row = Gtk::make_managed<PinnedPathsRow>(container, *tab->projectId, std::string("agent"),
                                                    shown.session->id, PinnedPathsRowActions{}, theme, l10n);
      row->followPins();
      return row;
    };
  }
  composer = std::make_unique<ChatComposer>(container, *overlay, theme, l10n, std::move(inputs), std::move(options));
  bar.pack_start(*composer, Gtk::PACK_SHRINK);
  composer->show_all();
  previewHost->setOwnerKey(composer->controller().keys().previewOwner);
  rebuild();
}

// Built at first use and then kept, so the reference given to the sheets stays the same. Null
// means there is no overlay; callers use that as their test for whether dialogs are possible.
FrameContext* ChatScreen::Impl::frameContext() {
  if (!overlay) return nullptr;
  if (!frame) frame.emplace(FrameContext{container, l10n, theme, *overlay, [] { return true; }});
  return &*frame;
}

void ChatScreen::Impl::rebuild() {
  if (footer) footer->setInputs(footerInputs());
  if (subFooter) subFooter->setInputs(subFooterInputs());
}

UsageFooterInputs ChatScreen::Impl::subFooterInputs() {
  UsageFooterInputs inputs;
  if (!tab) return inputs;
  // A sub-agent has no pane of its own: no live reads, no screen entry.
  // Another level's data waits until this level's arrives.
  const auto stack = drills();
  // After drilling from A into B, `subPath` names A until B's timeline reports; showing that data
  // would give A's usage under B.
  if (stack.empty() || state.subPath != stack.back().session.filePath) return inputs;
  inputs.data = state.subData;
  inputs.hostId = tab->hostId;
  inputs.projectPath = tab->path;
  inputs.showLiveTasks = false;
  return inputs;
}

UsageFooterInputs ChatScreen::Impl::footerInputs() {
  UsageFooterInputs inputs;
  if (!tab || !shown.session) return inputs;
  const auto& session = *shown.session;
  inputs.data = state.mainData;
  inputs.hostId = tab->hostId;
  // The runtime id comes first, with the session's own id as fallback. `bridged()` and
  // `showScreenAccess()` form the id the same way, so all three arrive at one tmux name; a change
  // here has to be made there too.
  inputs.terminalSessionId = session.runtimeId.value_or(session.id);
  inputs.projectPath = tab->path;
  inputs.liveTools = state.currentLiveTools();
  // Live tasks show while the agent runs, while its sub-agents write, or
  // while a live card is linked to work it started.
  inputs.showLiveTasks = runtimeStatus(session) == AgentRuntimeStatus::running || state.subagentsRecent ||
                         (inputs.liveTools && inputs.liveTools->linked);
  inputs.sessionName = agentSessionName(*inputs.terminalSessionId);
  // During a switch both entries lose their action, so a second one cannot be started from the
  // footer. `setOnSwitchingChanged` triggers the rebuild that takes them away and brings them
  // back.
  if (!state.switching) {
    inputs.onModel = [this] { openModelSwitch(); };
    inputs.onPermission = [this] { openPermissionSwitch(); };
  }
  inputs.onLiveTasks = [this] { showRunningTasks(); };
  inputs.onScreen = [this] { showScreenAccess(); };
  return inputs;
}

// Collects what a switch needs as a copy, so a coroutine keeps its target even if the tab changes
// while a sheet is open. Empty without a tab, session or overlay. The first call also creates
// `switches`, which then serves every later one.
std::optional<ChatSwitchTarget> ChatScreen::Impl::switchTarget() {
  if (!tab || !shown.session || !frameContext()) return std::nullopt;
  const auto& session = *shown.session;
  if (!switches) {
    dialogs = std::make_unique<UnifiedOverlayContext>(*overlay);
    switches = std::make_unique<ChatSwitches>(container, l10n.l10n(), *dialogs, overlay->slot());
    switches->setOnSwitchingChanged([this] {
      state.switching = switches->switching();
      rebuild();
    });
    // The footer shows the choice before the transcript confirms it.
    switches->setOnModelDelivered([this](const std::string& model, const std::string& effort) {
      // With no transcript data there is nothing to amend. The data is shared and const, so a
      // changed copy replaces it, and the signature is computed again to match. An empty string
      // means that value was not switched: model "x" with effort "" changes the model and keeps
      // the thinking level.
      if (!state.mainData) return;
      ChatSessionData::Changes changes;
      if (!model.empty()) changes.model = model;
      if (!effort.empty()) changes.thinkingLevel = effort;
      state.mainData = std::make_shared<const ChatSessionData>(state.mainData->copyWith(changes));
      state.mainSig = chatScreenMainSig(*state.mainData);
      rebuild();
    });
  }
  ChatSwitchTarget target;
  target.hostId = tab->hostId;
  target.projectPath = tab->path;
  target.session = session;
  target.terminalAttached =
      !shown.fromProject && tab->controller && tab->controller->attachCommand().value().has_value();
  // A pending override wins over the transcript, which can still name the old model. Right after a
  // switch the target thus carries the newly chosen one.
  target.model = container.read(pendingModelOverridesProvider.notifier())->modelFor(agentSessionKeyOf(tab->hostId, session));
  if (!target.model && state.mainData) target.model = state.mainData->model;
  target.onBridged = [weak = weakRefs.weakRef()] {
    if (auto* impl = weak.get()) impl->bridged();
  };
  return target;
}

void ChatScreen::Impl::openModelSwitch() {
  auto target = switchTarget();
  if (!target || state.switching) return;
  const auto brand = agentBrandOf(target->session.agent, target->model, target->session.piFlavor);
  const auto thinking = state.mainData ? state.mainData->thinkingLevel : std::nullopt;
  // The lambda captures nothing on purpose. A coroutine's captures live in the lambda object,
  // which is gone at the end of this statement, while parameters are copied into the coroutine's
  // own frame and last until it finishes.
  spawn([](Impl* self, WeakRef<Impl> weak, ChatSwitchTarget target, AgentBrand brand,
           std::optional<std::string> thinking) -> Task<void> {
    auto choice = co_await showModelSwitchOverlay(*self->frameContext(), brand, thinking, target.model, target.hostId);
    // The sheet can stay open for long: `weak` is tested before `self` is touched again, and
    // `switching` is checked a second time because another switch may have begun meanwhile. The
    // confirmation below waits as well, so the screen is tested once more after it.
    if (!choice || !weak || self->state.switching) co_return;
    if (!co_await self->switches->confirmIfWorking(target)) co_return;
    if (!weak) co_return;
    co_await self->switches->applyModel(std::move(target), std::move(*choice));
  }(this, weakRefs.weakRef(), std::move(*target), brand, thinking), "model switch");
}

void ChatScreen::Impl::openPermissionSwitch() {
  auto target = switchTarget();
  if (!target || state.switching) return;
  const auto brand = agentBrandOf(target->session.agent, target->model, target->session.piFlavor);
  // Stays at its defaults until the transcript has delivered data; the sheet opens all the same.
  PermissionSwitchSheetModel::Current current;
  if (state.mainData) {
    current = {state.mainData->permissionMode, state.mainData->sandboxPolicy, state.mainData->approvalPolicy,
               state.mainData->searchEnabled};
  }
  // Follows the same steps as the model switch, with parameters instead of captures and a check
  // after each wait.
  spawn([](Impl* self, WeakRef<Impl> weak, ChatSwitchTarget target, AgentBrand brand,
           PermissionSwitchSheetModel::Current current) -> Task<void> {
    auto choice = co_await showPermissionSwitchOverlay(*self->frameContext(), brand, current, target.hostId);
    if (!choice || !weak || self->state.switching) co_return;
    if (!co_await self->switches->confirmIfWorking(target)) co_return;
    if (!weak) co_return;
    co_await self->switches->applyPermissions(std::move(target), std::move(*choice));
  }(this, weakRefs.weakRef(), std::move(*target), brand, std::move(current)), "permission switch");
}

void ChatScreen::Impl::showRunningTasks() {
  if (!tab || !shown.session || !frameContext()) return;
  const auto base = *shown.session;
  // `base` is a copy, so a task tapped in the sheet is opened relative to the session the sheet
  // was made for, even if another is shown by then. If the screen is gone, the tap does nothing.
  auto open = [weak = weakRefs.weakRef(), base](const ToolCallBlock& call) {
    if (auto* impl = weak.get()) impl->openSubagent(base, call);
  };
  spawn(showRunningTasksSheet(*frameContext(), state.mainData ? state.mainData->blocks : ChatBlockList{}, tab->hostId,
                              state.currentLiveTools(), std::move(open)),
        "running tasks sheet");
}

void ChatScreen::Impl::showScreenAccess() {
  if (!tab || !shown.session || !frameContext()) return;
  const auto& session = *shown.session;
  const std::string terminalId = session.runtimeId.value_or(session.id);
  ScreenAccessSheetInputs inputs;
  inputs.hostId = tab->hostId;
  inputs.sessionId = session.id;
  const auto tokens = container.read(hostScreenAccessTokenRegistryProvider);
  // A token can be registered under the session's id or under its terminal's. The session's own is
  // asked for first; without a runtime id both names are equal and the second lookup finds nothing
  // new.
  inputs.sessionToken = tokens->tokenFor(tab->hostId, session.id);
  if (!inputs.sessionToken) inputs.sessionToken = tokens->tokenFor(tab->hostId, terminalId);
  inputs.sessionName = agentSessionName(terminalId);
  inputs.agentLabel = agentBrandLabel(session.agent, state.mainData ? state.mainData->model : std::nullopt,
                                      session.piFlavor, l10n.l10n().get());
  spawn(showScreenAccessSheet(*frameContext(), std::move(inputs)), "screen access sheet");
}

// Returns the status and, on the side, keeps a subscription for it. The listener runs
// `placeComposer()`, which comes back here through `composerInputs()`; the key is then unchanged,
// so the round ends without a new subscription.
AgentRuntimeStatus ChatScreen::Impl::runtimeStatus(const AgentSessionRef& session) {
  ChatRuntimeKey key{ProjectKey{tab->hostId, tab->path.value_or("")}, agentSessionKeyOf(tab->hostId, session),
                     session.runtimeId};
  // Host, path, session and runtime id all count. A session that gains a runtime id while shown
  // therefore moves the subscription to the new key.
  if (runtimeKey != key) {
    runtimeKey = key;
    runtimeSub = container.listen(chatRuntimeStatusProvider(key), [this](const auto&, const auto&) { placeComposer(); });
  }
  return *container.read(chatRuntimeStatusProvider(key));
}

// Needs a tab and a shown session, which `placeComposer()` checks before the call.
ChatComposerInputs ChatScreen::Impl::composerInputs() {
  const auto& session = *shown.session;
  ChatComposerInputs inputs;
  inputs.hostId = tab->hostId;
  inputs.projectId = tab->projectId;
  inputs.session = session;
  inputs.projectPath = tab->path;
  // A project's first session is not the tab's own terminal.
  inputs.sessionInTmux =
      !shown.fromProject && tab->controller && tab->controller->attachCommand().value().has_value();
  inputs.status = runtimeStatus(session);
  // `bridged()` rewrites the attach command of the tab's terminal. A session merely picked from
  // the project's list gets no callback here, so a delivery to it leaves that terminal alone.
  if (!shown.fromProject) {
    inputs.onBridged = [weak = weakRefs.weakRef()] {
      if (auto* impl = weak.get()) impl->bridged();
    };
  }
  return inputs;
}

// The agent now runs in a managed tmux session: a terminal showing the
// session re-attaches at once, one not yet shown when it is opened.
void ChatScreen::Impl::bridged() {
  if (!tab || !tab->controller || !shown.session) return;
  const auto& session = *shown.session;
  auto command = attachShellCommand(tab->path, agentSessionName(session.runtimeId.value_or(session.id)));
  // A command already present is cleared and then set with `true`; without one it is set once with
  // `false`. Each change also reaches `attachSub`, so the composer learns that the session now
  // runs in tmux.
  if (tab->controller->attachCommand().value()) {
    tab->controller->updateAttachCommand(std::nullopt);
    tab->controller->updateAttachCommand(std::move(command), true);
  } else {
    tab->controller->updateAttachCommand(std::move(command), false);
  }
}

// Each callback holds a weak reference and does nothing once the screen is gone. The `state.on...`
// methods take in the news and answer whether it matters; the footers are rebuilt on a yes, which
// spares them the many reports that change nothing they show.
TimelineCallbacks ChatScreen::Impl::mainCallbacks() {
  TimelineCallbacks callbacks;
  const auto weak = weakRefs.weakRef();
  callbacks.onSetTurnView = [weak](const std::string& key, const WorkViewMode& mode) {
    if (auto* impl = weak.get()) impl->setTurnView(key, mode);
  };
  callbacks.onData = [weak](const std::shared_ptr<const ChatSessionData>& data) {
    if (auto* impl = weak.get(); impl && impl->state.onTimelineData(data)) impl->rebuild();
  };
  callbacks.onLiveTools = [weak](const std::string& sessionId, const LiveToolsProjection& projection) {
    if (auto* impl = weak.get(); impl && impl->state.onLiveTools(sessionId, projection)) impl->rebuild();
  };
  callbacks.onSubagentRecentActivity = [weak](bool recent) {
    if (auto* impl = weak.get(); impl && impl->state.onSubagentRecentActivity(recent)) impl->rebuild();
  };
  callbacks.onOpenSubagent = [weak](const AgentSessionRef& base, const ToolCallBlock& call) {
    if (auto* impl = weak.get()) impl->openSubagent(base, call);
  };
  callbacks.onOpenSpawnedTask = [weak](const ToolCallBlock& call, const AgentSessionRef& session) {
    if (auto* impl = weak.get()) impl->openSpawnedTask(call, session);
  };
  return callbacks;
}

// Starts from the main callbacks and changes three. Data is reported together with its
// transcript's path, so the state can tell which level it belongs to. Live tools and recent
// activity describe the main session and feed its footer, so a sub-agent's timeline must not
// report them.
TimelineCallbacks ChatScreen::Impl::drilledCallbacks(const std::string& transcriptPath) {
  auto callbacks = mainCallbacks();
  callbacks.onData = [weak = weakRefs.weakRef(), transcriptPath](const std::shared_ptr<const ChatSessionData>& data) {
    if (auto* impl = weak.get(); impl && impl->state.onSubTimelineData(transcriptPath, data)) impl->rebuild();
  };
  callbacks.onLiveTools = nullptr;
  callbacks.onSubagentRecentActivity = nullptr;
  return callbacks;
}

// The overrides belong to the screen, not to a timeline, so one built later starts with the same
// choices. Both present timelines are told, the hidden main one too, or it would come back with
// the old view after a pop.
void ChatScreen::Impl::setTurnView(const std::string& key, const WorkViewMode& mode) {
  state.viewOverrides.insert_or_assign(key, mode);
  if (main) main->setInputs(tab, main->session(), state.viewOverrides);
  if (drilled) drilled->setInputs(tab, drilled->session(), state.viewOverrides);
}

// Nothing is shown directly: the push changes the drill provider, and its listener places the
// timeline and the back bar. Without a path or a loaded list the search runs on an empty one, and
// if no drill results, the stack stays as it is.
void ChatScreen::Impl::openSubagent(const AgentSessionRef& base, const ToolCallBlock& call) {
  if (!tab || !state.drilldownNotifier) return;
  std::vector<AgentSessionRef> spawned;
  if (tab->path) {
    // Read once: a later change of the list does not re-open anything.
    const auto value = container.read(agentSessionsProvider(ProjectKey{tab->hostId, *tab->path}));
    if (const auto* result = value.valueOrNull()) spawned = *result->spawned;
  }
  if (auto drill = subagentDrillFor(base, call, spawned)) state.drilldownNotifier->push(tab->id, *drill);
}

// The session comes ready from the caller, so no list is searched and it is pushed as it is.
void ChatScreen::Impl::openSpawnedTask(const ToolCallBlock&, const AgentSessionRef& session) {
  if (tab && state.drilldownNotifier) state.drilldownNotifier->push(tab->id, SubagentDrill{session});
}

}  // namespace vessa::ui
