/*
 * Builds the widgets that session lists place as rows, and the filter toggle. Cards keep their
 * inputs in callbacks that work out what to paint when asked, so a provider change or a timer only
 * has to call refresh(). Dividers and the pinned header fix their text when built, so a new count
 * takes a new widget. The toggle holds its own inputs and blends one number between 0 and 1 on
 * frame ticks.
 */
#include "ui/session_list/session_rows.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventbox.h>

#include <algorithm>

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/session_cards/session_card_texts.h"
#include "state/session_cards/session_divider_painter.h"
#include "state/session_cards/catalog_session_card_data.h"
#include "state/session_list/session_time_bucket_label.h"
#include "state/starred_sessions/starred_sessions.h"
#include "ui/session_list/agent_session_row.h"
#include "ui/session_list/session_cards.h"

namespace vessa::ui {
namespace {

constexpr std::chrono::seconds kRestoringStall{20};
constexpr auto kFilterToggleBlend = std::chrono::milliseconds(200);

}  // namespace

Gtk::Widget* makeAgentSessionRow(FrameContext& context, AgentRowInputs inputs) {
  return Gtk::make_managed<AgentSessionRow>(context, std::move(inputs));
}

Gtk::Widget* makeTmuxSessionCard(FrameContext& context, TmuxCardInputs inputs) {
  // The paint, tap and long-press callbacks share this one copy, which lives as long as any of
  // them does.
  auto shared = std::make_shared<TmuxCardInputs>(std::move(inputs));
  // With a project, the session is looked up by host, name and path at each paint, and the one
  // passed in serves only while the provider has none. Without a project, the passed session is
  // always shown.
  const auto shownSession = [&context, shared] {
    if (!shared->project) return shared->session;
    const auto found = context.container.read(
        projectTmuxSessionProvider({shared->project->hostId, shared->session.name, shared->project->projectPath}));
    return found->value_or(shared->session);
  };
  auto* card = Gtk::make_managed<SessionCardView>(
      context.theme,
      [&context, shared, shownSession](bool inGrid) {
        const CardTitleMarks marks = sessionCardMarks(context.container.read(starredSessionsProvider),
                                                      shared->projectId, "tmux", shared->session.name,
                                                      shared->fallbackRole);
        return tmuxCardPaint(*context.l10n.l10n(), shownSession(), marks, shared->selected, inGrid);
      },
      [shared] {
        if (shared->onTap) shared->onTap();
      });
  if (shared->onActions) {
    // The actions may still be running after the list has dropped the card. The weak reference
    // lets them ask, and turns false once the card is gone.
    card->setOnLongPress([shared, weak = card->weakRef()] {
      shared->onActions([weak] { return static_cast<bool>(weak); });
    });
  }
  card->setHiddenTooltip(std::string(context.l10n.l10n()->sessionHiddenMarker()));
  // The old and new values are ignored because painting reads the providers afresh.
  const auto refresh = [card](const auto&, const auto&) { card->refresh(); };
  card->keep(context.container.listen(starredSessionsProvider, refresh));
  if (shared->project) {
    // The listener holds the card as a plain pointer, so the subscription must not outlast it;
    // keep() is given it for that reason.
    card->keep(context.container.listen(
        projectTmuxSessionProvider({shared->project->hostId, shared->session.name, shared->project->projectPath}),
        refresh));
  }
  card->refresh();
  return card;
}

Gtk::Widget* makePendingAgentSessionCard(FrameContext& context, PendingCardInputs inputs) {
  auto shared = std::make_shared<PendingCardInputs>(std::move(inputs));
  auto* card = Gtk::make_managed<SessionCardView>(
      context.theme,
      [&context, shared](bool) { return pendingCardPaint(*context.l10n.l10n(), shared->launch, shared->selected); },
      [shared] {
        if (shared->onTap) shared->onTap();
      });
  card->set_name("pending-agent-card-" + shared->launch.launchId);
  return card;
}

Gtk::Widget* makeRestoringSessionCard(FrameContext& context, RestoringCardInputs inputs) {
  // The comparison includes the limit itself, so the repaint timed for exactly 20 seconds after
  // startedAt already finds the session stalled.
  const auto stalled = [startedAt = inputs.startedAt] {
    return EventLoop::current().clock().now() - startedAt >= kRestoringStall;
  };
  auto* card = Gtk::make_managed<SessionCardView>(
      context.theme,
      [&context, id = inputs.sessionId, stalled](bool) { return restoringCardPaint(*context.l10n.l10n(), id, stalled()); },
      [onTap = std::move(inputs.onTap)] {
        if (onTap) onTap();
      });
  const Instant stallsAt = inputs.startedAt + kRestoringStall;
  const Instant now = EventLoop::current().clock().now();
  // A single repaint at the limit is enough, as nothing else here changes with time. A session
  // that started 5 seconds ago gets a 15-second timer; one already past the limit gets none and is
  // painted as stalled from the start.
  if (stallsAt > now) card->keep(Timer::oneShot(stallsAt - now, [card] { card->refresh(); }));
  return card;
}

Gtk::Widget* makeSessionTimeDivider(FrameContext& context, int bucket, int cumulativeCount) {
  const std::string text = sessionTimeDividerText(sessionTimeBucketLabel(*context.l10n.l10n(), bucket), cumulativeCount);
  auto* divider = Gtk::make_managed<PaintedStrip>(
      context.theme,
      [text](cairo_t* cr, double width, const AppTheme& theme) { paintSessionDivider(cr, width, text, std::nullopt, theme); },
      static_cast<int>(kSessionDividerHeight));
  divider->get_accessible()->set_name(text);
  divider->get_accessible()->set_role(Atk::ROLE_SEPARATOR);
  return divider;
}

Gtk::Widget* makePinnedSectionHeader(FrameContext& context, PinnedHeaderInputs inputs) {
  // The presence of onToggle decides the whole form: without it the header has no glyph and is
  // returned as a bare strip; with it the strip is wrapped in a box that takes clicks.
  const bool collapsible = static_cast<bool>(inputs.onToggle);
  const bool expanded = !inputs.collapsed;
  const std::string text = pinnedHeaderText(*context.l10n.l10n(), inputs.shown, inputs.total, expanded, collapsible);
  const std::optional<KitIcon> glyph = collapsible ? std::optional(pinnedHeaderGlyph(expanded)) : std::nullopt;
  auto* header = Gtk::make_managed<PaintedStrip>(
      context.theme,
      [text, glyph](cairo_t* cr, double width, const AppTheme& theme) { paintSessionDivider(cr, width, text, glyph, theme); },
      static_cast<int>(kSessionDividerHeight));
  header->get_accessible()->set_name(text);
  // Read like the age dividers it stands among.
  header->get_accessible()->set_role(Atk::ROLE_SEPARATOR);
  if (!collapsible) return header;
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->add(*header);
  box->set_can_focus(true);
  box->get_accessible()->set_name(text);
  box->get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  box->signal_button_release_event().connect([onToggle = inputs.onToggle](GdkEventButton* event) {
    // Other mouse buttons are left unhandled, so the event goes on to the parent widgets.
    if (event->button != 1) return false;
    onToggle();
    return true;
  });
  return box;
}

// The blend value starts at the end that matches the first state, so a new toggle appears settled
// and does not animate.
SessionFilterToggle::SessionFilterToggle(std::function<AppTheme()> theme, FilterToggleInputs inputs)
    : theme_(std::move(theme)), inputs_(std::move(inputs)), activeness_(inputs_.active ? 1 : 0) {
  set_can_focus(true);
  // A drawing area receives button and key events only after they are added to its event mask.
  add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::KEY_PRESS_MASK);
  set_size_request(static_cast<int>(kFilterToggleSize), static_cast<int>(kFilterToggleSize));
  get_accessible()->set_role(Atk::ROLE_TOGGLE_BUTTON);
}

