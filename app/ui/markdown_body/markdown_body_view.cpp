/*
 * Shows a markdown document as one widget and turns pointer and keyboard input into selections,
 * link taps, box taps and checkbox taps. setDocument builds the layout, which then answers sizing,
 * painting and hit tests; the event handlers turn its answers into state and callbacks. A press is
 * remembered in press_ or pressedCheckbox_, motion may make it a drag, and the release decides
 * whether it was a tap. Tab moves a separate link focus over links_, whose indexes hold until the
 * next setDocument. Changes of text, selection and link focus are also passed to the accessible.
 */
#include "ui/markdown_body/markdown_body_view.h"

#include <gtkmm/clipboard.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/kit_input/activation_keys.h"
#include "ui/markdown_body/markdown_body_accessible.h"
#include "ui/selection/selection_keys.h"

namespace vessa::ui {

namespace {

// A press that moves further than this is a drag, not a tap.
constexpr double tapSlop = 4;
// How far the focus ring stands off a link's text, so it does not cut glyphs.
constexpr double focusRingInset = 3;

// An eraser counts as a pen. Touchpads, unknown sources and events without a source device count
// as a mouse.
MarkdownPointerKind pointerKindOf(GdkEvent* event) {
  GdkDevice* device = gdk_event_get_source_device(event);
  if (device == nullptr) return MarkdownPointerKind::mouse;
  switch (gdk_device_get_source(device)) {
    case GDK_SOURCE_TOUCHSCREEN: return MarkdownPointerKind::touch;
    case GDK_SOURCE_PEN:
    case GDK_SOURCE_ERASER: return MarkdownPointerKind::pen;
    default: return MarkdownPointerKind::mouse;
  }
}

}  // namespace

// The name given to ObjectBase registers a GType of its own, so the accessible type set on the
// class below applies to these views and not to other drawing areas.
MarkdownBodyView::MarkdownBodyView() : Glib::ObjectBase("VessaMarkdownBodyView") {
  installMarkdownBodyAccessible(GTK_WIDGET_GET_CLASS(gobj()));
  set_can_focus(true);
  // The widget gets just the events it asks for; without this the pointer handlers below would not
  // be called.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK |
             Gdk::KEY_PRESS_MASK);
  // The widget's key bindings raise it for the menu key and Shift+F10.
  signal_popup_menu().connect([this] { return tapFocusedLink(GDK_BUTTON_SECONDARY); });
}

MarkdownBodyView::~MarkdownBodyView() = default;

// Selection, press, hover and link focus refer to places in the previous layout, so they are
// dropped along with it. The accessible is told last, since it answers from the new layout and
// links.
void MarkdownBodyView::setDocument(std::shared_ptr<const MarkdownRenderDocument> document,
                                   const MarkdownStyleSheet& sheet) {
  layout_ = std::make_unique<MarkdownBodyLayout>(std::move(document), sheet);
  boxListeners_.clear();
  for (auto* box : layout_->allBoxes()) {
    // A box that loaded or flipped may be another size now.
    boxListeners_.push_back(box->addListener([this] {
      // The cached natural width depends on the boxes too, so it is cleared together with the
      // layout's measurements before GTK asks for sizes again.
      if (!layout_) return;
      layout_->invalidate();
      naturalWidth_.reset();
      queue_resize();
      queue_draw();
    }));
  }
  selection_.reset();
  press_.reset();
  hovered_.reset();
  naturalWidth_.reset();
  links_ = markdownBodyLinks(*layout_);
  linkFocus_.reset(links_.size());
  markdownBodyAccessibleTextChanged(*this);
  queue_resize();
}

// hoveredLink_ is the target painted as hovered and is set by the caller, while hovered_ is the
// link under this view's own pointer. A redraw is needed just when the old or the new target
// occurs in this body, and the old one must be tested before it is replaced.
void MarkdownBodyView::setHoveredLink(std::optional<std::string> href) {
  if (href == hoveredLink_) return;
  const bool shown = holdsLink(hoveredLink_) || holdsLink(href);
  hoveredLink_ = std::move(href);
  if (shown) queue_draw();
}

