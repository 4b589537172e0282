/*
 * Stacks a chip button over a list and lets the list's scroll position decide how the chip looks.
 * Scroll notices, metric changes and mapping lead to readScrollPosition(), which gives the model
 * the offset and the time. refresh() then fetches the model's face, passes it to the chip and
 * keeps a frame timer going while the model animates. The chip paints that face and acts on clicks
 * and keys only while the face is visible.
 */
#include "ui/launcher/pinned_new_session_chip.h"

#include <gdk/gdkkeysyms.h>

#include <cmath>

#include "core/async/event_loop.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/virtual_list.h"

namespace vessa::ui {

namespace {

// Inputs to the model and the faces read from it use this one clock, so their times can be
// compared.
MonoTime loopNow() { return EventLoop::current().clock().monotonicNow(); }

constexpr double margin = newSessionAccentChipShadowMargin;
constexpr int slotHeight = static_cast<int>(margin + newSessionAccentChipHeight + pinnedNewSessionChipBottomGap);
// A hidden chip sits this share of its height lower.
constexpr double hiddenDrop = 0.6;

}  // namespace

// The stadium button; its allocation holds the shadow around the chip.
class PinnedNewSessionChip::AccentChip : public Gtk::EventBox {
 public:
  AccentChip(std::function<AppTheme()> theme, const L10nContext& l10n, std::function<void()> onTap)
      : theme_(std::move(theme)), label_(l10n.l10n()->sessionNewSession()), onTap_(std::move(onTap)) {
    // The box still catches events but has no window to paint, so the list shows through around
    // the chip.
    set_visible_window(false);
    set_halign(Gtk::ALIGN_CENTER);
    set_valign(Gtk::ALIGN_END);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
    get_accessible()->set_name(label_);
    setAccessibleId(*this, "pinned-new-session-chip");
    set_tooltip_text(label_);
    labelWidth_ = newSessionAccentChipLabelWidth(label_, theme_());
  }

  void showFace(const PinnedNewSessionChipFace& face) {
    // Compared before face_ is replaced. The chip's width depends on the label factor alone, so a
    // fade or slide needs a redraw but no new layout.
    const bool resized = face.labelFactor != face_.labelFactor;
    face_ = face;
    set_can_focus(face_.visible);
    if (resized) queue_resize();
    queue_draw();
  }

  double chipWidth() const { return newSessionAccentChipWidth(labelWidth_, face_.labelFactor); }

 protected:
  void get_preferred_height_vfunc(int& minimum, int& natural) const override { minimum = natural = slotHeight; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    // Rounded up, so the shadow is not cut: a chip 120.3 wide with a margin of 8 would ask for 137
    // pixels.
    minimum = natural = static_cast<int>(std::ceil(chipWidth() + 2 * margin));
  }

  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    if (face_.presence <= 0) return false;
    cairo_t* cr = context->cobj();
    const double x = (get_allocated_width() - chipWidth()) / 2;
    // The chip rises into place as it appears: at presence 0.5 it sits 0.3 of its height too low,
    // at 1 exactly below the margin.
    const double y = margin + hiddenDrop * newSessionAccentChipHeight * (1 - face_.presence);
    // Painted as a group, the chip fades as one picture instead of its layers showing through each
    // other. Popping the group also undoes the translation.
    cairo_push_group(cr);
    cairo_translate(cr, x, y);
    paintNewSessionAccentChip(cr, label_, face_.labelFactor, theme_());
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, face_.presence);
    return false;
  }

  bool on_button_press_event(GdkEventButton* event) override {
    // A double click's extra event has another type and is passed over. Returning false lets a
    // press outside the chip travel on.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !face_.visible || !onChip(event->x, event->y)) {
      return false;
    }
    pressed_ = true;
    return true;
  }

  bool on_button_release_event(GdkEventButton* event) override {
    if (event->button != 1 || !pressed_) return false;
    // Cleared before the tap runs. The release must also land on a chip that is still visible, so
    // dragging off it cancels the tap.
    pressed_ = false;
    if (face_.visible && onChip(event->x, event->y) && onTap_) onTap_();
    return true;
  }

  bool on_key_press_event(GdkEventKey* event) override {
    switch (event->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_space:
      case GDK_KEY_KP_Space:
        if (face_.visible && onTap_) onTap_();
        // The key is taken even when no tap follows.
        return true;
      default:
        return Gtk::EventBox::on_key_press_event(event);
    }
  }

 private:
  // Measures the chip without its shadow margin, so a press on the shadow is no tap.
  bool onChip(double px, double py) const {
    const double x = (get_allocated_width() - chipWidth()) / 2;
    return px >= x && px < x + chipWidth() && py >= margin && py < margin + newSessionAccentChipHeight;
  }

  std::function<AppTheme()> theme_;
  std::string label_;
  std::function<void()> onTap_;
  PinnedNewSessionChipFace face_;
  double labelWidth_ = 0;
  bool pressed_ = false;
};

