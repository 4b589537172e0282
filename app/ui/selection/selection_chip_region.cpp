/*
 * Wraps a widget tree and shows a toolbar of actions for the text selected in it, although each
 * text widget keeps a selection of its own. The text widgets are looked up by walking the tree
 * whenever they are needed, so children may come and go. A press clears the other widgets'
 * selections, and its release shows the chips at the selection one frame later; a right click
 * shows them at the pointer at once. A new press, scrolling or a selection that becomes blank
 * takes them down. The toolbar is reached through static calls, so the region passes itself as
 * owner to touch only its own.
 */
#include "ui/selection/selection_chip_region.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/editable.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cctype>

#include "services/web_preview/engine_web_context_menu.h"
#include "ui/composer/quote_scope.h"
#include "ui/composer/quote_sheet.h"
#include "ui/kit/frame_end.h"
#include "ui/selection/selectable_text.h"
#include "ui/selection/selection_chip_toolbar.h"
#include "ui/kit/virtual_list.h"

namespace vessa::ui {

// Shared by the region and the coroutine that waits for the lease, as either may finish first. If
// the region goes first, the coroutine sees disposed and releases at once; otherwise the
// destructor calls the stored release.
struct SelectionChipRegion::Lease {
  bool disposed = false;
  std::function<void()> release;
};

namespace {

// Empty text counts as blank too. The bytes are taken as unsigned because isspace is undefined for
// negative values, which UTF-8 bytes can be as plain char.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The read-only text the document is made of: selectable labels, text
// views the user cannot edit and text painted by its own widget, in the
// order they are laid out.
void collectSelectables(Gtk::Widget& widget, std::vector<Gtk::Widget*>& found) {
  // Tested first and not descended into, so a painted widget that is also a label or container is
  // listed once, as painted text.
  if (dynamic_cast<SelectableText*>(&widget) != nullptr) {
    found.push_back(&widget);
    return;
  }
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    if (label->get_selectable()) found.push_back(label);
    return;
  }
  // A text view is itself a container in GTK 3, so this test must precede the container one. An
  // editable view is skipped together with whatever is embedded in it.
  if (auto* view = dynamic_cast<Gtk::TextView*>(&widget)) {
    if (!view->get_editable()) found.push_back(view);
    return;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) collectSelectables(*child, found);
  }
}

std::vector<Gtk::Widget*> selectablesIn(Gtk::Widget& root) {
  std::vector<Gtk::Widget*> found;
  collectSelectables(root, found);
  return found;
}

// Takes only widgets that collectSelectables returns: whatever is neither painted text nor a label
// is cast to a text view unchecked.
std::string selectedTextOf(Gtk::Widget& widget) {
  if (auto* painted = dynamic_cast<SelectableText*>(&widget)) return painted->selectedPlainText();
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    int start = 0, end = 0;
    if (!label->get_selection_bounds(start, end) || start == end) return {};
    // The bounds count characters, and so does Glib::ustring. In "né!" the bounds 1 and 2 give
    // "é", although it takes two bytes.
    return label->get_text().substr(static_cast<Glib::ustring::size_type>(start),
                                    static_cast<Glib::ustring::size_type>(end - start));
  }
  auto buffer = static_cast<Gtk::TextView&>(widget).get_buffer();
  Gtk::TextIter start, end;
  if (!buffer->get_selection_bounds(start, end)) return {};
  return buffer->get_text(start, end, false);
}

void selectWhole(Gtk::Widget& widget, bool whole) {
  if (auto* painted = dynamic_cast<SelectableText*>(&widget)) {
    if (whole) {
      painted->selectAllText();
    } else {
      painted->clearSelection();
    }
    return;
  }
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    // An end of -1 means the end of the text; 0 to 0 is an empty selection, which clears it.
    label->select_region(0, whole ? -1 : 0);
    return;
  }
  auto buffer = static_cast<Gtk::TextView&>(widget).get_buffer();
  if (whole) {
    buffer->select_range(buffer->begin(), buffer->end());
  } else {
    // Collapses the selection onto the cursor, so clearing does not move it.
    auto cursor = buffer->get_insert()->get_iter();
    buffer->select_range(cursor, cursor);
  }
}

