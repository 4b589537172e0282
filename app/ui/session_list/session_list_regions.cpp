/*
 * Builds the parts of a session list that are not sessions: the new-session card, the status and
 * empty hints, and the footer that loads more. A region watches the pane state of its project and
 * reduces it to a signature of what its kind shows; only a new signature leads to a change on
 * screen. The new-session card is then updated in place, while other kinds replace their child.
 * Clicks go to providers and navigation writers, and what they change returns to the region as a
 * new pane state.
 */
#include "ui/session_list/session_list_regions.h"

#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/session_catalog/session_catalog_window_limit.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/session_list/session_refresh_toast.h"
#include "state/session_search/session_search.h"
#include "state/terminal/open_tabs.h"
#include "ui/diagnostics/host_health_copy.h"
#include "ui/kit/keyboard_focus_carry.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/session_list/session_rows.h"

namespace vessa::ui {
namespace {

// Wrapped labels grow downwards and are centred, the others stay on one line and end in an
// ellipsis when space runs out.
Gtk::Label* plainLabel(const std::string& text, bool wrap) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  if (wrap) {
    label->set_line_wrap(true);
    label->set_justify(Gtk::JUSTIFY_CENTER);
  } else {
    label->set_ellipsize(Pango::ELLIPSIZE_END);
  }
  return label;
}

Gtk::Button* textButton(const std::string& text, std::function<void()> onPressed) {
  auto* button = Gtk::make_managed<Gtk::Button>(text);
  button->set_relief(Gtk::RELIEF_NONE);
  // The callback is called without a check, so callers must pass one that is not empty.
  button->signal_clicked().connect([onPressed = std::move(onPressed)] { onPressed(); });
  return button;
}

}  // namespace

NewSessionCard::NewSessionCard(FrameContext& context, NewSessionCardInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4),
      context_(context),
      starToggle_(context.theme, {.role = SessionListRole::starred}),
      followUpToggle_(context.theme, {.role = SessionListRole::followUp}),
      hiddenToggle_(context) {
  card_.set_relief(Gtk::RELIEF_NONE);
  title_.set_text(std::string(context_.l10n.l10n()->sessionNewSession()));
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_xalign(0);
  card_.add(title_);
  // Reads the inputs at the click, so update can swap them without connecting the signal again.
  card_.signal_clicked().connect([this] {
    if (inputs_.onTap) inputs_.onTap();
  });
  pack_start(card_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(starToggle_, Gtk::PACK_SHRINK);
  pack_start(followUpToggle_, Gtk::PACK_SHRINK);
  pack_start(hiddenToggle_, Gtk::PACK_SHRINK);
  // Sets the toggles' state and texts before anything is shown.
  update(std::move(inputs));
  // The hidden toggle opts out of show_all and stays as its own refresh left it.
  show_all();
}

void NewSessionCard::update(NewSessionCardInputs inputs) {
  inputs_ = std::move(inputs);
  const auto texts = context_.l10n.l10n();
  if (inputs_.selected) {
    card_.get_style_context()->add_class("selected");
  } else {
    card_.get_style_context()->remove_class("selected");
  }
  // At most one of the two filters can be on; a value such as "all" leaves both toggles inactive.
  const bool starred = inputs_.filter == "starred";
  const bool followUp = inputs_.filter == "followUp";
  // Like the card's click, the toggle looks its callback up in the stored inputs when used, and a
  // missing one makes the click do nothing.
  starToggle_.update({.role = SessionListRole::starred, .active = starred, .onToggle = [this] {
                        if (inputs_.onToggleStarred) inputs_.onToggleStarred();
                      }});
  const std::string starText = starred ? std::string(texts->sessionShowingStarredSessionsShow())
                                       : std::string(texts->sessionShowingAllSessionsShow());
  starToggle_.set_tooltip_text(starText);
  // The toggle is a painted glyph without text, so the tooltip's words also serve as its
  // accessible name.
  starToggle_.get_accessible()->set_name(starText);
  followUpToggle_.update({.role = SessionListRole::followUp, .active = followUp, .onToggle = [this] {
                            if (inputs_.onToggleFollowUp) inputs_.onToggleFollowUp();
                          }});
  const std::string followUpText = followUp ? std::string(texts->sessionShowingFollowUpSessionsShow())
                                            : std::string(texts->sessionShowingAllSessionsShowFollowUp());
  followUpToggle_.set_tooltip_text(followUpText);
  followUpToggle_.get_accessible()->set_name(followUpText);
}

Gtk::Widget* makeNewSessionCard(FrameContext& context, NewSessionCardInputs inputs) {
  return Gtk::make_managed<NewSessionCard>(context, std::move(inputs));
}

// Choosing the active filter again switches it off: "starred" over "starred" stores "all", while
// "starred" over "followUp" stores "starred".
void toggleSessionListFilter(ProviderContainer& container, const std::string& projectId, const std::string& current,
                             const std::string& filter) {
  spawn(container.read(activeNavigationWriterProvider)->setSessionListFilter(projectId, current == filter ? "all" : filter),
        "session list filter");
}

Gtk::Widget* makeCheckingSessionsHint(FrameContext& context, const std::string& text) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->pack_start(*Gtk::make_managed<PulseSpinner>(nullptr, context.theme, 16), Gtk::PACK_SHRINK);
  auto* label = plainLabel(text, false);
  label->set_opacity(0.32);
  row->pack_start(*label, Gtk::PACK_SHRINK);
  row->show_all();
  return row;
}