bool MarkdownBodyView::holdsLink(const std::optional<std::string>& href) const {
  return href && std::any_of(links_.begin(), links_.end(), [&](const MarkdownBodyLink& link) {
           return link.href == *href;
         });
}

void MarkdownBodyView::setSelectionColor(Argb color) {
  selectionColor_ = color;
  queue_draw();
}

std::optional<double> MarkdownBodyView::anchorY(std::string_view id) const {
  return layout_ ? layout_->anchorY(id) : std::nullopt;
}

// Selection changes come through here so that the accessible hears of them and the view redraws;
// setDocument alone resets the field directly.
void MarkdownBodyView::select(const std::optional<MarkdownBodySelection>& selection) {
  selection_ = selection;
  selectionMoved();
}

std::string MarkdownBodyView::selectedPlainText() const {
  if (!layout_ || !selection_) return {};
  return layout_->selectedText(*selection_);
}

// Selecting by command also fills the primary selection, as the release of a drag does.
void MarkdownBodyView::selectAllText() {
  if (!layout_) return;
  select(layout_->wholeSelection());
  copyTo(GDK_SELECTION_PRIMARY);
}

// Without a selection nothing is sent or redrawn.
void MarkdownBodyView::clearSelection() {
  if (selection_) select(std::nullopt);
}

std::optional<SelectionEdges> MarkdownBodyView::selectionEdges() const {
  if (!layout_ || !selection_ || selection_->empty()) return std::nullopt;
  const auto start = layout_->caretRect(selection_->start());
  const auto end = layout_->caretRect(selection_->end());
  // The edges run from the top of the start caret to the bottom of the end caret: carets at (10,
  // 20) and (80, 40) with height 18 give (10, 20) and (80, 58).
  return SelectionEdges{start.x, start.y, end.x, end.y + end.height};
}

bool MarkdownBodyView::hasOwnMenuAt(double x, double y) const {
  return layout_ && layout_->linkAt(x, y).has_value();
}

void MarkdownBodyView::selectionMoved() {
  markdownBodyAccessibleSelectionChanged(*this);
  queue_draw();
}

// With no selected text the clipboard keeps what it holds.
void MarkdownBodyView::copyTo(GdkAtom selection) {
  auto text = selectedPlainText();
  if (text.empty()) return;
  Gtk::Clipboard::get_for_display(get_display(), selection)->set_text(text);
}

Gtk::SizeRequestMode MarkdownBodyView::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void MarkdownBodyView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // A minimum of 1 lets a container make the view narrower than its text, which then wraps into
  // more height.
  minimum = 1;
  // The width is cached until the document or a box changes. The const_cast is there because
  // measuring alters the layout, while GTK's sizing functions are const.
  if (!naturalWidth_) {
    naturalWidth_ = layout_ ? static_cast<int>(const_cast<MarkdownBodyLayout&>(*layout_).naturalWidth()) : 1;
  }
  natural = std::max(1, *naturalWidth_);
}

// This leaves the layout set for the width asked about, which need not be the allocated one. The
// height is rounded up so that the last line is not cut: 57.2 becomes 58.
void MarkdownBodyView::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  const double height = layout_ ? const_cast<MarkdownBodyLayout&>(*layout_).layout(width) : 0;
  minimum = natural = static_cast<int>(std::ceil(height));
}

void MarkdownBodyView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int width = 0, ignored = 0;
  get_preferred_width_vfunc(ignored, width);
  get_preferred_height_for_width_vfunc(width, minimum, natural);
}

void MarkdownBodyView::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  if (layout_) layout_->layout(allocation.get_width());
}

