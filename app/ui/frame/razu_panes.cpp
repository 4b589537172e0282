/*
 * Supplies the widgets of a side-by-side pane layout and the sheet that chooses it. `WidthRow`
 * hands each pane its width, `AnimatedRazuPane` clips and fades its child, and the grips turn
 * drags into callbacks through `HorizontalGripDrag`, leaving the resizing itself to their owner.
 * The pane fade and the divider's growth are built alike: a change of state records the current
 * value and the time, and a single tick callback moves from there towards a target it reads anew
 * on each frame. A change halfway through therefore redirects the running animation and needs no
 * second callback.
 */
#include "ui/frame/razu_panes.h"

#include <gdkmm/cursor.h>
#include <gdkmm/window.h>

#include <algorithm>
#include <cmath>

#include <gdk/gdkkeysyms.h>

#include "core/async/event_loop.h"
#include "domain/kit/animation_curves.h"
#include "l10n/gen/app_localizations.h"
#include "state/frame/razu_grip_painter.h"
#include "state/frame/razu_layout_chip_painter.h"
#include "state/frame/razu_layout_setup.h"
#include "state/kit/kit_paint.h"
#include "state/settings/device_preferences.h"
#include "ui/kit/plain_flow_box.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

constexpr auto kPaneFade = std::chrono::milliseconds(150);
constexpr auto kGripResize = std::chrono::milliseconds(150);

MonoTime now() { return EventLoop::current().clock().monotonicNow(); }

// Gives the elapsed share of `length`, held between 0 and 1: 75 ms into a 150 ms fade is 0.5, and
// a frame that comes late gives 1, so an animation always lands on its target. `length` must be
// more than zero, as it is the divisor.
double progressSince(MonoTime start, Duration length) {
  const double elapsed = std::chrono::duration<double>(now() - start).count();
  return std::clamp(elapsed / std::chrono::duration<double>(length).count(), 0.0, 1.0);
}

// Does nothing before the widget has a window, so it has to be called once the widget is realized.
void setResizeCursor(Gtk::Widget& widget) {
  if (auto window = widget.get_window()) {
    window->set_cursor(Gdk::Cursor::create(widget.get_display(), "col-resize"));
  }
}

}  // namespace

WidthRow::WidthRow(Widths widthsFor) : widthsFor_(std::move(widthsFor)) {}

// The order of the calls decides which width a child gets, since widths are matched by index. The
// position given to `put` doesn't matter; the allocation places the child. The row keeps plain
// pointers and never drops one, so a child must live as long as the row is measured or laid out.
void WidthRow::append(Gtk::Widget& child) {
  put(child, 0, 0);
  children_.push_back(&child);
}

void WidthRow::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 0; }

void WidthRow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // The minimum stays 0 whatever the children ask; only the natural height follows the tallest
  // child.
  minimum = natural = 0;
  for (auto* child : children_) {
    int childMinimum = 0, childNatural = 0;
    child->get_preferred_height(childMinimum, childNatural);
    natural = std::max(natural, childNatural);
  }
}

// Walks from left to right with `x` as the next free pixel. In a row 1000 wide, widths of 200 and
// 300 leave 500 for a third child without one. Widths of 700 and 500 are cut to 700 and 300,
// because a child gets no more than what is left.
void WidthRow::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  const auto widths = widthsFor_(allocation.get_width());
  // The row has no window of its own, so children are placed in the coordinates of the parent's
  // window and start at the row's own x, not at 0.
  int x = allocation.get_x();
  const int right = allocation.get_x() + allocation.get_width();
  for (std::size_t index = 0; index < children_.size(); ++index) {
    auto* child = children_[index];
    // A hidden child takes no room, but its index still counts, so the children after it keep
    // their own widths.
    if (!child->get_visible()) continue;
    int width = index < widths.size() ? static_cast<int>(std::lround(widths[index])) : right - x;
    width = std::clamp(width, 0, std::max(right - x, 0));
    // GTK warns about a child allocated narrower than it asks; the panes ask
    // for nothing, and the divider for its 8.
    int childMinimum = 0, childNatural = 0;
    child->get_preferred_width(childMinimum, childNatural);
    // The child may be given more than its share, yet `x` moves on by the share alone. A divider
    // asking for 8 with 5 left is allocated 8 and runs 3 pixels past the edge. A width of 0 stays
    // 0, so a closed pane isn't forced open by its minimum.
    Gtk::Allocation place(x, allocation.get_y(), std::max(width, width == 0 ? 0 : childMinimum),
                          allocation.get_height());
    // Unmaps a child of zero width without touching its own visible flag, which the test above
    // reads and which belongs to whoever shows or hides the child.
    child->set_child_visible(width > 0);
    child->size_allocate(place);
    x += width;
  }
}