PinnedNewSessionChip::PinnedNewSessionChip(Gtk::Widget& list, VirtualList& scroll, std::function<void()> onTap,
                                           std::function<AppTheme()> theme, L10nContext l10n)
    : scroll_(scroll), onTap_(std::move(onTap)), theme_(std::move(theme)) {
  // Reads onTap_ at the moment of the tap, so setOnTap() works without rebuilding the chip.
  chip_ = std::make_unique<AccentChip>(theme_, l10n, [this] {
    if (onTap_) onTap_();
  });
  add(list);
  add_overlay(*chip_);
  // The chip starts hidden, so the pointer goes through to the list; refresh() turns this off once
  // the chip is visible.
  set_overlay_pass_through(*chip_, true);
  // Gone from the screen, it is gone for screen readers too: shown only
  // while it is shown or sliding away.
  chip_->set_no_show_all(true);
  chip_->hide();
  scrolled_ = scroll_.signalScrollNotification().connect(
      [this](const ScrollNotification& notification) { onScrollNotification(notification); });
  measured_ = scroll_.signalMetricsChanged().connect([this](const ScrollMetrics&) { readScrollPosition(); });
  // The first layout may have happened before this listened.
  signal_map().connect([this] { readScrollPosition(); });
  readScrollPosition();
}

PinnedNewSessionChip::~PinnedNewSessionChip() {
  // The list outlives this view and both handlers hold this, so they must be cut off here.
  scrolled_.disconnect();
  measured_.disconnect();
}

void PinnedNewSessionChip::setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

Gtk::Widget& PinnedNewSessionChip::button() { return *chip_; }

void PinnedNewSessionChip::onScrollNotification(const ScrollNotification& notification) {
  if (notification.kind == ScrollNotificationKind::start) model_.onScrollStart(notification.depth, loopNow());
  readScrollPosition();
}

void PinnedNewSessionChip::readScrollPosition() {
  // Stays empty until the list has a position; a 0 would claim that the list stands at its start.
  std::optional<double> offset;
  if (scroll_.hasScrollPosition()) offset = scroll_.scrollMetrics().fromStart();
  model_.onScroll(offset, loopNow());
  refresh();
}

void PinnedNewSessionChip::refresh() {
  const auto now = loopNow();
  const auto next = model_.face(now);
  // Clicks reach the list as soon as the chip stops being visible, even while it is still drawn
  // sliding away.
  if (next.visible != face_.visible) set_overlay_pass_through(*chip_, !next.visible);
  if (!(next == face_)) {
    face_ = next;
    chip_->showFace(face_);
    chip_->set_visible(face_.visible || face_.presence > 0);
  }
  if (!model_.animating(now)) {
    frames_.cancel();
  } else if (!frames_.isActive()) {
    // Each tick calls refresh() again, which cancels the timer once the animation ends. A running
    // timer is left alone, since restarting it on every scroll notice would keep putting off the
    // next tick.
    frames_ = Timer::periodic(std::chrono::milliseconds(16), [this] { refresh(); });
  }
}

}  // namespace vessa::ui