void MarkdownBodyView::on_realize() {
  Gtk::DrawingArea::on_realize();
  // The GDK window exists once the parent's on_realize has run, so the text cursor cannot be set
  // earlier.
  if (auto window = get_window()) window->set_cursor(Gdk::Cursor::create(get_display(), Gdk::XTERM));
}

bool MarkdownBodyView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!layout_) return false;
  // A height request or a box change since the last allocation may have left the layout at another
  // width or invalidated, so it is laid out again before painting.
  layout_->layout(get_allocated_width());
  MarkdownBodyLayout::PaintOptions options;
  options.selection = selection_;
  options.selectionColor = selectionColor_;
  options.checkboxShown = checkboxShown;
  options.hoveredLink = hoveredLink_;
  layout_->paint(cr->cobj(), options);
  // The link focus is kept while the widget is without keyboard focus, but its ring is not drawn
  // then.
  if (const auto focused = linkFocus_.focused(); focused && has_focus()) {
    const auto& link = links_[*focused];
    auto context = get_style_context();
    // GTK's own focus ring, around each line's piece of the link.
    for (const auto& rect : layout_->textRects(link.unit, link.start, link.end)) {
      // A piece at (20, 10) sized 50 by 16 gets a ring at (17, 8.5) sized 56 by 19.
      context->render_focus(cr, rect.x - focusRingInset, rect.y - focusRingInset / 2,
                            rect.width + 2 * focusRingInset, rect.height + focusRingInset);
    }
  }
  return true;
}

bool MarkdownBodyView::on_button_press_event(GdkEventButton* event) {
  if (!layout_) return false;
  if (get_can_focus() && !has_focus()) grab_focus();
  // A press ends the keyboard's stay on a link, so the ring goes and the caret follows the
  // selection again.
  if (linkFocus_.focused()) {
    linkFocus_.clear();
    focusedLinkMoved();
  }
  pressedCheckbox_.reset();
  if (onCheckboxTap && event->button == GDK_BUTTON_PRIMARY) {
    if (auto hit = layout_->checkboxAt(event->x, event->y)) {
      // A tap on a checkbox toggles it and starts no selection.
      press_.reset();
      // Just a plain press arms the checkbox. GDK sends a double-click as a second plain press
      // followed by a double press, which disarms it again, so a double-click toggles once.
      if (event->type == GDK_BUTTON_PRESS) pressedCheckbox_ = hit->renderIndex;
      return true;
    }
  }
  if (event->button != GDK_BUTTON_PRIMARY) {
    // Other buttons tap links but leave the selection alone.
    press_ = Press{event->x, event->y, layout_->linkAt(event->x, event->y), nullptr, false};
    linkPressed(event);
    // Returning false lets the press go on to the parent widgets.
    return false;
  }
  if (event->type == GDK_BUTTON_PRESS) {
    // A clickable box takes the press, so no selection starts there; the release decides whether
    // it is tapped.
    if (auto box = layout_->boxAt(event->x, event->y); box && box->box->clickable()) {
      press_ = Press{event->x, event->y, std::nullopt, box->box, false};
      return true;
    }
  }
  auto position = layout_->positionAt(event->x, event->y);
  if (!position) return false;
  if (event->type == GDK_2BUTTON_PRESS) {
    // The second plain press has armed the link again; dropping it keeps the release of a
    // double-click from tapping the link a second time.
    press_.reset();
    select(layout_->wordAt(*position));
    return true;
  }
  if (event->type != GDK_BUTTON_PRESS) return true;
  press_ = Press{event->x, event->y, layout_->linkAt(event->x, event->y), nullptr, false};
  linkPressed(event);
  // Shift extends from the existing anchor. Otherwise an empty selection is set, whose anchor a
  // following drag uses.
  if ((event->state & GDK_SHIFT_MASK) != 0 && selection_) {
    select(MarkdownBodySelection{selection_->anchor, *position});
  } else {
    select(MarkdownBodySelection{*position, *position});
  }
  return true;
}