// A one-line hint with the retry button beside the text. Unlike makeListHint it adds the button in
// every case, so `retry` must be set.
Gtk::Widget* makeInlineDiscoveryErrorHint(FrameContext& context, const std::string& text, std::function<void()> retry) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->set_halign(Gtk::ALIGN_CENTER);
  auto* label = plainLabel(text, false);
  label->set_opacity(0.32);
  row->pack_start(*label, Gtk::PACK_SHRINK);
  row->pack_start(*textButton(std::string(context.l10n.l10n()->commonRetry()), std::move(retry)), Gtk::PACK_SHRINK);
  row->show_all();
  return row;
}

Gtk::Widget* makeListHint(FrameContext& context, const std::string& text, std::function<void()> retry) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  column->set_halign(Gtk::ALIGN_CENTER);
  auto* label = plainLabel(text, true);
  label->set_opacity(0.5);
  column->pack_start(*label, Gtk::PACK_SHRINK);
  // An empty callback means that there is nothing to retry, and the hint is text alone.
  if (retry) {
    auto* button = textButton(std::string(context.l10n.l10n()->commonRetry()), std::move(retry));
    button->set_halign(Gtk::ALIGN_CENTER);
    column->pack_start(*button, Gtk::PACK_SHRINK);
  }
  column->show_all();
  return column;
}

Gtk::Widget* makeFirstRunChecklist(FrameContext& context) {
  const auto texts = context.l10n.l10n();
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(6);
  grid->set_column_spacing(10);
  const std::string lines[] = {std::string(texts->sessionPickSessionStartOne()), std::string(texts->sessionSendOneMessageTry()),
                               std::string(texts->sessionAnswerWhenAsksS())};
  // The bound must match the number of lines above, and the step numbers are the index plus one.
  for (int i = 0; i < 3; ++i) {
    auto* number = plainLabel(std::to_string(i + 1), false);
    number->get_style_context()->add_class("primary");
    auto* text = plainLabel(lines[i], false);
    // The label already ellipsizes, and together with wrapping the line limit takes effect: the
    // text runs to two lines before it is cut.
    text->set_lines(2);
    text->set_line_wrap(true);
    text->set_xalign(0);
    grid->attach(*number, 0, i);
    grid->attach(*text, 1, i);
  }
  grid->show_all();
  return grid;
}

// A spinner that asks for the next page by being seen. It does so at most once in its life, so
// another page needs a new trigger.
Gtk::Widget* makeCatalogLoadMoreTrigger(FrameContext& context, std::function<void()> onVisible) {
  auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, context.theme, 18);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  // Mapping can happen repeatedly, for example when the list is hidden and shown again; the flag
  // lets only the first one through.
  auto fired = std::make_shared<bool>(false);
  // After the frame it was first drawn in, so a trigger built and dropped
  // within one layout pass asks for nothing.
  spinner->signal_map().connect([spinner, fired, onVisible = std::move(onVisible)] {
    if (*fired) return;
    *fired = true;
    spinner->add_tick_callback([spinner, onVisible](const Glib::RefPtr<Gdk::FrameClock>&) {
      // The spinner may have been unmapped between the map signal and this frame.
      if (spinner->get_mapped()) onVisible();
      // One tick is enough, so the callback removes itself.
      return false;
    });
  });
  spinner->show();
  return spinner;
}

// With a known reason the text has two lines, the headline naming the host and then the advice.
// Without one it is a general note that the last known sessions are shown.
std::string sessionListOfflineText(const AppLocalizations& texts, const SessionListFooterState& footer) {
  if (!footer.offlineReason) return std::string(texts.sessionOfflineShowingLastKnown());
  const HostOfflineReason reason = *footer.offlineReason;
  return hostOfflineHeadline(texts, reason, footer.hostName) + "\n" + hostOfflineFix(texts, reason);
}

