/*
 * Draws a real Gtk::Button entirely through the kit's painter. Most setters write into one paint_
 * record and queue a redraw, or a resize where the size may change. on_draw adds what depends on
 * the moment, such as sensitivity, focus, theme and animation progress, and passes the record on.
 * The icon switch and the colour change both run on the event loop's clock, and on_draw asks for
 * further frames while either is moving.
 */
#include "ui/kit/action_button.h"

#include <algorithm>

#include "core/async/event_loop.h"
#include "domain/kit/animation_curves.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {

AppActionButton::AppActionButton(std::string label, ActionStyle style, std::function<AppTheme()> theme,
                                 std::optional<KitIcon> icon, bool iconOnly)
    : theme_(std::move(theme)) {
  paint_.label = std::move(label);
  paint_.style = style;
  paint_.icon = icon;
  // Icon-only needs an icon: without one the flag is dropped, so the button still shows its label.
  paint_.iconOnly = iconOnly && icon.has_value();
  // Set before the first draw because the size requests lay out the same paint_ record.
  paint_.fontFamily = theme_().fontFamily;
  set_can_focus(true);
  set_relief(Gtk::RELIEF_NONE);
  get_style_context()->add_class("kit-action-button");
  get_accessible()->set_name(paint_.label);
  // Gives an icon-only button its label as tooltip from the start.
  setTooltip(std::nullopt);
}

AppActionButton::~AppActionButton() {
  tooltipKey_.detach(*this);
  // Gone already when its window was destroyed first.
  if (gobj() == nullptr) return;
  // An id of 0 means that no tick is registered.
  if (colorTick_ != 0) remove_tick_callback(colorTick_);
  if (iconTick_ != 0) remove_tick_callback(iconTick_);
}

void AppActionButton::switchIcon(KitIcon icon, std::optional<Argb> foreground, Duration duration) {
  const auto now = EventLoop::current().clock().monotonicNow();
  // Only a change from one icon to a different one is animated. With no icon before, or the same
  // one, the new values apply at once.
  if (paint_.icon && paint_.icon != icon) {
    auto theme = theme_();
    // Worked out before the new foreground is stored, so the old icon fades out in the colour it
    // had.
    const Argb shown =
        actionButtonColors(paint_.style, theme.colorScheme, is_sensitive(), paint_.active, paint_.foreground)
            .foreground;
    iconChange_ = IconChange{*paint_.icon, shown, now, duration};
  }
  paint_.icon = icon;
  paint_.foreground = foreground;
  queue_draw();
}

void AppActionButton::setActive(bool active) {
  paint_.active = active;
  queue_draw();
}

void AppActionButton::setRunning(bool running) {
  running_ = running;
  queue_draw();
}

void AppActionButton::setDimmed(bool dimmed) {
  dimmed_ = dimmed;
  queue_draw();
}

void AppActionButton::setIcon(std::optional<KitIcon> icon) {
  paint_.icon = icon;
  queue_draw();
}

void AppActionButton::setLabel(std::string label) {
  paint_.label = std::move(label);
  get_accessible()->set_name(paint_.label);
  queue_resize();
}

void AppActionButton::setForeground(std::optional<Argb> foreground) {
  paint_.foreground = foreground;
  queue_draw();
}

void AppActionButton::setIconFill(std::optional<double> fill) {
  paint_.iconFill = fill;
  queue_resize();
}

void AppActionButton::setTooltip(std::optional<std::string> tooltip) {
  tooltip_ = std::move(tooltip);
  std::optional<std::string> text = tooltip_;
  // A tooltip set by the caller wins; the label stands in only on an icon-only button.
  if (!text && paint_.iconOnly) text = paint_.label;
  // A tooltip shown on demand stays up while its text stays the same.
  if (attachedTooltip_ && *attachedTooltip_ == text) return;
  attachedTooltip_ = text;
  tooltipKey_.detach(*this);
  if (text) {
    set_tooltip_text(*text);
    tooltipKey_.attach(*this, *text);
  } else {
    set_has_tooltip(false);
  }
}

void AppActionButton::setTooltipKey(TooltipKey key) {
  tooltipKey_.detach(*this);
  tooltipKey_ = std::move(key);
  // Forgets what was applied; otherwise setTooltip() would see the same text, return early and
  // never attach the new key.
  attachedTooltip_.reset();
  setTooltip(tooltip_);
}

void AppActionButton::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Scaled, then cut to whole pixels: a width of 85 at a factor of 1.25 is 106.25 and asks for
  // 106.
  minimum = natural = static_cast<int>(layoutActionButton(paint_).width * UiScaleScope::factorOf(*this));
}

void AppActionButton::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(layoutActionButton(paint_).height * UiScaleScope::factorOf(*this));
}

bool AppActionButton::on_enter_notify_event(GdkEventCrossing* event) {
  paint_.hovered = true;
  queue_draw();
  return Gtk::Button::on_enter_notify_event(event);
}

bool AppActionButton::on_leave_notify_event(GdkEventCrossing* event) {
  paint_.hovered = false;
  queue_draw();
  return Gtk::Button::on_leave_notify_event(event);
}

bool AppActionButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Dimming changes only the painted state; the button stays sensitive and can still be clicked.
  paint_.enabled = is_sensitive() && !dimmed_;
  paint_.focused = has_visible_focus();
  auto theme = theme_();
  paint_.fontFamily = theme.fontFamily;
  paint_.running.reset();
  if (running_) {
    paint_.running = ActionButtonPaint::RunningDot{
        theme.statusColors.success,
        paint_.style == ActionStyle::bare ? theme.colorScheme.surface : theme.frameBackground};
  }
  const auto drawnAt = EventLoop::current().clock().monotonicNow();
  paint_.iconSwitch.reset();
  if (iconChange_) {
    // Progress from 0 to 1. With a duration of 200 ms, 50 ms after the start t is 0.25: the old
    // icon gets easeInCurve(0.75) and the new one easeOutCurve(0.25). From 1 on the change is
    // dropped and the new icon is drawn alone.
    const double t = std::chrono::duration<double>(drawnAt - iconChange_->start) / iconChange_->duration;
    if (t >= 1) {
      iconChange_.reset();
    } else {
      paint_.iconSwitch =
          ActionButtonPaint::IconSwitch{iconChange_->from, iconChange_->foreground, easeInCurve(1 - std::max(0.0, t)),
                                        easeOutCurve(std::max(0.0, t))};
    }
  }
  redrawWhileMoving(*this, iconTick_,
                    [this](MonoTime at) { return iconChange_ && at < iconChange_->start + iconChange_->duration; });
  // The bare style skips the colour transition, so no colour tick is started for it here.
  if (paint_.style != ActionStyle::bare) {
    const auto now = drawnAt;
    paint_.colors = colors_.at(
        actionButtonColors(paint_.style, theme.colorScheme, paint_.enabled, paint_.active, paint_.foreground), now);
    redrawWhileMoving(*this, colorTick_, [this](MonoTime at) { return colors_.moving(at); });
  }
  // Laid out after the font family is updated above, as the layout depends on paint_. The box is
  // in unscaled units, hence the factor in the centring and the scale before painting.
  auto box = layoutActionButton(paint_);
  const double scale = UiScaleScope::factorOf(*this);
  cr->save();
  // Centred in whatever the parent gave it.
  cr->translate((get_allocated_width() - box.width * scale) / 2, (get_allocated_height() - box.height * scale) / 2);
  cr->scale(scale, scale);
  paintActionButton(cr->cobj(), paint_, theme.colorScheme);
  cr->restore();
  return true;
}

}  // namespace vessa::ui