AnimatedRazuPane::AnimatedRazuPane(double minimumWidth, Alignment alignment)
    : minimumWidth_(minimumWidth), alignment_(alignment) {
  // Its own window clips the child to the pane.
  set_visible_window(true);
  get_style_context()->add_class("razu-pane");
}

AnimatedRazuPane::~AnimatedRazuPane() {
  // A widget its parent destroyed has lost its tick callbacks with it.
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
}

void AnimatedRazuPane::setMinimumWidth(double width) {
  if (width == minimumWidth_) return;
  minimumWidth_ = width;
  queue_resize();
}

void AnimatedRazuPane::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  // Pointer presses stop at the pane while it is hidden.
  set_above_child(hidden);
  // A finished fade-out has unmapped the child, so it must be mapped again before the fade-in or
  // there would be nothing to see.
  if (auto* child = get_child(); child != nullptr && !hidden) child->set_child_visible(true);
  fadeFrom_ = opacity_;
  fadeStart_ = now();
  fade();
}

void AnimatedRazuPane::fade() {
  // A running callback reads `hidden_`, `fadeFrom_` and `fadeStart_` on each frame, so it picks up
  // the new fade by itself. A second one would also overwrite `tick_`, and the destructor could
  // then no longer remove the first.
  if (tick_ != 0) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double t = progressSince(fadeStart_, kPaneFade);
    const double target = hidden_ ? 0.0 : 1.0;
    const double eased = hidden_ ? easeOutCubic(t) : cubicEasing(0.55, 0.055, 0.675, 0.19, t);
    // Hiding from 1 with `eased` at 0.25 gives 1 + (0 - 1) * 0.25 = 0.75.
    opacity_ = fadeFrom_ + (target - fadeFrom_) * eased;
    set_opacity(opacity_);
    if (t < 1) return true;
    // Faded out, the content leaves the accessibility tree.
    if (auto* child = get_child(); child != nullptr && hidden_) child->set_child_visible(false);
    // Returning false removes the callback, so the id is cleared with it: the next fade can start
    // one, and the destructor won't remove an id that is gone.
    tick_ = 0;
    return false;
  });
}

void AnimatedRazuPane::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 0; }

// Lays the child out at its full minimum and lets the pane's window cut it. With a pane of 200 and
// a minimum of 320, `start` puts the child at 0 and hides its right 120 pixels; `end` puts it at
// 200 - 320 = -120 and hides the left ones.
void AnimatedRazuPane::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  // The base method isn't called, so the pane's window has to be moved here. Before realizing
  // there is none to move.
  if (auto window = get_window(); window && get_realized()) {
    window->move_resize(allocation.get_x(), allocation.get_y(), allocation.get_width(), allocation.get_height());
  }
  auto* child = get_child();
  if (child == nullptr || !child->get_visible()) return;
  int childMinimum = 0, childNatural = 0;
  child->get_preferred_width(childMinimum, childNatural);
  const int width = std::max({allocation.get_width(), static_cast<int>(std::ceil(minimumWidth_)), childMinimum});
  const int x = alignment_ == Alignment::start ? 0 : allocation.get_width() - width;
  // Coordinates count from the pane's own window, hence 0 and not the allocation's x and y.
  Gtk::Allocation inside(x, 0, width, allocation.get_height());
  child->size_allocate(inside);
}