SessionListRegion::SessionListRegion(FrameContext& context, Kind kind, ProjectEntry entry,
                                     std::function<void()> onSessionOpened)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      kind_(kind),
      entry_(std::move(entry)),
      onSessionOpened_(std::move(onSessionOpened)) {
  // The project's id, host and path together pick the pane state, so regions of different kinds
  // for one project can share it.
  const auto key = SessionListEffectKey::of(entry_.project.id, entry_.project.hostId, entry_.project.path);
  subscription_ = context_.container.listen(
      sessionListPaneStateProvider(key), [this](const auto&, const auto& next) { show(*next); }, true);
}

SessionListRegion::~SessionListRegion() = default;

// Names everything the region's kind draws from the state. Whatever build or newSessionInputs
// starts to use must be added here, or a change of it alone will not reach the screen.
std::string SessionListRegion::signatureOf(const SessionListPaneState& state) const {
  switch (kind_) {
    case Kind::newSession:
      // A selected card with the filter "starred" and sessions present gives "1starred0".
      return std::to_string(state.model.newSelected) + state.filter + std::to_string(state.model.knownEmpty);
    case Kind::status:
      // The restoring id is included so that another session being restored gets its own card.
      return sessionListStatusKey(state.status.kind) + std::to_string(state.status.reconnecting) +
             state.model.restoringId.value_or("");
    case Kind::empty:
      return std::to_string(static_cast<int>(state.emptyCase));
    case Kind::footer:
      // The cursor's key changes with the page, which rebuilds the footer and with it the one-time
      // load trigger. The bar keeps the two halves apart when either is empty.
      return (state.footer.hasMore ? catalogLoadMoreKey(state.footer.cursor) : std::string()) + "|" +
             (state.footer.stale ? sessionListOfflineText(*context_.l10n.l10n(), state.footer) : std::string());
  }
  return {};
}

void SessionListRegion::show(const SessionListPaneState& state) {
  auto signature = signatureOf(state);
  if (signature == shown_) return;
  shown_ = std::move(signature);
  // Keeping the card preserves its keyboard focus and the hidden toggle's subscriptions. On the
  // first call there is no child, the cast gives null and the card is built below.
  if (auto* card = dynamic_cast<NewSessionCard*>(child_)) {
    card->update(newSessionInputs(state));
    return;
  }
  // Created while the old child is still in place, and given the new child only after that one is
  // packed and shown.
  KeyboardFocusCarry focus(*this);
  if (child_ != nullptr) {
    // Managed: removing it destroys it.
    remove(*child_);
    // Cleared at once, as build may return null and the region then stays empty.
    child_ = nullptr;
  }
  child_ = build(state);
  if (child_ != nullptr) {
    pack_start(*child_, Gtk::PACK_SHRINK);
    child_->show();
    focus.into(*child_);
  }
}

void openNewSessionDraft(ProviderContainer& container, std::string projectId, std::function<bool()> mounted,
                         std::function<void()> opened) {
  // The values are parameters instead of captures because the lambda is a temporary: the
  // coroutine's frame keeps its parameters, while captures would be gone after the first
  // suspension. The container is held by reference and must outlive the task.
  spawn([](ProviderContainer& container, std::string projectId, std::function<bool()> mounted,
           std::function<void()> opened) -> Task<void> {
    // The open tab is deselected before the draft is recorded, each step finished before the next
    // begins.
    co_await container.read(tabsProvider.notifier())->deselect(projectId);
    co_await container.read(activeNavigationWriterProvider)->recordNewSessionDraft(projectId);
    // The view may have gone during the two waits, so it is asked before being told. `mounted`
    // must be set, while `opened` may be empty.
    if (mounted() && opened) opened();
  }(container, std::move(projectId), std::move(mounted), std::move(opened)), "new session draft");
}

// Gathers the card's state and callbacks. They work with copies of the state's values, since they
// are called long after this state has been replaced.
NewSessionCardInputs SessionListRegion::newSessionInputs(const SessionListPaneState& state) {
  auto& container = context_.container;
  const auto& project = entry_.project;
  const bool selected = state.model.newSelected;
  const bool knownEmpty = state.model.knownEmpty;
  const std::string filter = state.filter;
  auto onTap = [this, selected, knownEmpty, projectId = project.id, &container] {
    // A tap on the selected card leaves the draft, unless the list is known to be empty: with no
    // session to go back to, it just reports the draft as opened.
    if (selected) {
      if (knownEmpty) {
        if (onSessionOpened_) onSessionOpened_();
        return;
      }
      spawn(container.read(activeNavigationWriterProvider)->clearProjectSession(projectId), "leave new session");
      return;
    }
    // The task can outlive the region, so it gets a weak reference to test and its own copy of the
    // callback.
    openNewSessionDraft(container, projectId, [weak = weak_.weakRef()] { return static_cast<bool>(weak); },
                        onSessionOpened_);
  };
  return {.selected = selected,
                 .filter = filter,
                 .onTap = std::move(onTap),
                 .onToggleStarred = [&container, projectId = project.id, filter] {
                   // The filter is the one from when these inputs were made. It is part of the
                   // signature, so a changed filter brings new inputs.
                   toggleSessionListFilter(container, projectId, filter, "starred");
                 },
                 .onToggleFollowUp = [&container, projectId = project.id, filter] {
                   toggleSessionListFilter(container, projectId, filter, "followUp");
                 }};
}