struct Point {
  double x = 0, y = 0;
};

// The top of the selection's start and the bottom of its end, in the
// widget's own coordinates.
std::pair<Point, Point> selectionEdgesOf(Gtk::Widget& widget) {
  if (auto* painted = dynamic_cast<SelectableText*>(&widget)) {
    const auto edges = painted->selectionEdges().value_or(SelectionEdges{});
    return {Point{edges.startX, edges.startY}, Point{edges.endX, edges.endY}};
  }
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
    int start = 0, end = 0;
    label->get_selection_bounds(start, end);
    auto layout = label->get_layout();
    const std::string text = layout->get_text();
    // Selection bounds count characters while Pango indexes bytes: in "né!" offset 2 becomes byte
    // 3.
    auto byteOf = [&](int offset) {
      return static_cast<int>(g_utf8_offset_to_pointer(text.c_str(), offset) - text.c_str());
    };
    // The offsets are where the label draws, in its window's coordinates.
    int x = 0, y = 0;
    label->get_layout_offsets(x, y);
    // Without a window of its own the label draws in its parent's, so its allocation is taken off:
    // a layout at 46 in a label allocated at 40 starts at 6.
    if (!label->get_has_window()) {
      x -= label->get_allocation().get_x();
      y -= label->get_allocation().get_y();
    }
    auto first = layout->index_to_pos(byteOf(start));
    auto last = layout->index_to_pos(byteOf(end));
    auto point = [](int px, int py) { return Point{static_cast<double>(px), static_cast<double>(py)}; };
    // Pango measures in 1024ths of a pixel. The end's top and height are added before rounding:
    // 2048 plus 20480 gives 22 pixels.
    return {point(x + PANGO_PIXELS(first.get_x()), y + PANGO_PIXELS(first.get_y())),
            point(x + PANGO_PIXELS(last.get_x()), y + PANGO_PIXELS(last.get_y() + last.get_height()))};
  }
  auto& view = static_cast<Gtk::TextView&>(widget);
  Gtk::TextIter start, end;
  view.get_buffer()->get_selection_bounds(start, end);
  // Iterator locations are in buffer coordinates, which ignore scrolling; the conversion brings in
  // the scroll position.
  auto inWidget = [&](const Gtk::TextIter& at, bool bottom) {
    Gdk::Rectangle place;
    view.get_iter_location(at, place);
    int x = 0, y = 0;
    view.buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, place.get_x(),
                                 place.get_y() + (bottom ? place.get_height() : 0), x, y);
    return Point{static_cast<double>(x), static_cast<double>(y)};
  };
  return {inWidget(start, false), inWidget(end, true)};
}

bool isEditableField(Gtk::Widget& widget) {
  if (dynamic_cast<Gtk::Editable*>(&widget) != nullptr) return true;
  auto* view = dynamic_cast<Gtk::TextView*>(&widget);
  return view != nullptr && view->get_editable();
}

}  // namespace

SelectionChipRegion::SelectionChipRegion(Gtk::Widget& child, std::function<AppTheme()> theme, LeaseRequest requestLease)
    : theme_(std::move(theme)), lease_(std::make_shared<Lease>()) {
  set_visible_window(false);
  add(child);
  // Seen before the text takes the press; claimed only for a right click,
  // whose menu the chips replace.
  press_ = Gtk::GestureDrag::create(*this);
  press_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // 0 hears any mouse button, so onPressed can tell a right click from a press that starts a
  // selection.
  press_->set_button(0);
  press_->signal_drag_begin().connect([this](double x, double y) { onPressed(x, y); });
  press_->signal_drag_end().connect([this](double, double) { onReleased(); });
  // The region has no parent yet while it is built, and may be moved later, so the scroller and
  // window are looked up again at each hierarchy change.
  hierarchy_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    followScroller();
    followToplevel();
  });

  auto answer = requestLease ? requestLease() : acquireEngineWebContextMenu();
  // The coroutine takes its state as parameters, not captures: the lambda object is gone once this
  // statement ends, while the coroutine may still be waiting.
  spawn(
      [](Future<std::function<void()>> answer, std::shared_ptr<Lease> lease) -> Task<void> {
        auto release = co_await answer;
        if (!lease->disposed) {
          lease->release = std::move(release);
        } else if (release) {
          release();
        }
      }(std::move(answer), lease_),
      "web context menu lease");
}

