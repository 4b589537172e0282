/*
 * Limits how wide content gets, centres it and makes its height follow the width it really has.
 * WidthClamp does the measuring and remembers the last width it was given; when that changes it
 * asks for another layout pass from an idle call. CenteredList puts one clamp around a whole
 * scrolling column, while CenteredReverseList wraps each item of a virtual list in a clamp of its
 * own.
 */
#include "ui/kit/centered_list.h"

#include <glibmm/main.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace vessa::ui {

namespace {

// Shorter content rests at the bottom, where item 0 is.
VirtualList::Options reverseListOptions(int padding) {
  VirtualList::Options options;
  options.reversed = true;
  options.center = false;
  options.padding = padding;
  return options;
}

}  // namespace

// Negative limits count as zero, so the width sums below never grow from a negative padding.
WidthClamp::WidthClamp(int maxWidth, int padding) : maxWidth_(std::max(0, maxWidth)), padding_(std::max(0, padding)) {}

// The idle call captures this and must not outlive the widget.
WidthClamp::~WidthClamp() { remeasure_.disconnect(); }

Gtk::SizeRequestMode WidthClamp::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// The child's natural width is capped, but never below its minimum. With maximum 600 and padding
// 16, a child of 200 to 800 gives 232 and 632; one with minimum 700 gives 732 for both.
void WidthClamp::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 2 * padding_;
  const auto* child = get_child();
  if (!child || !child->get_visible()) return;
  int childMinimum = 0, childNatural = 0;
  child->get_preferred_width(childMinimum, childNatural);
  minimum += childMinimum;
  natural += std::max(childMinimum, std::min(childNatural, maxWidth_));
}

void WidthClamp::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // A caller that gives no width gets the height for the last allocated one, so wrapped text is
  // measured as it is really laid out.
  if (laidOutWidth_ > 0) {
    get_preferred_height_for_width_vfunc(laidOutWidth_, minimum, natural);
    return;
  }
  minimum = natural = 0;
  const auto* child = get_child();
  if (child && child->get_visible()) child->get_preferred_height(minimum, natural);
}

void WidthClamp::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = 0;
  const auto* child = get_child();
  if (child && child->get_visible()) child->get_preferred_height_for_width(childWidthFor(width), minimum, natural);
}

int WidthClamp::childWidthFor(int width) const {
  const auto* child = get_child();
  int childMinimum = 0, childNatural = 0;
  if (child && child->get_visible()) child->get_preferred_width(childMinimum, childNatural);
  // Never narrower than the child can be drawn, even past the padding.
  return std::max(childMinimum, std::min(width - 2 * padding_, maxWidth_));
}

void WidthClamp::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (allocation.get_width() != laidOutWidth_) {
    laidOutWidth_ = allocation.get_width();
    // A new request during an allocation would be lost: measure again after it.
    if (!remeasure_.connected()) {
      remeasure_ = Glib::signal_idle().connect([this] {
        queue_resize();
        // False ends the idle source, after which connected() is false and the next width change
        // can queue again.
        return false;
      });
    }
  }
  auto* child = get_child();
  if (!child || !child->get_visible()) return;
  const int width = childWidthFor(allocation.get_width());
  int minimum = 0, natural = 0;
  child->get_preferred_height_for_width(width, minimum, natural);
  // Half of the spare width goes to the left: a 600 wide child in 1000 starts at 200. A child
  // wider than the allocation starts at its left edge.
  const int x = allocation.get_x() + std::max(0, (allocation.get_width() - width) / 2);
  // The child gets at least its minimum height for this width, even when the allocation is still
  // based on an older one.
  child->size_allocate(Gtk::Allocation(x, allocation.get_y(), width, std::max(minimum, allocation.get_height())));
}

// Uses the clamp without limit or padding, only for its habit of measuring the height again at the
// allocated width.
Gtk::Widget* heightFollowingWidth(Gtk::Widget& view) {
  auto* clamp = Gtk::make_managed<WidthClamp>(std::numeric_limits<int>::max(), 0);
  clamp->add(view);
  clamp->show();
  return clamp;
}

CenteredList::CenteredList(const std::vector<Gtk::Widget*>& children, Options options)
    : clamp_(options.maxWidth, options.padding), column_(Gtk::ORIENTATION_VERTICAL, options.spacing) {
  set_name("centered-list");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The clamp pads only the sides, so the column brings the same padding above and below.
  column_.set_margin_top(options.padding);
  column_.set_margin_bottom(options.padding);
  for (auto* child : children) column_.pack_start(*child, Gtk::PACK_SHRINK);
  clamp_.add(column_);
  // The viewport gives a shorter column the whole view; centred in it, the
  // column sits in the middle until it is tall enough to scroll.
  clamp_.set_valign(Gtk::ALIGN_CENTER);
  add(clamp_);
  show_all_children();
}

CenteredReverseList::CenteredReverseList(int itemCount, std::function<Gtk::Widget*(int index)> itemBuilder,
                                         Options options)
    : VirtualList(
          Rows{.build =
                   [itemBuilder = std::move(itemBuilder), options](int index) -> Gtk::Widget* {
                     auto* clamp = Gtk::make_managed<WidthClamp>(options.maxWidth, options.padding);
                     // The builder's result is dereferenced at once, so it has to return a widget
                     // for each index.
                     clamp->add(*itemBuilder(index));
                     clamp->show_all();
                     return clamp;
                   },
               .keyForIndex = {},
               .indexForKey = {}},
          reverseListOptions(options.padding)) {
  set_name("centered-reverse-list");
  // Set once the base list has its rows and options, as the count is not among them.
  setItemCount(itemCount);
}

}  // namespace vessa::ui