// Makes the child for the region's kind, or null where the state calls for nothing. The caller
// packs and shows it.
Gtk::Widget* SessionListRegion::build(const SessionListPaneState& state) {
  const auto texts = context_.l10n.l10n();
  auto& container = context_.container;
  const auto& project = entry_.project;
  const ProjectKey projectKey{project.hostId, project.path};
  switch (kind_) {
    case Kind::newSession:
      return makeNewSessionCard(context_, newSessionInputs(state));
    case Kind::status: {
      using enum SessionListStatusCase;
      // Holds the project key by value and nothing of the region, as it is kept by the button that
      // runs it.
      const auto retry = [&container, projectKey] { retrySessionRefresh(container, projectKey); };
      const std::string notConnected = texts->sessionSessionDiscoveryFailed(std::string(texts->sessionHostNotConnected()));
      switch (state.status.kind) {
        case hostDownInline:
          // While a reconnect is under way the text says so, instead of reporting a failure.
          return makeInlineDiscoveryErrorHint(context_, state.status.reconnecting
                                                            ? std::string(texts->connectionDroppedReconnecting())
                                                            : std::string(texts->sessionDiscoveryFailedShowingCached()),
                                              retry);
        case hostDown:
          return makeListHint(context_,
                              state.status.reconnecting ? std::string(texts->connectionDroppedReconnecting()) : notConnected, retry);
        case restoring:
          // The start time is taken when the card is built. The signature stays the same during
          // one restore, so further states do not set the clock back.
          return makeRestoringSessionCard(context_, {.sessionId = state.model.restoringId.value_or(""),
                                                     .startedAt = EventLoop::current().clock().now()});
        case searching:
          return makeCheckingSessionsHint(context_, std::string(texts->sessionSearchingHost()));
        case searchFailed:
          return makeListHint(context_, std::string(texts->sessionSearchUnavailableNcheckHost()), [&container, projectKey] {
            // The query is looked up at the click, so a retry repeats the search that is current
            // then. If the project has no query any more, nothing happens.
            const auto queries = container.read(sessionSearchQueryProvider);
            const auto found = queries->find(projectKey);
            if (found != queries->end()) container.invalidate(sessionSearchRequestResultsProvider({projectKey, found->second}));
          });
        case initialLoading:
          return makeCheckingSessionsHint(context_, std::string(texts->sessionSyncingAgents()));
        case discoveryErrorInline:
          return makeInlineDiscoveryErrorHint(context_, std::string(texts->sessionDiscoveryFailedShowingCached()), retry);
        case discoveryError:
          return makeListHint(context_, notConnected, retry);
        case none:
          break;
      }
      // Reached for the status `none`, which leaves the region without a child.
      return nullptr;
    }
    case Kind::empty:
      switch (state.emptyCase) {
        case SessionListEmptyCase::noMatches:
          // The empty cases get no retry, since their text reports a result and not a failure.
          return makeListHint(context_, std::string(texts->sessionNoMatchingSessionsTry()));
        case SessionListEmptyCase::firstRunChecklist:
          return makeFirstRunChecklist(context_);
        case SessionListEmptyCase::noStarred:
          return makeListHint(context_, std::string(texts->sessionNoStarredSessionsYet()));
        case SessionListEmptyCase::noFollowUps:
          return makeListHint(context_, std::string(texts->sessionNoFollowUpSessionsYet()));
        case SessionListEmptyCase::none:
          break;
      }
      return nullptr;
    case Kind::footer: {
      // The footer has a column in any case. It is empty when there is nothing more to load and
      // nothing stale, and holds both parts when both apply.
      auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
      if (state.footer.hasMore) {
        column->pack_start(*makeCatalogLoadMoreTrigger(context_, [&container, projectKey] {
          // Raises the window limit for this host and path only, so other projects' lists keep
          // theirs.
          container.read(sessionCatalogWindowLimitProvider.notifier())->loadMore({projectKey.hostId, projectKey.path});
        }), Gtk::PACK_SHRINK);
      }
      if (state.footer.stale) {
        column->pack_start(*makeListHint(context_, sessionListOfflineText(*texts, state.footer)), Gtk::PACK_SHRINK);
      }
      column->show_all();
      return column;
    }
  }
  return nullptr;
}

}  // namespace vessa::ui