RazuSurface::RazuSurface(Gtk::Widget& child, double cornerRadius, std::function<AppTheme()> theme)
    : cornerRadius_(cornerRadius), theme_(std::move(theme)) {
  add(child);
  get_style_context()->add_class("razu-surface");
}

void RazuSurface::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = 0; }

// The clip is set before the child is drawn, so the child's corners are cut to the same rounding
// as the background. The theme is asked for at each draw, so a redraw is enough to show new
// colours.
bool RazuSurface::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto* context = cr->cobj();
  const KitRect area{0, 0, static_cast<double>(get_allocated_width()), static_cast<double>(get_allocated_height())};
  cairo_save(context);
  roundedRectangle(context, area, cornerRadius_);
  cairo_clip(context);
  setSourceArgb(context, theme_().colorScheme.surface);
  cairo_paint(context);
  Gtk::Overlay::on_draw(cr);
  cairo_restore(context);
  return true;
}

// The gesture reports offsets from the press, while the callbacks want steps. Offsets of 3, 7 and
// 5 are passed on as 3, 4 and -2, which add up to the last offset.
HorizontalGripDrag::HorizontalGripDrag(Gtk::Widget& area, GripDragCallbacks callbacks)
    : drag_(Gtk::GestureDrag::create(area)), callbacks_(std::move(callbacks)) {
  drag_->set_propagation_phase(Gtk::PHASE_BUBBLE);
  drag_->signal_drag_begin().connect([this](double, double) {
    reported_ = 0;
    moved_ = false;
    dragging_ = true;
    if (callbacks_.onStart) callbacks_.onStart();
  });
  drag_->signal_drag_update().connect([this](double offsetX, double) {
    if (!dragging_) return;
    const double delta = offsetX - reported_;
    // A purely vertical move ends here and leaves `moved_` false, so it still counts as a tap. A
    // drag that goes out and comes back to 0 does not, as `moved_` stays set.
    if (delta == 0) return;
    moved_ = true;
    reported_ = offsetX;
    if (callbacks_.onUpdate) callbacks_.onUpdate(delta);
  });
  drag_->signal_drag_end().connect([this](double, double) {
    // Whichever of end and cancel comes first clears `dragging_`, and the other then returns here.
    // A drag is so closed by one of `onEnd` and `onCancel`, and a cancelled press is no tap.
    if (!dragging_) return;
    dragging_ = false;
    if (callbacks_.onEnd) callbacks_.onEnd();
    if (!moved_) tapped_.emit();
  });
  drag_->signal_cancel().connect([this](GdkEventSequence*) {
    if (!dragging_) return;
    dragging_ = false;
    if (callbacks_.onCancel) callbacks_.onCancel();
  });
}

NavRailResizeGrip::NavRailResizeGrip(GripDragCallbacks callbacks) : drag_(*this, std::move(callbacks)) {
  // Without a visible window the grip takes events but paints nothing over what lies beneath.
  set_visible_window(false);
  set_above_child(true);
  set_size_request(8, -1);
  set_name("nav-rail-resize-grip");
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
}

void NavRailResizeGrip::on_realize() {
  Gtk::EventBox::on_realize();
  // The input-only window the event box takes events through.
  if (auto window = get_window()) {
    // `get_window` gives the parent's window here, and a cursor set on that would show over the
    // whole parent. The user data of a GDK window names the widget it belongs to, which singles
    // out the grip's own among its siblings.
    std::vector<Glib::RefPtr<Gdk::Window>> children = window->get_children();
    for (auto& child : children) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(child->gobj(), &owner);
      if (owner == gobj()) child->set_cursor(Gdk::Cursor::create(get_display(), "col-resize"));
    }
  }
}