SessionFilterToggle::~SessionFilterToggle() {
  // The tick callback captures this, so a blend still running must be removed before the widget
  // goes.
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
}

// The inputs are replaced even when the state is the same, so a new onToggle takes effect at once.
// Only a change of active moves the blend.
void SessionFilterToggle::update(FilterToggleInputs inputs) {
  const bool changed = inputs.active != inputs_.active;
  inputs_ = std::move(inputs);
  if (!changed) return;
  const double target = inputs_.active ? 1 : 0;
  // An unmapped toggle has no blend to show, so it drops any running tick and jumps to the target
  // value.
  if (!get_mapped()) {
    if (tick_ != 0) remove_tick_callback(tick_);
    tick_ = 0;
    activeness_ = target;
    return;
  }
  // A change in mid-blend starts from the value drawn now. Switched on from 0 and off again after
  // 50 ms, the value is 50/200 = 0.25, and it then runs from 0.25 back to 0 over another 200 ms.
  from_ = activeness_;
  start_ = EventLoop::current().clock().monotonicNow();
  // The running tick reads from_, start_ and the target from the members on each frame, so
  // resetting them is enough to redirect it.
  if (tick_ != 0) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double elapsed = std::chrono::duration<double>(EventLoop::current().clock().monotonicNow() - start_).count();
    const double t = std::clamp(elapsed / std::chrono::duration<double>(kFilterToggleBlend).count(), 0.0, 1.0);
    const double target = inputs_.active ? 1 : 0;
    activeness_ = from_ + (target - from_) * t;
    queue_draw();
    if (t < 1) return true;
    // Returning false removes the callback, so its id must be cleared, or a later change would
    // start no new blend.
    tick_ = 0;
    return false;
  });
}

bool SessionFilterToggle::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const bool followUp = inputs_.role == SessionListRole::followUp;
  // Glyphs given in the inputs win over the role; otherwise followUp gets the flag and every other
  // role the star.
  const auto glyphs = inputs_.glyphs.value_or(followUp ? FilterToggleGlyphs{KitIcon::flag, KitIcon::flagOutline}
                                                       : FilterToggleGlyphs{KitIcon::star, KitIcon::starOutline});
  paintFilterToggle(cr->cobj(), glyphs.active, glyphs.inactive, activeness_, theme_().colorScheme);
  return true;
}

bool SessionFilterToggle::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  toggle();
  return true;
}

bool SessionFilterToggle::on_key_press_event(GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
      toggle();
      return true;
    default:
      // Unhandled keys go to the base class so that they are not swallowed here.
      return Gtk::DrawingArea::on_key_press_event(event);
  }
}

// Only reports the wish to switch; the drawn state changes when the owner answers with update().
void SessionFilterToggle::toggle() {
  if (inputs_.onToggle) inputs_.onToggle();
}

}  // namespace vessa::ui
