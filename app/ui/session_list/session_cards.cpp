/*
 * Shows a session as a painted card that handles pointer, keyboard, long press and tooltip itself,
 * and offers a simpler painted strip. A refresh asks the paint callback for the card's content and
 * stores it; sizing, drawing and tooltip hit tests then all work from that stored content and the
 * same layout function. Redraws for animation come from a shared pulse, which a card follows only
 * while it is mapped and its content animates. The lookup at the end finds the marks for a
 * session's title.
 */
#include "ui/session_list/session_cards.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/tooltip.h>

#include "ui/agent_cli/agent_brand_icon.h"
#include "ui/kit/pulse/pulse_scope.h"
#include "ui/session_list/session_grid.h"

namespace vessa::ui {
namespace {

// Also the width assumed when GTK asks for a height without giving a width.
constexpr int kNaturalCardWidth = 320;
constexpr int kMinimumCardWidth = 120;
// The two periods differ, so breathing and turning drift against each other although both read the
// same tick value.
constexpr std::int64_t kBreathPeriodMs = 2200;
constexpr std::int64_t kTurnPeriodMs = 3600;

}  // namespace

SessionCardView::SessionCardView(std::function<AppTheme()> theme, PaintFor paint, std::function<void()> onTap,
                                 std::function<void()> onLongPress)
    : theme_(std::move(theme)),
      paint_(std::move(paint)),
      onTap_(std::move(onTap)),
      onLongPress_(std::move(onLongPress)) {
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK | Gdk::ENTER_NOTIFY_MASK |
             Gdk::LEAVE_NOTIFY_MASK);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  longPress_ = Gtk::GestureLongPress::create(*this);
  // Ahead of the card's own press handler, which does not chain up: else the
  // gesture never hears a press and a held one opens nothing.
  longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // Each new touch or press starts clean, so a flag left from an earlier long press cannot swallow
  // the next tap.
  longPress_->signal_begin().connect([this](GdkEventSequence*) { longPressed_ = false; });
  longPress_->signal_pressed().connect([this](double, double) {
    longPressed_ = true;
    if (onLongPress_) onLongPress_();
  });
  // The widget's key bindings raise it for the context-menu key and Shift+F10.
  signal_popup_menu().connect([this] {
    // Returning false without an action leaves the popup request unhandled.
    if (!onLongPress_) return false;
    onLongPress_();
    return true;
  });
  signal_query_tooltip().connect([this](int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    // The layout is computed for the allocated width, as in on_draw, so the tooltip area matches
    // the mark on screen.
    const auto layout = layoutSessionCard(card_, get_allocated_width(), theme_().fontFamily);
    if (!layout.hiddenMark || !layout.hiddenMark->contains(x, y)) return false;
    tooltip->set_text(hiddenTooltip_);
    return true;
  }, false);
  // Fills the card before GTK first asks for its size; without a parent yet, it is painted as
  // outside a grid.
  refresh();
}

SessionCardView::~SessionCardView() = default;

void SessionCardView::refresh() {
  SessionCardPaint next = paint_(inGrid_);
  const bool animates = sessionCardAnimates(next);
  const bool changed = !(next == card_);
  card_ = std::move(next);
  set_has_tooltip(card_.marks.hidden);
  get_accessible()->set_name(accessibleName());
  // While the card is unmapped it never listens, so an animating one gets here on each refresh and
  // listenToPulse returns early; on_map then starts the pulse.
  if (animates != listening_) listenToPulse();
  // New content can change the height, so a redraw alone would not do.
  if (changed) queue_resize();
}

std::string SessionCardView::accessibleName() const {
  std::string name = card_.title;
  for (const auto& line : card_.lines) {
    // Empty lines leave no stray comma: title "Build" with lines "idle", "" and "2 h" gives
    // "Build, idle, 2 h".
    if (!line.text.empty()) name += ", " + line.text;
  }
  return name;
}

void SessionCardView::tap() {
  if (onTap_) onTap_();
}

Gtk::SizeRequestMode SessionCardView::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void SessionCardView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = kMinimumCardWidth;
  natural = kNaturalCardWidth;
}

void SessionCardView::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(layoutSessionCard(card_, width, theme_().fontFamily).height);
}

void SessionCardView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  get_preferred_height_for_width_vfunc(kNaturalCardWidth, minimum, natural);
}

bool SessionCardView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintSessionCard(cr->cobj(), card_, get_allocated_width(), theme_(), motion(), shippedBrandPictures());
  const auto layout = layoutSessionCard(card_, get_allocated_width(), theme_().fontFamily);
  // The ink goes over the finished card and the focus ring over both, so neither is painted away.
  paintCardInk(cr->cobj(), {0, 0, static_cast<double>(get_allocated_width()), layout.height}, card_.selected, ink_,
               theme_().colorScheme);
  if (has_visible_focus()) {
    strokeRoundedBorder(cr->cobj(), {0, 0, static_cast<double>(get_allocated_width()), layout.height},
                        cardShellRadius(card_.selected), theme_().colorScheme.primary, 2);
  }
  return true;
}