RazuDividerGrip::RazuDividerGrip(std::function<AppTheme()> theme, std::string enabledLabel, std::string disabledLabel,
                                 std::string hint, GripDragCallbacks callbacks)
    : theme_(std::move(theme)),
      enabledLabel_(std::move(enabledLabel)),
      disabledLabel_(std::move(disabledLabel)),
      hint_(std::move(hint)),
      drag_(*this, std::move(callbacks)) {
  set_name("razu-divider");
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
  drag_.signalTapped().connect([this] {
    // Only the tap depends on `enabled_`; the drag callbacks run on a disabled grip too.
    if (enabled_) activated_.emit();
  });
  // `setEnabled` returns early when nothing changes, so the texts for the initial state have to be
  // set here.
  describe();
}

RazuDividerGrip::~RazuDividerGrip() {
  // A widget its parent destroyed has lost its tick callbacks with it.
  if (tick_ != 0 && gobj() != nullptr) remove_tick_callback(tick_);
}

// The look depends on `dragging_` itself as well as on the animated `dragged_`, so a redraw is
// queued at once and not left to the first frame.
void RazuDividerGrip::setDragging(bool dragging) {
  if (dragging == dragging_) return;
  dragging_ = dragging;
  animateFrom_ = dragged_;
  animateStart_ = now();
  animate();
  queue_draw();
}

void RazuDividerGrip::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  describe();
  queue_draw();
}

// Keeps focus, tooltip and accessible role in step with `enabled_`: disabled, the grip can't take
// the keyboard focus and is announced as a separator, not a button.
void RazuDividerGrip::describe() {
  const auto& label = enabled_ ? enabledLabel_ : disabledLabel_;
  set_can_focus(enabled_);
  set_tooltip_text(label);
  if (auto accessible = get_accessible()) {
    accessible->set_name(label);
    accessible->set_description(hint_);
    accessible->set_role(enabled_ ? Atk::ROLE_PUSH_BUTTON : Atk::ROLE_SEPARATOR);
  }
}

void RazuDividerGrip::animate() {
  if (tick_ != 0) return;
  tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    const double t = progressSince(animateStart_, kGripResize);
    const double target = dragging_ ? 1.0 : 0.0;
    // Let go at 0.6, the grip shrinks from 0.6: with the eased progress at 0.5 it stands at 0.6 +
    // (0 - 0.6) * 0.5 = 0.3.
    dragged_ = animateFrom_ + (target - animateFrom_) * easeOutCubic(t);
    queue_draw();
    if (t < 1) return true;
    tick_ = 0;
    return false;
  });
}

void RazuDividerGrip::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(kRazuGripWidth);
}

void RazuDividerGrip::on_realize() {
  Gtk::DrawingArea::on_realize();
  setResizeCursor(*this);
}

bool RazuDividerGrip::on_key_press_event(GdkEventKey* event) {
  const bool activates = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                         event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_KP_Space;
  // Other keys, and these keys on a disabled grip, go on to the base class, so they keep their
  // usual meaning.
  if (!activates || !enabled_) return Gtk::DrawingArea::on_key_press_event(event);
  activated_.emit();
  return true;
}

bool RazuDividerGrip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto look = razuGripLook(dragged_, dragging_, enabled_, theme_());
  paintRazuDividerGrip(cr->cobj(), get_allocated_height(), look);
  if (has_focus()) {
    auto style = get_style_context();
    style->render_focus(cr, 0, 0, get_allocated_width(), get_allocated_height());
  }
  return true;
}

RazuLayoutChip::RazuLayoutChip(std::string label, std::optional<KitIcon> icon, std::function<AppTheme()> theme)
    : label_(std::move(label)), icon_(icon), theme_(std::move(theme)) {
  set_can_focus(true);
  set_relief(Gtk::RELIEF_NONE);
  get_accessible()->set_name(label_);
}

void RazuLayoutChip::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  // The chip's width is computed from `selected_` too, so a redraw alone would paint the new look
  // in the old width.
  queue_resize();
  queue_draw();
}

