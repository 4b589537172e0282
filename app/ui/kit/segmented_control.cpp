/*
 * Builds a row of buttons from a list of segments and paints them itself, with either plain text
 * or widgets made by the caller's functions on top. The control holds the segments, the selection
 * and the theme; a button holds an index and reads the rest through the control, so the list must
 * be in place before a button is. Changing the list or the selection ends in update(), where the
 * buttons start their fill change, rebuild views if needed and ask for a new size. A click only
 * reports a value; setSelected applies it.
 */
#include "ui/kit/segmented_control.h"

#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/popover.h>

#include <cmath>

#include "core/async/event_loop.h"
#include "state/kit/color_transition.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {
namespace {

// A label or glyph of a segment whose other content is views: painted as
// the plain segments paint theirs.
class SegmentText : public Gtk::DrawingArea {
 public:
  SegmentText(std::function<KitText(cairo_t*)> text, Argb color, double opacity)
      : text_(std::move(text)), color_(color), opacity_(opacity) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    // Size requests come without a cairo context, so the text is measured on a scratch one.
    ScratchContext scratch;
    minimum = natural = static_cast<int>(std::ceil(text_(scratch.cr).width() * UiScaleScope::factorOf(*this)));
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    ScratchContext scratch;
    minimum = natural = static_cast<int>(std::ceil(text_(scratch.cr).height() * UiScaleScope::factorOf(*this)));
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double scale = UiScaleScope::factorOf(*this);
    cr->scale(scale, scale);
    text_(cr->cobj()).paint(cr->cobj(), 0, 0, color_, opacity_);
    return true;
  }

 private:
  std::function<KitText(cairo_t*)> text_;
  Argb color_;
  double opacity_;
};

// One view function is enough to make the whole segment a row of widgets, label and icon included.
// A trailing builder counts even while the segment is unselected and its view is not shown.
bool hasViews(const AppSegmentedSegment& segment) {
  return segment.leading || segment.trailingBuilder || segment.builder;
}

}  // namespace

// One button of the row. A plain segment has no child widget and is painted whole; one with views
// has a child row drawn over a painted surface. After place() binds the button to an index,
// follow() must run to bring the fill and the content up to date.
class AppSegmentedControl::Segment : public Gtk::Button {
 public:
  Segment(AppSegmentedControl& control, int index) : control_(control) {
    set_can_focus(true);
    set_relief(Gtk::RELIEF_NONE);
    get_accessible()->set_role(Atk::ROLE_TOGGLE_BUTTON);
    place(index);
  }
  ~Segment() override {
    // The tick callback works on this button's members, so it must not outlive them.
    if (tick_ != 0) remove_tick_callback(tick_);
    tooltipKey_.detach(*this);
  }
  const AppSegmentedSegment& segment() const { return control_.segments_[static_cast<std::size_t>(index_)]; }
  const TooltipKey& tooltipKey() const { return tooltipKey_; }
  std::optional<Argb> drawnFill() const { return drawnFill_; }

  // Shows the segment at `index` of the control's segments.
  void place(int index) {
    index_ = index;
    const auto& shown = segment();
    set_sensitive(shown.enabled);
    get_accessible()->set_name(shown.label);
    get_accessible()->set_description(shown.tooltip.value_or(""));
    // The old key is detached before it is overwritten, while it can still be reached. A segment
    // that brings no key gets a fresh one, so showTooltip works for it too.
    tooltipKey_.detach(*this);
    tooltipKey_ = shown.tooltipKey.value_or(TooltipKey());
    if (shown.tooltip) tooltipKey_.attach(*this, *shown.tooltip);
    // The new segment may bring other view functions with the same selection state, so the next
    // follow() has to build again.
    builtFor_.reset();
  }

  // The move starts with the change, drawn or not.
  void follow() {
    const bool selected = paint().selected;
    // The returned colour is not needed here: asking now gives the transition its new target at
    // this moment, instead of at the next paint.
    fill_.at(segmentFill(selected, control_.theme_().colorScheme), EventLoop::current().clock().monotonicNow());
    if (hasViews(segment())) {
      // An empty builtFor_ differs from both true and false, so a newly placed segment gets its
      // views built here.
      if (builtFor_ != selected) buildContent(selected);
    } else if (get_child() != nullptr) {
      // A reused button can still hold the row of its former segment; without it the button paints
      // itself again.
      remove();
    }
    queue_resize();
  }