bool MarkdownBodyView::on_motion_notify_event(GdkEventMotion* event) {
  if (!layout_) return false;
  if (press_ && (event->state & GDK_BUTTON1_MASK) != 0) {
    // From (100, 100), a move to (103, 102) is about 3.6 away and still a tap, while (103, 103) is
    // about 4.2 and a drag. Once set, dragged stays set even if the pointer comes back.
    if (!press_->dragged && std::hypot(event->x - press_->x, event->y - press_->y) > tapSlop) {
      press_->dragged = true;
      if (press_->link) cancelLinkPress();
    }
    if (press_->dragged && selection_ && !press_->box) {
      if (auto position = layout_->positionAt(event->x, event->y)) {
        select(MarkdownBodySelection{selection_->anchor, *position});
      }
    }
    return true;
  }
  const auto box = layout_->boxAt(event->x, event->y);
  const bool overClickable = box && box->box->clickable();
  if (overClickable != overClickableBox_) {
    overClickableBox_ = overClickable;
    updateCursor();
  }
  // The hover is updated before the checkbox cursor is chosen, because that choice gives way to a
  // hovered link.
  hover(layout_->linkAt(event->x, event->y));
  const bool overCheckbox = onCheckboxTap && layout_->checkboxAt(event->x, event->y);
  if (overCheckbox != overCheckbox_ && !hovered_) {
    if (auto window = get_window()) {
      window->set_cursor(Gdk::Cursor::create(get_display(), overCheckbox ? Gdk::HAND2 : Gdk::XTERM));
    }
  }
  overCheckbox_ = overCheckbox;
  return false;
}

bool MarkdownBodyView::on_button_release_event(GdkEventButton* event) {
  if (!layout_) return false;
  if (const auto pressed = std::exchange(pressedCheckbox_, std::nullopt)) {
    const auto hit = layout_->checkboxAt(event->x, event->y);
    // The release must be over the checkbox that was pressed; elsewhere the tap is swallowed.
    if (!hit || hit->renderIndex != *pressed || !onCheckboxTap) return true;
    const std::optional<bool> shown = checkboxShown ? checkboxShown(hit->renderIndex) : std::nullopt;
    // The callback receives the state shown before the tap: checkboxShown's answer if it gives
    // one, otherwise the document's own.
    onCheckboxTap(hit->renderIndex, shown.value_or(hit->checked));
    return true;
  }
  // The primary selection is filled once at the release, not at each step of the drag.
  if (selection_ && !selection_->empty()) copyTo(GDK_SELECTION_PRIMARY);
  if (!press_) return false;
  const auto press = std::move(*press_);
  // The press is cleared before a callback runs, so one that changes the view meets no leftover
  // press.
  press_.reset();
  if (press.box != nullptr) {
    if (press.dragged) return true;
    auto released = layout_->boxAt(event->x, event->y);
    if (!released || released->box != press.box) return true;
    const auto& bounds = released->bounds;
    MarkdownBoxTap tap;
    // The box gets the point relative to its own corner: x 130 in a box at 100 becomes 30. windowX
    // and windowY carry the event's root coordinates.
    tap.x = event->x - bounds.x;
    tap.y = event->y - bounds.y;
    tap.windowX = event->x_root;
    tap.windowY = event->y_root;
    tap.button = event->button;
    press.box->tap(tap);
    return true;
  }
  if (press.dragged || !press.link) return false;
  auto released = layout_->linkAt(event->x, event->y);
  // A tap needs press and release on an equal link; letting go elsewhere cancels the press that
  // was announced.
  if (!released || *released != *press.link || !onLinkTap) {
    cancelLinkPress();
    return false;
  }
  onLinkTap(MarkdownLinkTap{released->href, released->ordinal, event->x, event->y, event->button,
                            pointerKindOf(reinterpret_cast<GdkEvent*>(event))});
  return true;
}

