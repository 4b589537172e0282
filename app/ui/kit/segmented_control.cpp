#include "ui/kit/segmented_control.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <cmath>

#include "core/event_loop.h"
#include "state/kit/color_transition.h"
#include "ui/frame/ui_scale_scope.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {

class AppSegmentedControl::Segment : public Gtk::Button {
 public:
  Segment(AppSegmentedControl& control, int index) : control_(control), index_(index) {
    const auto& segment = control_.segments_[static_cast<std::size_t>(index_)];
    set_can_focus(true);
    set_relief(Gtk::RELIEF_NONE);
    set_sensitive(segment.enabled);
    get_accessible()->set_name(segment.label);
    get_accessible()->set_role(Atk::ROLE_TOGGLE_BUTTON);
    if (segment.tooltip) get_accessible()->set_description(*segment.tooltip);
  }
  ~Segment() override {
    if (tick_ != 0) remove_tick_callback(tick_);
  }
  std::optional<Argb> drawnFill() const { return drawnFill_; }
  // The move starts with the change, drawn or not.
  void follow() {
    fill_.at(segmentFill(paint().selected, control_.theme_().colorScheme), EventLoop::current().clock().monotonicNow());
    queue_resize();
  }

  SegmentPaint paint() const {
    const auto& segment = control_.segments_[static_cast<std::size_t>(index_)];
    return {segment.label, segment.icon, segment.value == control_.selected_, segment.enabled};
  }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    auto boxes = layoutSegmentedControl({paint()}, control_.theme_().fontFamily);
    minimum = natural = static_cast<int>(std::ceil(boxes.front().width * UiScaleScope::factorOf(*this)));
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = UiScaleScope::pixelsOf(*this, 40);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    auto theme = control_.theme_();
    auto segment = paint();
    const auto now = EventLoop::current().clock().monotonicNow();
    segment.fill = fill_.at(segmentFill(segment.selected, theme.colorScheme), now);
    drawnFill_ = segment.fill;
    redrawWhileMoving(*this, tick_, [this](MonoTime at) { return fill_.moving(at); });
    const double scale = UiScaleScope::factorOf(*this);
    cr->scale(scale, scale);
    paintSegment(cr->cobj(), segment, index_, static_cast<int>(control_.segments_.size()),
                 get_allocated_width() / scale, theme.colorScheme, theme.fontFamily, has_visible_focus());
    return true;
  }
  void on_clicked() override {
    const auto& segment = control_.segments_[static_cast<std::size_t>(index_)];
    // A selected or disabled segment has nothing to do.
    if (segment.value == control_.selected_ || !segment.enabled) return;
    if (control_.onChanged_) control_.onChanged_(segment.value);
  }

 private:
  AppSegmentedControl& control_;
  int index_;
  // A new selection moves the fill in 200 ms.
  ColorTransition fill_{milliseconds(200)};
  std::optional<Argb> drawnFill_;
  guint tick_ = 0;
};

AppSegmentedControl::AppSegmentedControl(std::vector<AppSegmentedSegment> segments, std::string selected,
                                         std::function<void(const std::string&)> onChanged,
                                         std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      segments_(std::move(segments)),
      selected_(std::move(selected)),
      onChanged_(std::move(onChanged)),
      theme_(std::move(theme)) {
  // GTK places whole pixels: the design's gap of 2.5 becomes 3.
  set_spacing(3);
  set_halign(Gtk::ALIGN_START);
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
    buttons_.push_back(std::make_unique<Segment>(*this, i));
    pack_start(*buttons_.back(), Gtk::PACK_SHRINK);
  }
  update();
}

AppSegmentedControl::~AppSegmentedControl() = default;

void AppSegmentedControl::showTooltip(const std::string& value) {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (segments_[i].value != value || !segments_[i].tooltip) continue;
    tooltip_ = std::make_unique<Gtk::Popover>(*buttons_[i]);
    tooltip_->set_modal(false);
    tooltip_->set_position(Gtk::POS_TOP);
    tooltip_->get_style_context()->add_class("kit-tooltip");
    auto* text = Gtk::make_managed<Gtk::Label>(*segments_[i].tooltip);
    tooltip_->add(*text);
    text->show();
    tooltip_->get_accessible()->set_role(Atk::ROLE_TOOL_TIP);
    tooltip_->popup();
    tooltipShown_ = Timer::oneShot(seconds(3), [this] { tooltip_.reset(); });
    return;
  }
}

Gtk::Popover* AppSegmentedControl::shownTooltip() const { return tooltip_.get(); }

void AppSegmentedControl::update() {
  // The selected segment's label is heavier, so widths change too.
  for (auto& button : buttons_) button->follow();
}

void AppSegmentedControl::setSelected(std::string value) {
  selected_ = std::move(value);
  update();
}

std::optional<Argb> AppSegmentedControl::drawnFill(int index) const {
  return buttons_.at(static_cast<std::size_t>(index))->drawnFill();
}

std::vector<Gtk::Widget*> AppSegmentedControl::segmentWidgets() const {
  std::vector<Gtk::Widget*> widgets;
  for (const auto& button : buttons_) widgets.push_back(button.get());
  return widgets;
}

}  // namespace vessa::ui