// The window and scrollers can outlive the region and their handlers hold a bare pointer to it, so
// they are disconnected here.
SelectionChipRegion::~SelectionChipRegion() {
  hierarchy_.disconnect();
  keys_.disconnect();
  keysUp_.disconnect();
  for (auto& connection : scrolled_) connection.disconnect();
  SelectionChipToolbar::removeShown(this);
  lease_->disposed = true;
  // The field is emptied before the call, so the release runs at most once.
  if (auto release = std::exchange(lease_->release, nullptr)) release();
}

std::optional<std::function<void()>> SelectionChipRegion::registerSelectAllPreparation(
    const Gtk::Widget& inside, SelectAllPreparations::Preparation preparation) {
  // The search starts at the parent and the nearest region wins. A widget not yet placed inside a
  // region gets nullopt.
  for (auto* parent = inside.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* region = dynamic_cast<const SelectionChipRegion*>(parent)) {
      return const_cast<SelectionChipRegion*>(region)->preparations_.add(std::move(preparation));
    }
  }
  return std::nullopt;
}

// Joins the selected parts with newlines in tree order and skips widgets without a selection: "a",
// nothing and "b" give "a\nb". The result is nullopt, not an empty string, when nothing is
// selected.
std::optional<std::string> SelectionChipRegion::selectedText() const {
  auto* self = const_cast<SelectionChipRegion*>(this);
  std::optional<std::string> text;
  for (auto* widget : selectablesIn(*self)) {
    auto part = selectedTextOf(*widget);
    if (part.empty()) continue;
    text = text ? *text + "\n" + part : part;
  }
  return text;
}

SelectionChipToolbar* SelectionChipRegion::shownChips() const {
  auto* shown = SelectionChipToolbar::shown();
  return shown != nullptr && shown->owner() == this ? shown : nullptr;
}

std::vector<ContextMenuItem> SelectionChipRegion::items() {
  std::vector<ContextMenuItem> standard;
  const auto text = selectedText();
  if (text) {
    // The text is captured when the chips are built, so copying does not depend on the selection
    // still being there.
    standard.push_back(
        {ContextMenuItemType::copy, std::nullopt, [text = *text] { Gtk::Clipboard::get()->set_text(text); }});
  }
  // The weak reference turns the action into nothing once the region is gone.
  standard.push_back({ContextMenuItemType::selectAll, std::nullopt, [weak = weak_.weakRef()] {
                        if (auto* self = weak.get()) spawn(self->selectAll(), "select all");
                      }});
  std::vector<ContextMenuItem> shown;
  if (auto quote = buildQuoteMenuItem(*this, text, QuoteScope::maybeOf(*this))) shown.push_back(std::move(*quote));
  for (auto& item : trimContextMenuItems(std::move(standard))) shown.push_back(std::move(item));
  return shown;
}

// Starts the preparations while the region exists, then reaches it only through the weak
// reference, as it may be destroyed during the wait. If they answer false, the selection stays as
// it was.
Task<void> SelectionChipRegion::selectAll() {
  return [](Task<bool> prepared, WeakRef<SelectionChipRegion> weak) -> Task<void> {
    const bool proceed = co_await std::move(prepared);
    auto* region = weak.get();
    if (region == nullptr || !proceed) co_return;
    // The target is looked up after the wait, so widgets the preparations added or removed are
    // taken into account.
    if (auto* target = region->selectAllTarget()) {
      selectWhole(*target, true);
      // Painted text keeps its own selection, so every painted piece of the
      // document can be selected at once.
      if (dynamic_cast<SelectableText*>(target) != nullptr) {
        for (auto* widget : selectablesIn(*region)) {
          if (dynamic_cast<SelectableText*>(widget) != nullptr) selectWhole(*widget, true);
        }
      }
    }
    // Selecting from code passes through no press or key handler, so the kept-alive state is
    // updated here.
    region->selectionChanged();
  }(preparations_.run(), weak_.weakRef());
}