bool SessionCardView::on_button_press_event(GdkEventButton* event) {
  // A secondary click opens the actions as a long press does.
  if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS && onLongPress_) {
    onLongPress_();
    return true;
  }
  // Only the ink changes on the press. The tap waits for the release, which gives the long press
  // time to claim it.
  if (event->button == 1) setInk(CardInk::pressed);
  return false;
}

bool SessionCardView::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  setInk(hovered_ ? CardInk::hovered : CardInk::none);
  // The long press has already run its action, so its release is consumed instead of tapping as
  // well.
  if (longPressed_) {
    longPressed_ = false;
    return true;
  }
  tap();
  return true;
}

bool SessionCardView::on_key_press_event(GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_space:
      tap();
      return true;
    default:
      return Gtk::DrawingArea::on_key_press_event(event);
  }
}

bool SessionCardView::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  // A pressed card keeps its ink when the pointer comes back with the button held.
  if (ink_ == CardInk::none) setInk(CardInk::hovered);
  return Gtk::DrawingArea::on_enter_notify_event(event);
}

bool SessionCardView::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  // A press stays shown while the button is held, as the release still taps.
  if (ink_ == CardInk::hovered) setInk(CardInk::none);
  return Gtk::DrawingArea::on_leave_notify_event(event);
}

void SessionCardView::setInk(CardInk ink) {
  if (ink == ink_) return;
  ink_ = ink;
  queue_draw();
}

void SessionCardView::on_hierarchy_changed(Gtk::Widget* previous) {
  Gtk::DrawingArea::on_hierarchy_changed(previous);
  // The answer depends on the ancestors, so it is asked again after each move in the widget tree,
  // and the card is repainted only if it differs.
  const bool inGrid = SessionGrid::isGrid(*this);
  if (inGrid == inGrid_) return;
  inGrid_ = inGrid;
  refresh();
}

void SessionCardView::on_map() {
  Gtk::DrawingArea::on_map();
  listenToPulse();
}

void SessionCardView::on_unmap() {
  // Subscription and flag are cleared together, because refresh compares the flag with what the
  // new content needs.
  pulse_ = {};
  listening_ = false;
  // No leave event follows once the card is gone from the screen.
  hovered_ = false;
  ink_ = CardInk::none;
  Gtk::DrawingArea::on_unmap();
}

// Starts over each time: it drops the old subscription, asks for the tick again for the card's
// current place, and listens only if there is a tick to follow and something visible to animate.
void SessionCardView::listenToPulse() {
  pulse_ = {};
  listening_ = false;
  tick_ = pulseTickFor(nullptr, *this);
  if (tick_ == nullptr || !get_mapped() || !sessionCardAnimates(card_)) return;
  pulse_ = tick_->listen([this](std::int64_t) { queue_draw(); });
  listening_ = true;
}

// Maps the tick to a pose. A breath of 0 gives the minimum scale and opacity, a breath of 1 the
// maximum scale and full opacity. A card that is not listening gets the default pose.
CardIconMotion SessionCardView::motion() const {
  if (tick_ == nullptr || !listening_) return {};
  const double breath = breathingWeight(pulsePhase(tick_->value(), kBreathPeriodMs));
  return {.turn = rotatingTurn(pulsePhase(tick_->value(), kTurnPeriodMs)),
          .breathScale = kCardBreathMinScale + (kCardBreathMaxScale - kCardBreathMinScale) * breath,
          .breathOpacity = kCardBreathMinOpacity + (1 - kCardBreathMinOpacity) * breath};
}

// Project, kind and session id must all match, and the first such row wins. The fallback role is
// used only while there are no rows to search; a session absent from loaded rows gets default
// marks.
CardTitleMarks sessionCardMarks(const AsyncValue<std::vector<StarredSession>>& rows, const std::string& projectId,
                                const std::string& kind, const std::string& sessionId, SessionListRole fallbackRole) {
  const auto* loaded = rows.valueOrNull();
  if (loaded == nullptr) return {.role = fallbackRole};
  for (const auto& row : *loaded) {
    if (row.projectId != projectId || row.sessionKind != kind || row.sessionId != sessionId) continue;
    return {.role = parseSessionListRole(Json(row.listRole), row.starred), .done = row.done, .hidden = row.hidden};
  }
  return {};
}

PaintedStrip::PaintedStrip(std::function<AppTheme()> theme, Painter paint, int height, std::optional<int> width)
    : theme_(std::move(theme)), paint_(std::move(paint)), height_(height), width_(width) {}

void PaintedStrip::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Without a fixed width the strip asks for a single pixel and leaves it to its container to
  // stretch it.
  minimum = natural = width_.value_or(1);
}

void PaintedStrip::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = height_; }

bool PaintedStrip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paint_(cr->cobj(), get_allocated_width(), theme_());
  return true;
}

}  // namespace vessa::ui