  SegmentPaint paint() const {
    const auto& shown = segment();
    // Selection goes by value, not by index: two segments with the same value would both be
    // painted as selected.
    return {shown.label, shown.icon, shown.value == control_.selected_, shown.enabled};
  }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    if (const auto* content = get_child()) {
      int childMinimum = 0, childNatural = 0;
      content->get_preferred_width(childMinimum, childNatural);
      // At a scale of 1, content 60 wide asks for 60 + 2 * 14 = 88.
      minimum = natural = childNatural + 2 * UiScaleScope::pixelsOf(*this, 14);
      return;
    }
    // Laid out as if it were the only segment, which gives its own width in design units.
    auto boxes = layoutSegmentedControl({paint()}, control_.theme_().fontFamily);
    minimum = natural = static_cast<int>(std::ceil(boxes.front().width * UiScaleScope::factorOf(*this)));
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = UiScaleScope::pixelsOf(*this, 40);
  }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    Gtk::Button::on_size_allocate(allocation);
    auto* content = get_child();
    if (content == nullptr) return;
    // The theme's button padding does not apply: the content sits 14 in from
    // either end, centred across.
    const int padding = UiScaleScope::pixelsOf(*this, 14);
    int minimum = 0, natural = 0;
    content->get_preferred_height(minimum, natural);
    const int height = std::min(natural, allocation.get_height());
    // In a button 40 high, a row of 20 starts 10 down. The width is held to at least 1, as a very
    // narrow button would leave nothing or less between the paddings.
    Gtk::Allocation inner(allocation.get_x() + padding, allocation.get_y() + (allocation.get_height() - height) / 2,
                          std::max(1, allocation.get_width() - 2 * padding), height);
    content->size_allocate(inner);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    auto theme = control_.theme_();
    auto shown = paint();
    const auto now = EventLoop::current().clock().monotonicNow();
    shown.fill = fill_.at(segmentFill(shown.selected, theme.colorScheme), now);
    drawnFill_ = shown.fill;
    redrawWhileMoving(*this, tick_, [this](MonoTime at) { return fill_.moving(at); });
    const double scale = UiScaleScope::factorOf(*this);
    // The painters take design units, and cr->scale turns them back into pixels: 150 pixels at a
    // scale of 1.5 are passed as 100.
    const double width = get_allocated_width() / scale;
    const int count = static_cast<int>(control_.segments_.size());
    auto* content = get_child();
    cr->save();
    cr->scale(scale, scale);
    if (content == nullptr) {
      paintSegment(cr->cobj(), shown, index_, count, width, theme.colorScheme, theme.fontFamily, has_visible_focus());
      cr->restore();
      return true;
    }
    paintSegmentSurface(cr->cobj(), *shown.fill, index_, count, width);
    // The child's allocation is already in scaled pixels and its texts scale themselves, so it
    // must be drawn without the scale set above.
    cr->restore();
    propagate_draw(*content, cr);
    // Drawn after the content so that the views cannot cover it.
    if (has_visible_focus()) {
      cr->scale(scale, scale);
      paintSegmentFocus(cr->cobj(), segmentContent(shown.selected, theme.colorScheme), index_, count, width);
    }
    return true;
  }
  void on_clicked() override {
    const auto& shown = segment();
    // A selected or disabled segment has nothing to do.
    if (shown.value == control_.selected_ || !shown.enabled) return;
    if (control_.onChanged_) control_.onChanged_(shown.value);
  }

 private:
  // The views depend on the content colour, so a change of selection makes
  // them anew.
  void buildContent(bool selected) {
    if (get_child() != nullptr) remove();
    builtFor_ = selected;
    const auto& shown = segment();
    auto theme = control_.theme_();
    const Argb content = segmentContent(selected, theme.colorScheme);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    auto put = [row](Gtk::Widget* view) {
      // A view function may return null, which leaves its place in the row empty.
      if (view == nullptr) return;
      view->set_valign(Gtk::ALIGN_CENTER);
      row->pack_start(*view, Gtk::PACK_SHRINK);
    };
    if (shown.builder) {
      put(shown.builder(content));
    } else {
      const int gap = UiScaleScope::pixelsOf(*this, 6);
      Gtk::Widget* lead = nullptr;
      if (shown.leading) {
        lead = shown.leading();
      } else if (shown.icon) {
        // Icon, label and style are captured by value: these widgets are measured and drawn after
        // this call, when the segment list may have been replaced.
        lead = Gtk::make_managed<SegmentText>(
            [icon = *shown.icon](cairo_t* cr) { return KitText::icon(cr, icon, 16); }, content, 1);
      }
      // The gap belongs to the leading view, so a label without one starts right at the padding.
      if (lead != nullptr) lead->set_margin_end(gap);
      put(lead);
      put(Gtk::make_managed<SegmentText>(
          [label = shown.label, style = segmentLabelStyle(selected, theme.fontFamily)](cairo_t* cr) {
            return KitText(cr, label, style);
          },
          content, shown.enabled ? 1 : 0.5));
      if (selected && shown.trailingBuilder) put(shown.trailingBuilder(content));
    }
    Gtk::Button::add(*row);
    // GTK 3 widgets start hidden, and this row can be built while the control is already on show.
    row->show_all();
  }
  AppSegmentedControl& control_;
  int index_ = 0;
  // A new selection moves the fill in 200 ms.
  ColorTransition fill_{milliseconds(200)};
  std::optional<Argb> drawnFill_;
  guint tick_ = 0;
  TooltipKey tooltipKey_;
  // The selection the views were made for; none when there are none.
  std::optional<bool> builtFor_;
};