// Prefers the focused text if it lies in this region, else the first one; null when there is no
// selectable text.
Gtk::Widget* SelectionChipRegion::selectAllTarget() {
  auto selectables = selectablesIn(*this);
  if (selectables.empty()) return nullptr;
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  auto* focus = window != nullptr ? window->get_focus() : nullptr;
  auto focused = std::find(selectables.begin(), selectables.end(), focus);
  return focused != selectables.end() ? *focused : selectables.front();
}

void SelectionChipRegion::onPressed(double x, double y) {
  // Remembered for onReleased, which must not treat the end of a right click as the end of a
  // selection.
  secondaryPress_ = press_->get_current_button() == GDK_BUTTON_SECONDARY;
  SelectionChipToolbar::removeShown(this);
  auto* host = SelectionChipToolbar::hostFor(*this);
  if (secondaryPress_) {
    for (auto* widget : selectablesIn(*this)) {
      const auto* text = dynamic_cast<const SelectableText*>(widget);
      int localX = 0, localY = 0;
      if (text && translate_coordinates(*widget, static_cast<int>(x), static_cast<int>(y), localX, localY) &&
          text->hasOwnMenuAt(localX, localY)) {
        // The press goes on to the text, whose menu answers it; its
        // release shows no chips either.
        press_->set_state(Gtk::EVENT_SEQUENCE_DENIED);
        return;
      }
    }
    press_->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
    int hostX = 0, hostY = 0;
    if (host != nullptr && translate_coordinates(*host, static_cast<int>(x), static_cast<int>(y), hostX, hostY)) {
      showChips(SelectionChipAnchors{static_cast<double>(hostX), static_cast<double>(hostY), std::nullopt});
    }
    return;
  }
  // A new selection starts where the press is; the rest of the document
  // lets its selection go.
  for (auto* widget : selectablesIn(*this)) {
    int localX = 0, localY = 0;
    translate_coordinates(*widget, static_cast<int>(x), static_cast<int>(y), localX, localY);
    // The far edges are outside: a widget 100 wide is hit from 0 to 99. The pressed widget keeps
    // its selection, as it handles this press itself next.
    const bool pressed =
        localX >= 0 && localY >= 0 && localX < widget->get_allocated_width() && localY < widget->get_allocated_height();
    if (!pressed) selectWhole(*widget, false);
  }
}

void SelectionChipRegion::onReleased() {
  if (secondaryPress_) {
    // The right click showed the chips already, as the context menu.
    secondaryPress_ = false;
    return;
  }
  // Runs before the blank check, so a selection that was just cleared also ends the keep-alive.
  selectionChanged();
  auto text = selectedText();
  if (!text || isBlank(*text)) return;
  showChipsAfterFrame();
}

void SelectionChipRegion::showChipsAfterFrame() {
  // Asks for a redraw so that there is a next frame for the callback to follow.
  queue_draw();
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    // A frame has passed, so the region may be gone or unmapped and the selection changed; all of
    // it is checked again.
    if (self == nullptr || !self->get_mapped()) return;
    auto text = self->selectedText();
    if (!text || isBlank(*text)) return;
    if (auto anchors = self->selectionAnchors()) self->showChips(*anchors);
  });
}

void SelectionChipRegion::showChips(const SelectionChipAnchors& anchors) {
  auto* host = SelectionChipToolbar::hostFor(*this);
  auto chipItems = items();
  if (host == nullptr || chipItems.empty()) return;
  SelectionChipToolbar::show(*host, std::move(chipItems), anchors, theme_, this);
}

