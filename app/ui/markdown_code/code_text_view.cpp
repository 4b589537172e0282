/*
 * Connects a CodeBlockLayout to GTK: the layout measures, paints and maps points to text offsets,
 * while the widget holds the selection and turns events into changes of it. Pointer and keyboard
 * handling both end in select(), which repaints only on a real change, and copyTo() puts the
 * selected text on the clipboard that is asked for. The requested width starts from the layout's
 * figure and may grow after painting.
 */
#include "ui/markdown_code/code_text_view.h"

#include <gtkmm/clipboard.h>

#include <cmath>

#include "ui/selection/selection_keys.h"

namespace vessa::ui {

CodeTextView::CodeTextView(MarkdownRichText code)
    : Glib::ObjectBase("VessaCodeTextView"), layout_(std::make_unique<CodeBlockLayout>(std::move(code))) {
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::KEY_PRESS_MASK);
  requestedWidth_ = static_cast<int>(std::ceil(layout_->width()));
}

CodeTextView::~CodeTextView() = default;

void CodeTextView::setCode(MarkdownRichText code) {
  layout_ = std::make_unique<CodeBlockLayout>(std::move(code));
  // The old offsets refer to the replaced text and could lie beyond the end of the new one.
  selection_.reset();
  dragging_ = false;
  requestedWidth_ = static_cast<int>(std::ceil(layout_->width()));
  queue_resize();
}

void CodeTextView::select(std::optional<CodeSelection> selection) {
  if (selection == selection_) return;
  selection_ = selection;
  queue_draw();
}

void CodeTextView::setSelectionColor(Argb color) {
  selectionColor_ = color;
  queue_draw();
}

std::string CodeTextView::selectedPlainText() const {
  if (!selection_) return {};
  return layout_->selectedText(*selection_);
}

void CodeTextView::selectAllText() {
  select(CodeSelection{0, layout_->code().text.size()});
  copyTo(GDK_SELECTION_PRIMARY);
}

void CodeTextView::clearSelection() { select(std::nullopt); }

std::optional<SelectionEdges> CodeTextView::selectionEdges() const {
  if (!selection_ || selection_->empty()) return std::nullopt;
  // The edges run from the top of the first caret to the bottom of the last, hence the added
  // height.
  const auto start = layout_->caretRect(selection_->start());
  const auto end = layout_->caretRect(selection_->end());
  return SelectionEdges{start.x, start.y, end.x, end.y + end.height};
}

void CodeTextView::copyTo(GdkAtom selection) {
  auto text = selectedPlainText();
  // An empty selection leaves the clipboard's present content alone.
  if (text.empty()) return;
  Gtk::Clipboard::get_for_display(get_display(), selection)->set_text(text);
}

void CodeTextView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = std::max(1, requestedWidth_);
}

void CodeTextView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = std::max(1, static_cast<int>(std::ceil(layout_->height())));
}

void CodeTextView::on_realize() {
  Gtk::DrawingArea::on_realize();
  // The window exists only once the widget is realized, so the cursor cannot be set in the
  // constructor.
  if (auto window = get_window()) window->set_cursor(Gdk::Cursor::create(get_display(), Gdk::XTERM));
}

bool CodeTextView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double left = 0, top = 0, right = 0, bottom = 0;
  // The clip bounds tell the layout which rows need painting.
  cr->get_clip_extents(left, top, right, bottom);
  CodeBlockLayout::PaintOptions options;
  options.top = top;
  options.bottom = bottom;
  options.selection = selection_;
  options.selectionColor = selectionColor_;
  layout_->paint(cr->cobj(), options);
  // A painted row wider than the estimate widens the view.
  const int width = static_cast<int>(std::ceil(layout_->width()));
  // Only growth is followed, so a redraw at an unchanged width asks for no further resize and the
  // cycle ends.
  if (width > requestedWidth_) {
    requestedWidth_ = width;
    queue_resize();
  }
  return true;
}

bool CodeTextView::on_button_press_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  if (get_can_focus() && !has_focus()) grab_focus();
  const auto offset = layout_->offsetAt(event->x, event->y);
  // GTK delivers a plain press before the double press, so a drag has already begun; ending it
  // keeps a small movement from replacing the selected word.
  if (event->type == GDK_2BUTTON_PRESS) {
    dragging_ = false;
    select(layout_->wordAt(offset));
    return true;
  }
  // A triple press is consumed and leaves the selection as it is.
  if (event->type != GDK_BUTTON_PRESS) return true;
  dragging_ = true;
  // Shift keeps the anchor and moves the other end: anchor 10 and a click at offset 4 give {10,
  // 4}.
  if ((event->state & GDK_SHIFT_MASK) != 0 && selection_) {
    select(CodeSelection{selection_->anchor, offset});
  } else {
    select(CodeSelection{offset, offset});
  }
  return true;
}

bool CodeTextView::on_motion_notify_event(GdkEventMotion* event) {
  // The button state is checked as well as the flag, so motion without the primary button held
  // does not extend the selection.
  if (!dragging_ || !selection_ || (event->state & GDK_BUTTON1_MASK) == 0) return false;
  select(CodeSelection{selection_->anchor, layout_->offsetAt(event->x, event->y)});
  return true;
}

bool CodeTextView::on_button_release_event(GdkEventButton*) {
  dragging_ = false;
  // The primary selection is written once at release, not on every motion event.
  if (selection_ && !selection_->empty()) copyTo(GDK_SELECTION_PRIMARY);
  return false;
}

bool CodeTextView::on_key_press_event(GdkEventKey* event) {
  if (handleSelectionKeys(*event, *this, [this] { copyTo(GDK_SELECTION_CLIPBOARD); })) return true;
  return Gtk::DrawingArea::on_key_press_event(event);
}

}  // namespace vessa::ui
