/*
 * Lays out a body widget and a small meta widget, with the meta at the end of the body's last text
 * line when it fits and below the body otherwise. Where the text ends is known only once the body
 * has an allocation, so a height request at a new width assumes the taller, stacked form.
 * on_size_allocate then allocates the body, reads its paragraphs, places the meta and records in
 * fitted_ the height that was really needed. If that differs from the height given, a resize is
 * queued and the next request at that width answers from fitted_.
 */
#include "ui/chat_bubbles/trailing_meta_layout.h"

#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "ui/markdown_body/markdown_body_view.h"

namespace vessa::ui {

// The mixin is no widget itself, so `self` gives the walk its start. Only the nearest layout above
// is asked to resize; with none above, the value is just kept until a layout reads it.
void TrailingMetaReserve::setReserve(Gtk::Widget& self, double reserve) {
  if (reserve == reserve_) return;
  reserve_ = reserve;
  for (auto* at = self.get_parent(); at; at = at->get_parent()) {
    if (auto* layout = dynamic_cast<TrailingMetaLayout*>(at)) {
      layout->queue_resize();
      return;
    }
  }
}

TrailingMetaLayout::TrailingMetaLayout(Gtk::Widget& body, Gtk::Widget& meta, bool enabled)
    : body_(&body), meta_(&meta), enabled_(enabled) {
  set_has_window(false);
  // Parented by hand, as this container declares no child type to add. forall_vfunc and on_remove
  // therefore have to know both children.
  body_->set_parent(*this);
  meta_->set_parent(*this);
}

TrailingMetaLayout::~TrailingMetaLayout() {
  for (auto** child : {&body_, &meta_}) {
    // A child that was removed earlier left a null here through on_remove.
    if (*child) (*child)->unparent();
  }
}

void TrailingMetaLayout::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  // The recorded height belongs to the other placement, so the next request has to estimate
  // afresh.
  fitted_.reset();
  queue_resize();
}

double TrailingMetaLayout::reserveOfMeta() const {
  // A cross cast: the meta is held as a plain widget and has a reserve only if its class also
  // derives from TrailingMetaReserve.
  auto* reserve = dynamic_cast<const TrailingMetaReserve*>(meta_);
  return reserve ? reserve->reserve() : 0;
}

Gtk::SizeRequestMode TrailingMetaLayout::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void TrailingMetaLayout::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int bodyMin = 0, bodyNat = 0, metaMin = 0, metaNat = 0;
  if (body_) body_->get_preferred_width(bodyMin, bodyNat);
  if (meta_) meta_->get_preferred_width(metaMin, metaNat);
  minimum = static_cast<int>(trailingMetaMinIntrinsicWidth(bodyMin, metaMin));
  // Rounded up because the reserve may be fractional: cutting 120.4 to 120 would leave the line
  // slightly too narrow for the meta.
  natural = static_cast<int>(std::ceil(trailingMetaMaxIntrinsicWidth(bodyNat, metaNat, reserveOfMeta(), enabled_)));
}

void TrailingMetaLayout::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  // Valid for one width only. If the content changed at the same width, this answer is stale for
  // one pass: the allocation that follows finds another height and asks again.
  if (fitted_ && fitted_->first == width) {
    minimum = natural = fitted_->second;
    return;
  }
  // Before a layout at this width, the meta is assumed below the body.
  int bodyMin = 0, bodyNat = 0, metaMin = 0, metaNat = 0;
  if (body_) body_->get_preferred_height_for_width(width, bodyMin, bodyNat);
  if (meta_) meta_->get_preferred_height_for_width(width, metaMin, metaNat);
  // A body of 40 and a meta of 14 ask for 56. If the allocation then finds that 40 is enough,
  // fitted_ makes the next request at this width 40.
  minimum = natural = bodyNat + 2 + metaNat;
}

// With no width given, the height is the one needed at the natural width.
void TrailingMetaLayout::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int width = 0, ignored = 0;
  get_preferred_width_vfunc(ignored, width);
  get_preferred_height_for_width_vfunc(width, minimum, natural);
}

void TrailingMetaLayout::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

namespace {

// Where `widget`'s allocation sits in `body`, from allocations, which hold
// before the window is realized: each is in the coordinates of the nearest
// ancestor with a window of its own.
MetaPoint originIn(Gtk::Widget& widget, Gtk::Widget& body) {
  auto own = widget.get_allocation();
  int x = own.get_x();
  int y = own.get_y();
  for (auto* at = widget.get_parent(); at && at != &body; at = at->get_parent()) {
    // A windowless ancestor shares its coordinates with its children, so adding its position would
    // count it twice.
    if (!at->get_has_window()) continue;
    x += at->get_allocation().get_x();
    y += at->get_allocation().get_y();
    // A viewport's children sit in a window moved by its scrolling.
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(at)) {
      x -= static_cast<int>(std::lround(viewport->get_hadjustment()->get_value()));
      y -= static_cast<int>(std::lround(viewport->get_vadjustment()->get_value()));
    }
  }
  // A windowless body is measured from the same window as the sum so far: a label at (12, 30) in a
  // body at (12, 8) ends up at (0, 22). A body with its own window is already the zero point.
  if (!body.get_has_window()) {
    x -= body.get_allocation().get_x();
    y -= body.get_allocation().get_y();
  }
  return {double(x), double(y)};
}

