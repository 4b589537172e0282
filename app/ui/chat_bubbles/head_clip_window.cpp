/*
 * Clips a tall child to its head and picks the cut so that no text line is sliced. Allocation
 * gives the child its full height and books a measure; this runs once a frame passes without
 * layout, finds the line at the bottom edge and updates the shared clip state. The trim in that
 * state feeds the size requests, and its clipped flag selects the faded paint. Since a changed
 * state queues another layout, the cycle repeats until measuring yields nothing new.
 */
#include "ui/chat_bubbles/head_clip_window.h"

#include <algorithm>
#include <cmath>

#include "ui/chat_bubbles/trailing_meta_layout.h"
#include "ui/markdown_code/code_text_view.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {

namespace {

// The row of a code block's text under `y` of `clip`: its rows are one
// height, painted without a layout to hit-test.
std::optional<LineBounds> codeRowAt(Gtk::Widget& clip, Gtk::Widget& widget, double y) {
  if (!widget.get_visible()) return std::nullopt;
  if (auto* code = dynamic_cast<CodeTextView*>(&widget)) {
    int left = 0, top = 0;
    const double row = code->codeLayout().lineHeight();
    if (!(row > 0) || !code->translate_coordinates(clip, 0, 0, left, top)) return std::nullopt;
    const double local = y - top;
    if (local < 0 || local >= code->codeLayout().height()) return std::nullopt;
    // With the block's top at 40 and rows 18 high, y = 100 is 60 into the text and falls in the
    // fourth row, 94 to 112.
    const double rowTop = top + std::floor(local / row) * row;
    return LineBounds{rowTop, rowTop + row};
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) {
      if (auto found = codeRowAt(clip, *child, y)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

// Paragraph origins are shifted from the coordinates of `content` into those of `clip` before the
// lookup. Paragraphs are tried first, code blocks only when none of them has a line at `y`.
// Returns nothing when the two widgets cannot be mapped onto each other.
std::optional<LineBounds> lineBoundsAt(Gtk::Widget& clip, Gtk::Widget& content, double y) {
  int originX = 0, originY = 0;
  if (&content != &clip && !content.translate_coordinates(clip, 0, 0, originX, originY)) return std::nullopt;
  auto paragraphs = TrailingMetaLayout::collectParagraphs(content, true);
  for (auto& paragraph : paragraphs) {
    paragraph.origin.x += originX;
    paragraph.origin.y += originY;
  }
  if (auto line = lineBoundsAmong(paragraphs, clip.get_allocated_width(), y)) return line;
  return codeRowAt(clip, content, y);
}

HeadClipWindow::HeadClipWindow(Gtk::Widget& child, double maxHeight, std::function<void(bool clipped)> onClipChanged)
    : maxHeight_(maxHeight), onClipChanged_(std::move(onClipChanged)) {
  // A window of its own clips the child's windows too, for input as well
  // as for painting.
  set_visible_window(true);
  set_app_paintable(true);
  add(child);
}

HeadClipWindow::~HeadClipWindow() = default;

void HeadClipWindow::setMaxHeight(double maxHeight) {
  if (maxHeight == maxHeight_) return;
  maxHeight_ = maxHeight;
  // The old trim belonged to the old maximum and would shorten the new window until the next
  // measure.
  state_.trim = 0;
  reportNext_ = true;
  queue_resize();
}

double HeadClipWindow::windowHeight() const { return std::max(0.0, maxHeight_ - state_.trim); }

bool HeadClipWindow::clipping() const { return childHeight_ > get_allocated_height() + 0.01; }

int HeadClipWindow::childHeightFor(int width) const {
  const auto* child = get_child();
  if (!child || !child->get_visible()) return 0;
  int minimum = 0, natural = 0;
  child->get_preferred_height_for_width(width, minimum, natural);
  return natural;
}

Gtk::SizeRequestMode HeadClipWindow::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void HeadClipWindow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const auto* child = get_child(); child && child->get_visible()) child->get_preferred_width(minimum, natural);
}

void HeadClipWindow::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  // A trim of 12 off a maximum of 200 leaves a 500 px child 188 px, while a 90 px child keeps its
  // 90.
  const int window = static_cast<int>(std::lround(windowHeight()));
  minimum = natural = std::min(childHeightFor(width), window);
}

void HeadClipWindow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int ignored = 0, width = 0;
  get_preferred_width_vfunc(ignored, width);
  get_preferred_height_for_width_vfunc(width, minimum, natural);
}