bool MarkdownBodyView::on_leave_notify_event(GdkEventCrossing*) {
  // During a press the hover is kept, since a drag may leave the widget and return.
  if (!press_) hover(std::nullopt);
  return false;
}

void MarkdownBodyView::linkPressed(GdkEventButton* event) {
  if (!press_ || !press_->link || !onLinkPress) return;
  onLinkPress(MarkdownLinkTap{press_->link->href, press_->link->ordinal, event->x, event->y, event->button,
                              pointerKindOf(reinterpret_cast<GdkEvent*>(event))});
}

void MarkdownBodyView::cancelLinkPress() {
  if (onLinkPressCancel) onLinkPressCancel();
}

void MarkdownBodyView::hover(std::optional<MarkdownLinkHit> link) {
  if (link == hovered_) return;
  hovered_ = std::move(link);
  updateCursor();
  if (onLinkHover) onLinkHover(hovered_);
}

void MarkdownBodyView::updateCursor() {
  if (auto window = get_window()) {
    window->set_cursor(Gdk::Cursor::create(get_display(), hovered_ || overClickableBox_ ? Gdk::HAND2 : Gdk::XTERM));
  }
}

bool MarkdownBodyView::on_key_press_event(GdkEventKey* event) {
  // Selection keys are tried first. An activation key counts without modifiers, where the mask
  // leaves out Caps Lock and Num Lock, and goes on to GTK when no link is focused.
  if (handleSelectionKeys(*event, *this, [this] { copyTo(GDK_SELECTION_CLIPBOARD); })) return true;
  const bool plain = (event->state & gtk_accelerator_get_default_mod_mask()) == 0;
  if (plain && isActivationKey(event->keyval) && tapFocusedLink(GDK_BUTTON_PRIMARY)) return true;
  return Gtk::DrawingArea::on_key_press_event(event);
}

bool MarkdownBodyView::on_focus(Gtk::DirectionType direction) {
  // Arrows and a body without links: one stop, as any focusable widget.
  if (links_.empty() || (direction != Gtk::DIR_TAB_FORWARD && direction != Gtk::DIR_TAB_BACKWARD)) {
    return Gtk::DrawingArea::on_focus(direction);
  }
  // Coming in from another widget starts at the near end again.
  if (!is_focus()) linkFocus_.clear();
  // A false step returns false to GTK, which moves the focus on to another widget. The accessible
  // and the ring are updated in both cases.
  const bool stays = linkFocus_.step(direction == Gtk::DIR_TAB_FORWARD ? MarkdownLinkFocus::Step::forward
                                                                       : MarkdownLinkFocus::Step::backward);
  if (stays && !is_focus()) grab_focus();
  focusedLinkMoved();
  return stays;
}

void MarkdownBodyView::focusedLinkMoved() {
  markdownBodyAccessibleFocusedLinkChanged(*this);
  queue_draw();
}

// Sends the press and the tap that a pointer click would send. For a first piece at (20, 10) sized
// 50 by 16 the point is (45, 26). False means no link is focused, so the key or menu request can
// go on.
bool MarkdownBodyView::tapFocusedLink(unsigned button) {
  const auto focused = linkFocus_.focused();
  if (!layout_ || !focused) return false;
  const auto& link = links_[*focused];
  const auto rects = layout_->textRects(link.unit, link.start, link.end);
  MarkdownLinkTap tap{link.href, link.ordinal, 0, 0, button, MarkdownPointerKind::mouse};
  if (!rects.empty()) {
    // A menu opens under the link's first piece.
    tap.x = rects.front().x + rects.front().width / 2;
    tap.y = rects.front().y + rects.front().height;
  }
  if (onLinkPress) onLinkPress(tap);
  if (onLinkTap) onLinkTap(tap);
  return true;
}

}  // namespace vessa::ui