// A paragraph of a laid-out Pango layout whose top left corner is `origin`.
TrailingMetaParagraph paragraphOf(PangoLayout* layout, MetaPoint origin, bool laidOut) {
  TrailingMetaParagraph paragraph;
  paragraph.origin = origin;
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  paragraph.size = {double(width), double(height)};
  paragraph.laidOut = laidOut;
  // The direction Pango resolved for the paragraph's last line.
  int lines = pango_layout_get_line_count(layout);
  PangoLayoutLine* last = lines > 0 ? pango_layout_get_line_readonly(layout, lines - 1) : nullptr;
  // Only a line resolved as right-to-left counts as such; a neutral direction is taken as left to
  // right.
  paragraph.leftToRight = !last || last->resolved_dir != PANGO_DIRECTION_RTL;
  paragraph.lastLine = lastLineBounds(layout);
  paragraph.layout = layout;
  return paragraph;
}

}  // namespace

std::vector<TrailingMetaParagraph> TrailingMetaLayout::collectParagraphs(Gtk::Widget& body, bool intoScrolling) {
  std::vector<TrailingMetaParagraph> found;
  // A std::function, so that the lambda can call itself. Labels and painted bodies end the
  // descent; other containers are only walked through.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (!widget.get_visible()) return;
    // Text in a scrolling area (a table card's cells) is never the last line.
    if (!intoScrolling && (dynamic_cast<Gtk::ScrolledWindow*>(&widget) || dynamic_cast<Gtk::Viewport*>(&widget))) {
      return;
    }
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
      auto origin = originIn(*label, body);
      int offsetX = 0, offsetY = 0;
      // Moves the origin from the label's corner to its text: with the label at x 12 and its
      // layout at x 17 in the same window, the origin shifts 5 to the right.
      label->get_layout_offsets(offsetX, offsetY);
      auto allocation = label->get_allocation();
      // Layout offsets count from the label's window, which is its parent's.
      origin.x += offsetX - allocation.get_x();
      origin.y += offsetY - allocation.get_y();
      // GTK reports 1 by 1 for a widget without an allocation yet, so a greater width marks the
      // text as laid out.
      found.push_back(paragraphOf(label->get_layout()->gobj(), origin, allocation.get_width() > 1));
      return;
    }
    if (auto* painted = dynamic_cast<MarkdownBodyView*>(&widget)) {
      // Each block (and table cell) the body paints is a paragraph of its own.
      const auto* layout = painted->bodyLayout();
      if (!layout) return;
      const auto origin = originIn(*painted, body);
      const bool laidOut = painted->get_allocated_width() > 1 && layout->width() > 0;
      for (std::size_t unit = 0; unit < layout->unitCount(); ++unit) {
        const auto placement = layout->unitPlacement(unit);
        if (!placement.layout) continue;
        found.push_back(paragraphOf(placement.layout, {origin.x + placement.x, origin.y + placement.y}, laidOut));
      }
      return;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (auto* child : container->get_children()) walk(*child);
    }
  };
  walk(body);
  return found;
}

void TrailingMetaLayout::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  ++layouts_;
  const int width = allocation.get_width();
  int bodyMin = 0, bodyHeight = 0, metaMinWidth = 0, metaWidth = 0, metaMin = 0, metaHeight = 0;
  body_->get_preferred_height_for_width(width, bodyMin, bodyHeight);
  meta_->get_preferred_width(metaMinWidth, metaWidth);
  metaWidth = std::min(metaWidth, width);
  meta_->get_preferred_height_for_width(metaWidth, metaMin, metaHeight);
  Gtk::Allocation bodyBox(allocation.get_x(), allocation.get_y(), width, bodyHeight);
  // Must come before collectParagraphs, which reads the allocations and the wrapped text below the
  // body.
  body_->size_allocate(bodyBox);
  MetaSize body{double(width), double(bodyHeight)};
  MetaSize meta{double(metaWidth), double(metaHeight)};
  std::optional<MetaPoint> slot;
  if (enabled_ && metaWidth > 0) slot = trailingMetaSlot(body, collectParagraphs(*body_), meta, reserveOfMeta());
  auto placed = arrangeTrailingMeta(body, meta, enabled_, slot);
  onLastLine_ = placed.onLastLine;
  Gtk::Allocation metaBox(allocation.get_x() + static_cast<int>(std::lround(placed.meta.x)),
                          allocation.get_y() + static_cast<int>(std::lround(placed.meta.y)), metaWidth, metaHeight);
  meta_->size_allocate(metaBox);
  const int needed = static_cast<int>(std::ceil(placed.size.height));
  std::pair<int, int> fitted{width, needed};
  // Only a new fit queues a resize. A parent that keeps giving another height thus causes one
  // extra pass instead of an endless series.
  if (fitted_ != fitted) {
    fitted_ = fitted;
    // Asked again after this frame, at the height it really needs.
    if (needed != allocation.get_height()) {
      // Left to an idle call, since a resize queued in the middle of an allocation can be lost.
      Glib::signal_idle().connect_once(sigc::mem_fun(*this, &TrailingMetaLayout::queue_resize));
    }
  }
}

void TrailingMetaLayout::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // Body first, meta last: the meta paints over and wins hits where they meet.
  if (body_) callback(body_->gobj(), data);
  // Tested after the body's callback has run, as a callback that destroys children comes back
  // through on_remove and clears these pointers.
  if (meta_) callback(meta_->gobj(), data);
}

void TrailingMetaLayout::on_remove(Gtk::Widget* child) {
  // Cleared before unparent(), which may drop the last reference to the child.
  if (child == body_) body_ = nullptr;
  if (child == meta_) meta_ = nullptr;
  if (child) child->unparent();
}

}  // namespace vessa::ui