void HeadClipWindow::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void HeadClipWindow::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (get_realized()) {
    get_window()->move_resize(allocation.get_x(), allocation.get_y(), allocation.get_width(),
                              allocation.get_height());
  }
  // The child takes all the height it needs; the window shows its head.
  childHeight_ = childHeightFor(allocation.get_width());
  if (auto* child = get_child(); child && child->get_visible()) {
    // Runs past the window's bottom when the child is taller, and is at least 1 px high even for a
    // child that asks for nothing.
    Gtk::Allocation inner(0, 0, allocation.get_width(), std::max(1, childHeight_));
    child->size_allocate(inner);
  }
  // Without a frame clock the frame stays unset, and then nothing holds back the measure.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
  laidOutInFrame_ = clock ? std::optional<gint64>(gdk_frame_clock_get_frame_counter(clock)) : std::nullopt;
  scheduleMeasure();
}

void HeadClipWindow::on_map() {
  Gtk::EventBox::on_map();
  scheduleMeasure();
}

void HeadClipWindow::scheduleMeasure() {
  if (measureScheduled_) return;
  measureScheduled_ = true;
  // The weak reference lets the callback outlive the window; it then does nothing.
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->frameEnded();
  });
}

void HeadClipWindow::frameEnded() {
  // Cleared first, or the rescheduling below would return at once and no measure would follow.
  measureScheduled_ = false;
  // Mapping schedules again.
  if (!get_mapped()) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
  // Laid out in the frame that just ended: layout may still be moving
  // (streaming text, an animation), so wait for a frame that leaves it be.
  if (clock && laidOutInFrame_ == gdk_frame_clock_get_frame_counter(clock)) {
    scheduleMeasure();
    return;
  }
  measure();
}

void HeadClipWindow::measure() {
  auto* child = get_child();
  if (!child || !child->get_visible() || child->get_allocated_width() <= 1) return;
  ++measures_;
  const double childHeight = child->get_allocated_height();
  std::optional<LineBounds> line;
  // Only a child that exceeds the maximum by more than rounding needs a line. The probe sits 1 px
  // inside the untrimmed window, so an earlier trim does not move it.
  if (childHeight > maxHeight_ + 0.5) line = lineBoundsAt(*this, *child, maxHeight_ - 1);
  auto next = measureHeadClip(childHeight, maxHeight_, line, state_);
  // An unchanged result still goes on when a report is owed; the early return above leaves that
  // debt standing.
  if (!next && !reportNext_) return;
  reportNext_ = false;
  if (next) state_ = *next;
  queue_resize();
  queue_draw();
  if (onClipChanged_) onClipChanged_(state_.clipped);
}

bool HeadClipWindow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  auto* child = get_child();
  if (!child) return true;
  if (!state_.clipped) {
    propagate_draw(*child, cr);
    return true;
  }
  const double height = get_allocated_height();
  const auto stops = headClipFadeStops(height);
  // Child and mask meet in a group of their own, so the mask does not erase what was painted
  // beneath the child.
  cr->push_group();
  propagate_draw(*child, cr);
  auto fade = Cairo::LinearGradient::create(0, 0, 0, height > 0 ? height : 1);
  fade->add_color_stop_rgba(stops[0], 0, 0, 0, 1);
  fade->add_color_stop_rgba(stops[1], 0, 0, 0, 1);
  fade->add_color_stop_rgba(stops[2], 0, 0, 0, 0);
  // Keeps only what the mask covers: the last 12 px fade out.
  cr->set_operator(Cairo::OPERATOR_DEST_IN);
  cr->set_source(fade);
  cr->paint();
  cr->pop_group_to_source();
  cr->set_operator(Cairo::OPERATOR_OVER);
  cr->paint();
  return true;
}

}  // namespace vessa::ui