AppSegmentedControl::AppSegmentedControl(std::vector<AppSegmentedSegment> segments, std::string selected,
                                         std::function<void(const std::string&)> onChanged,
                                         std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      selected_(std::move(selected)),
      onChanged_(std::move(onChanged)),
      theme_(std::move(theme)) {
  // GTK places whole pixels: the design's gap of 2.5 becomes 3.
  set_spacing(3);
  set_halign(Gtk::ALIGN_START);
  setSegments(std::move(segments));
}

AppSegmentedControl::~AppSegmentedControl() = default;

void AppSegmentedControl::setSegments(std::vector<AppSegmentedSegment> segments) {
  // The old keys are copied first because a button reads its segment through the control's list.
  // Once that is replaced, an old index may name another segment or lie past the end.
  std::vector<std::optional<std::string>> keptKeys;
  for (auto& button : buttons_) {
    keptKeys.push_back(button->segment().key);
    // All buttons leave the box so that packing them again in list order gives the new positions;
    // buttons_ keeps them alive meanwhile.
    Gtk::Box::remove(*button);
  }
  segments_ = std::move(segments);
  std::vector<std::unique_ptr<Segment>> next;
  for (int i = 0; i < static_cast<int>(segments_.size()); ++i) {
    const auto& key = segments_[static_cast<std::size_t>(i)].key;
    std::unique_ptr<Segment> reused;
    // A segment without a key skips the search and gets a new button. A button once taken leaves a
    // null entry, so duplicate keys cannot claim it twice. With old keys a, b and new keys b, c,
    // the second button moves to index 0 and index 1 gets a new one.
    for (std::size_t old = 0; key && old < buttons_.size(); ++old) {
      if (buttons_[old] && keptKeys[old] == key) {
        reused = std::move(buttons_[old]);
        break;
      }
    }
    if (reused) {
      reused->place(i);
    } else {
      reused = std::make_unique<Segment>(*this, i);
    }
    pack_start(*reused, Gtk::PACK_SHRINK);
    reused->show();
    next.push_back(std::move(reused));
  }
  // Old buttons that no segment claimed are destroyed by this assignment.
  buttons_ = std::move(next);
  update();
}

void AppSegmentedControl::showTooltip(const std::string& value) {
  for (auto& button : buttons_) {
    if (button->segment().value != value || !button->segment().tooltip) continue;
    // Kept so that shownTooltip() can ask this key later.
    shown_ = button->tooltipKey();
    shown_.show();
    return;
  }
}

Gtk::Popover* AppSegmentedControl::shownTooltip() const { return shown_.shown(); }

void AppSegmentedControl::update() {
  // The selected segment's label is heavier, so widths change too.
  for (auto& button : buttons_) button->follow();
}

void AppSegmentedControl::setSelected(std::string value) {
  // A value that matches no segment leaves the control with none selected.
  selected_ = std::move(value);
  update();
}

std::optional<Argb> AppSegmentedControl::drawnFill(int index) const {
  // at() throws on a bad index; a negative one becomes a huge number in the cast and is caught as
  // well.
  return buttons_.at(static_cast<std::size_t>(index))->drawnFill();
}

std::vector<Gtk::Widget*> AppSegmentedControl::segmentWidgets() const {
  std::vector<Gtk::Widget*> widgets;
  for (const auto& button : buttons_) widgets.push_back(button.get());
  return widgets;
}

Gtk::Widget* AppSegmentedControl::segmentWithGlobalKey(const std::string& globalKey) const {
  for (const auto& button : buttons_) {
    // A segment without a global key is unequal to any string; among duplicates the first in order
    // wins.
    if (button->segment().globalKey == globalKey) return button.get();
  }
  return nullptr;
}

}  // namespace vessa::ui
