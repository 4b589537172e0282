/*
 * Paints a table and turns pointer and key input into text selection or taps. The layout measures,
 * paints and finds positions, while the widget keeps the selection, the span drawn last and the
 * listeners on boxes. Drawing lays out the rows in the clip and corrects the requested size
 * afterwards. A press sets an anchor, motion extends from it, and the release either copies the
 * selection or reports a tap. Drawing and presses use the layout unchecked, so setLayout must come
 * first, with a layout that isn't null.
 */
#include "ui/markdown_tables/chat_table_grid_area.h"

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>

#include <cmath>

#include "ui/markdown_tables/chat_table_grid_accessible.h"
#include "ui/selection/selection_keys.h"

namespace vessa::ui {

namespace {

// A press that moves less than this is a tap, not a drag.
constexpr double tapSlop = 8;

}  // namespace

// The type name gives this class a GType of its own, so the accessible type set below doesn't
// reach other drawing areas.
ChatTableGridArea::ChatTableGridArea() : Glib::ObjectBase("VessaChatTableGridArea") {
  installChatTableGridAccessible(GTK_WIDGET_GET_CLASS(gobj()));
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
}

ChatTableGridArea::~ChatTableGridArea() = default;

void ChatTableGridArea::setLayout(std::unique_ptr<ChatTableGridLayout> layout, std::optional<ChatTableCellKey> hidden) {
  // The listeners are keyed by boxes of the old layout, so they go before that layout does.
  boxListeners_.clear();
  layout_ = std::move(layout);
  hidden_ = hidden;
  // The rows drawn last time keep their height, so a change does not make
  // the card jump to its estimate and back.
  if (drawnBottom_ > drawnTop_) layout_->layoutRows(drawnTop_, drawnBottom_);
  // Cells may have other texts now.
  selection_.reset();
  watchBoxes();
  // After the swap, since readers that answer the signal read the new layout.
  chatTableGridAccessibleChanged(*this);
  resize();
  queue_draw();
}

void ChatTableGridArea::resize() {
  // Rounded up so the last fraction isn't cut off: a width of 120.2 asks for 121.
  set_size_request(static_cast<int>(std::ceil(layout_->width())), static_cast<int>(std::ceil(layout_->height())));
}

// Runs after each draw too, because newly laid rows can bring new boxes. Boxes already in the map
// are skipped and keep their one listener.
void ChatTableGridArea::watchBoxes() {
  for (auto* box : layout_->laidBoxes()) {
    if (boxListeners_.contains(box)) continue;
    // A box that loaded may be another size: its row lays out again.
    boxListeners_.emplace(box, box->addListener([this] {
      if (!layout_) return;
      layout_->relayout();
      resize();
      queue_draw();
    }));
  }
}

void ChatTableGridArea::select(std::optional<ChatTableSelection> selection) {
  if (selection == selection_) return;
  selection_ = selection;
  queue_draw();
}

std::string ChatTableGridArea::selectedPlainText() const {
  if (!selection_ || !layout_) return {};
  return layout_->selectedText(*selection_);
}

void ChatTableGridArea::selectAllText() {
  if (!layout_) return;
  select(layout_->wholeSelection());
  copyTo(GDK_SELECTION_PRIMARY);
}

void ChatTableGridArea::clearSelection() { select(std::nullopt); }

std::optional<SelectionEdges> ChatTableGridArea::selectionEdges() const {
  // A bare caret has no edges to show. For a real selection the result runs from the top of the
  // first caret to the bottom of the last.
  if (!selection_ || selection_->empty() || !layout_) return std::nullopt;
  const KitRect start = layout_->caretRect(selection_->start());
  const KitRect end = layout_->caretRect(selection_->end());
  return SelectionEdges{start.x, start.y, end.x, end.y + end.height};
}

bool ChatTableGridArea::hasOwnMenuAt(double x, double y) const {
  return layout_ && layout_->linkAt(x, y).has_value();
}

void ChatTableGridArea::copyTo(GdkAtom selection) {
  const std::string text = selectedPlainText();
  if (text.empty()) return;
  Gtk::Clipboard::get_for_display(get_display(), selection)->set_text(text);
}

bool ChatTableGridArea::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double left = 0, top = 0, right = 0, bottom = 0;
  cairo_clip_extents(cr->cobj(), &left, &top, &right, &bottom);
  // Kept for setLayout, which lays out the same span in the next layout.
  drawnTop_ = top;
  drawnBottom_ = bottom;
  if (layout_->layoutRows(top, bottom)) {
    // Not during the draw itself: the new size applies from the next frame.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &ChatTableGridArea::resize));
  }
  watchBoxes();
  layout_->paint(cr->cobj(), top, bottom, hidden_, selection_);
  return true;
}

// A press in the grid is the table's: it never starts a drag of the panes
// around it.
bool ChatTableGridArea::on_button_press_event(GdkEventButton* event) {
  pressX_ = event->x;
  pressY_ = event->y;
  dragging_ = false;
  // Second and third presses of a multiple click arrive with other types and leave the selection
  // alone.
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return true;
  if (get_can_focus() && !has_focus()) grab_focus();
  const auto at = layout_->positionAt(event->x, event->y);
  // Shift keeps the old anchor and moves the other end. Marking it as a drag makes the release
  // copy the text instead of reporting a tap.
  if ((event->state & GDK_SHIFT_MASK) != 0 && selection_) {
    select(ChatTableSelection{selection_->anchor, at});
    dragging_ = true;
  } else {
    // Empty for now: it is the anchor if a drag follows, and the release clears it otherwise.
    select(ChatTableSelection{at, at});
  }
  return true;
}

bool ChatTableGridArea::on_motion_notify_event(GdkEventMotion* event) {
  if (!selection_ || (event->state & GDK_BUTTON1_MASK) == 0) return false;
  // From a press at x 100, moving to 105 is still a tap and 108 starts a drag. Once started, a
  // drag stays one even when it comes back to the anchor.
  if (!dragging_ && std::abs(event->x - pressX_) < tapSlop && std::abs(event->y - pressY_) < tapSlop) return true;
  dragging_ = true;
  select(ChatTableSelection{selection_->anchor, layout_->positionAt(event->x, event->y)});
  return true;
}

bool ChatTableGridArea::on_button_release_event(GdkEventButton* event) {
  if (dragging_) {
    dragging_ = false;
    if (selection_ && !selection_->empty()) copyTo(GDK_SELECTION_PRIMARY);
    return true;
  }
  const bool still = std::abs(event->x - pressX_) < tapSlop && std::abs(event->y - pressY_) < tapSlop;
  // Other buttons leave the selection in place, so it is still there when onRelease hears of them.
  if (event->button == GDK_BUTTON_PRIMARY) select(std::nullopt);
  if (still && onRelease) onRelease(event->x, event->y, event->button);
  return true;
}

bool ChatTableGridArea::on_key_press_event(GdkEventKey* event) {
  if (handleSelectionKeys(*event, *this, [this] { copyTo(GDK_SELECTION_CLIPBOARD); })) return true;
  return Gtk::DrawingArea::on_key_press_event(event);
}

}  // namespace vessa::ui