// The first selected widget gives the start and the last one the end, as the second point is
// overwritten on each round. Selections from (10,20) to (90,40) and from (10,50) to (60,70) give
// (10,20) and (60,70).
std::optional<SelectionChipAnchors> SelectionChipRegion::selectionAnchors() const {
  auto* self = const_cast<SelectionChipRegion*>(this);
  auto* host = SelectionChipToolbar::hostFor(*self);
  if (host == nullptr) return std::nullopt;
  std::optional<SelectionChipAnchors> anchors;
  for (auto* widget : selectablesIn(*self)) {
    if (selectedTextOf(*widget).empty()) continue;
    auto [start, end] = selectionEdgesOf(*widget);
    int startX = 0, startY = 0, endX = 0, endY = 0;
    widget->translate_coordinates(*host, static_cast<int>(start.x), static_cast<int>(start.y), startX, startY);
    widget->translate_coordinates(*host, static_cast<int>(end.x), static_cast<int>(end.y), endX, endY);
    if (!anchors) anchors = SelectionChipAnchors{static_cast<double>(startX), static_cast<double>(startY)};
    anchors->secondary = std::pair<double, double>(endX, endY);
  }
  return anchors;
}

void SelectionChipRegion::selectionChanged() {
  auto text = selectedText();
  // A selection of whitespace alone counts as none, both for the chips and for the list.
  const bool kept = text && !isBlank(*text);
  // The list around must not let the selected text go when it scrolls.
  VirtualList::keepAlive(*this, kept);
  if (!kept) SelectionChipToolbar::removeShown(this);
}

void SelectionChipRegion::followScroller() {
  // This runs again at each hierarchy change; without the disconnects, handlers would pile up and
  // a former scroller would still dismiss the chips.
  for (auto& connection : scrolled_) connection.disconnect();
  scrolled_.clear();
  auto dismiss = [this] { SelectionChipToolbar::removeShown(this); };
  // Text that scrolls inside the region (a code view) moves from under the
  // chips as well.
  if (auto* inner = dynamic_cast<Gtk::ScrolledWindow*>(get_child())) {
    scrolled_.push_back(inner->get_vadjustment()->signal_value_changed().connect(dismiss));
    scrolled_.push_back(inner->get_hadjustment()->signal_value_changed().connect(dismiss));
  }
  for (auto* parent = get_parent(); parent != nullptr; parent = parent->get_parent()) {
    // The walk stops at the nearest list or scroller; those further out are not watched.
    if (auto* list = dynamic_cast<VirtualList*>(parent)) {
      scrolled_.push_back(list->adjustment()->signal_value_changed().connect(dismiss));
      return;
    }
    if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(parent)) {
      scrolled_.push_back(scroller->get_vadjustment()->signal_value_changed().connect(dismiss));
      scrolled_.push_back(scroller->get_hadjustment()->signal_value_changed().connect(dismiss));
      return;
    }
  }
}

void SelectionChipRegion::followToplevel() {
  keys_.disconnect();
  keysUp_.disconnect();
  // Outside a window the topmost widget is not a Gtk::Window, so the cast gives null and no keys
  // are followed until the next hierarchy change.
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (window == nullptr) return;
  // Ahead of the focused text, whose own Ctrl+A selects only itself.
  keys_ = window->signal_key_press_event().connect([this](GdkEventKey* event) { return onKey(event); }, false);
  // Keys move selections too.
  keysUp_ = window->signal_key_release_event().connect(
      [this, window](GdkEventKey*) {
        auto* focus = window->get_focus();
        // Returning false in either case lets the key release go on to the focused widget.
        if (focus != nullptr && focus->is_ancestor(*this)) selectionChanged();
        return false;
      },
      false);
}

bool SelectionChipRegion::onKey(GdkEventKey* event) {
  // Both key values are needed because Shift or Caps Lock turns a into A.
  const bool selectAllKey =
      (event->state & GDK_CONTROL_MASK) != 0 && (event->keyval == GDK_KEY_a || event->keyval == GDK_KEY_A);
  if (!selectAllKey) return false;
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  auto* focus = window != nullptr ? window->get_focus() : nullptr;
  // Regions in one window all hear the key; only one that contains the focus answers.
  if (focus == nullptr || !focus->is_ancestor(*this)) return false;
  // An editable field selects its own text.
  if (isEditableField(*focus)) return false;
  spawn(selectAll(), "select all");
  // True stops the key here, so the focused text does not run its own select all as well.
  return true;
}

}  // namespace vessa::ui
