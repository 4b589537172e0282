/*
 * Scales the widgets below a scope by one factor and lets them look that factor up by walking
 * their parents. A new factor rewrites the font rule, queues a resize of the whole subtree and
 * then emits factorChanged_, which UiScaleFollower turns into a callback for its widget.
 */
#include "ui/ui_scale/ui_scale_scope.h"

#include <gtkmm/stylecontext.h>

#include <cmath>
#include <string>

#include "domain/frame/ui_scale.h"

namespace vessa::ui {

UiScaleScope::UiScaleScope(Gtk::Widget& child, double factor) : css_(Gtk::CssProvider::create()) {
  set_visible_window(false);
  get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  add(child);
  setFactor(factor);
}

void UiScaleScope::setFactor(double factor) {
  // Written as a negation so that NaN, like zero and negative values, falls back to 1.
  if (!(factor > 0)) factor = 1;
  if (factor == factor_) return;
  factor_ = factor;
  // Font sizes inherit, so one rule on this node scales the text of every
  // stock widget below it.
  const auto percent = std::to_string(static_cast<int>(std::lround(factor_ * 100)));
  css_->load_from_data("* { font-size: " + percent + "%; }");
  // The kit's sizes follow the factor, not the style: every widget below is
  // measured again.
  forall([](Gtk::Widget& child) { resizeAll(child); });
  queue_resize();
  factorChanged_.emit();
}

void UiScaleScope::resizeAll(Gtk::Widget& widget) {
  widget.queue_resize();
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    container->forall([](Gtk::Widget& child) { resizeAll(child); });
  }
}

// The walk starts at the parent, so a scope asked about itself reports the factor of the scope
// around it.
double UiScaleScope::factorOf(const Gtk::Widget& widget) {
  for (auto* parent = widget.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<const UiScaleScope*>(parent)) return scope->factor_;
  }
  return 1;
}

int UiScaleScope::pixelsOf(const Gtk::Widget& widget, double length) {
  // Rounds to the nearest pixel: a length of 13 at factor 1.25 is 16.25 and gives 16.
  return static_cast<int>(std::lround(length * factorOf(widget)));
}

WindowMetrics UiScaleScope::metricsOf(const Gtk::Widget& widget, double width, double height) {
  WindowMetrics metrics;
  metrics.uiScale = factorOf(widget);
  metrics.width = scaledLength(width, metrics.uiScale);
  metrics.height = scaledLength(height, metrics.uiScale);
  return metrics;
}

UiScaleFollower::UiScaleFollower(Gtk::Widget& widget, std::function<void()> changed)
    : widget_(widget), changed_(std::move(changed)) {
  hierarchy_ = widget_.signal_hierarchy_changed().connect([this](Gtk::Widget*) { follow(); });
  follow();
}

UiScaleFollower::~UiScaleFollower() {
  hierarchy_.disconnect();
  factor_.disconnect();
}

void UiScaleFollower::follow() {
  // The old scope is let go first, so a moved widget hears at most one scope.
  factor_.disconnect();
  for (auto* parent = widget_.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<UiScaleScope*>(parent)) {
      factor_ = scope->signalFactorChanged().connect([this] { check(); });
      break;
    }
  }
  check();
}

void UiScaleFollower::check() {
  const double factor = UiScaleScope::factorOf(widget_);
  // seen_ starts at 1, so a follower built under another factor runs the callback inside its
  // constructor.
  if (factor == seen_) return;
  seen_ = factor;
  changed_();
}

}  // namespace vessa::ui