bool RazuLayoutChip::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = theme_();
  // Centres the pill in a taller allocation: 8 spare pixels put it 4 down. In a shorter one it
  // stays at 0 and doesn't start above the edge.
  const double top = std::max(0.0, (get_allocated_height() - kRazuLayoutChipHeight) / 2);
  cr->save();
  cr->translate(0, top);
  paintRazuLayoutChip(cr->cobj(), get_allocated_width(), label_, icon_,
                      razuLayoutChipLook(selected_, theme.colorScheme), theme.fontFamily);
  cr->restore();
  if (has_visible_focus()) {
    get_style_context()->render_focus(cr, 0, 0, get_allocated_width(), get_allocated_height());
  }
  return true;
}

void RazuLayoutChip::get_preferred_width_vfunc(int& minimum, int& natural) const {
  natural = static_cast<int>(razuLayoutChipWidth(label_, icon_.has_value(), selected_, theme_().fontFamily));
  // The chip may be squeezed down to a width equal to its height. Taking the smaller value keeps
  // the minimum from exceeding the natural width for a very short label.
  minimum = std::min(natural, static_cast<int>(kRazuLayoutChipHeight));
}

void RazuLayoutChip::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(kRazuLayoutChipHeight);
}

// Builds the chips once and then only updates their selection. The name is taken by value, so the
// coroutine has its own copy; the click handlers hold `container` by reference, so it must outlive
// the sheet.
Task<void> showRazuLayoutSetup(FrameContext& context, std::string projectName) {
  const auto texts = context.l10n.l10n();
  auto& container = context.container;
  std::vector<Gtk::Widget*> views;
  std::vector<std::pair<RazuLayoutChip*, RazuLayoutChoice>> chips;
  for (const auto& chip : razuLayoutChips(*texts, layoutSetupFocus(*container.read(devicePreferencesProvider)))) {
    auto* view = Gtk::make_managed<RazuLayoutChip>(chip.label, chip.icon, context.theme);
    view->setSelected(chip.selected);
    views.push_back(view);
    chips.emplace_back(view, chip.choice);
  }
  auto* row = Gtk::make_managed<PlainFlowBox>(views);
  row->set_column_spacing(10);
  row->set_row_spacing(10);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->set_homogeneous(false);
  // Lets the chips share one line when there is room; with less, they wrap.
  row->set_max_children_per_line(chips.size());
  // The chips follow the preferences while the sheet is open; the
  // subscription goes with the row.
  auto follow = std::make_shared<ProviderSubscription>(container.listen(
      devicePreferencesProvider, [chips, texts](const auto&, const auto& prefs) {
        const auto models = razuLayoutChips(*texts, layoutSetupFocus(*prefs));
        // Chips and models are matched by index, so `razuLayoutChips` has to keep its order from
        // call to call. The double bound guards against lists of different length.
        for (std::size_t i = 0; i < chips.size() && i < models.size(); ++i) chips[i].first->setSelected(models[i].selected);
      }));
  // The listener holds plain pointers to the chips, so it has to end before they are destroyed.
  row->signal_unrealize().connect([follow] { *follow = {}; });
  for (auto [view, choice] : chips) {
    view->signal_clicked().connect([&container, view, choice] {
      // Read at the click and not when the sheet was built, since the preferences may have changed
      // while it was open.
      const auto focus = layoutSetupFocus(*container.read(devicePreferencesProvider));
      // The choice runs as a task of its own, so the sheet closes without waiting for it.
      spawn(chooseRazuLayout(container, choice, focus), "choose the razu layout");
      UnifiedOverlay::closeRouteOf(*view, std::nullopt);
    });
  }
  OverlayOptions options;
  options.title = std::string(texts->commonLayoutSetup());
  options.description = texts->commonChooseWhichPanesAppear(projectName);
  options.content = row;
  co_await context.overlay.show(std::move(options));
}

}  // namespace vessa::ui
