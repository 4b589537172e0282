/*
 * Keeps a stack of file views in step with the dock's state. Changes of that state or of the
 * composer's rectangle lead to one reconciling pass, which drops stale views, creates or updates
 * the others, fixes their stacking order and adds or removes the snack bar host. The pass also
 * decides whether a sheet holds the keyboard, and the window's key presses are routed by the
 * resulting list. Work that needs a finished layout is deferred through weak references, so it
 * does nothing once the dock is gone.
 */
#include "ui/files/file_dock.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <gdk/gdkkeysyms.h>

#include <algorithm>

#include "state/composer/composer_path_insert.h"
#include "ui/files/dock_chrome.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/overlays/snack_bar_overlay.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

// The views keep a reference to context_, not a copy, so it has to outlive them. It is built from
// options_, which therefore has to stay declared before it.
FileDock::FileDock(ProviderContainer& container, SnackBarSlot& snackBars, Options options)
    : container_(container),
      snackBarSlot_(snackBars),
      options_(std::move(options)),
      context_{container_, options_.theme, options_.l10n, snackBarSlot_, *this, options_.barExtraActions} {
  set_name("file-dock");
  // A show_all on a parent must not reveal an empty layer; rebuild alone sets the visibility.
  set_no_show_all(true);
  dock_ = container_.listen(fileDockProvider, [this](const auto&, const auto&) { rebuild(); });
  composer_ = container_.read(composerContentRectProvider)->addListener([this] { rebuild(); });
  hierarchy_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) { followToplevel(); });
  rebuild();
}

FileDock::~FileDock() {
  // Deferred callbacks are cut off first, then the subscriptions, so that no rebuild can start
  // while the views are being taken apart.
  weak_.invalidate();
  dock_.close();
  composer_.remove();
  hierarchy_.disconnect();
  keys_.disconnect();
  // Gone already when its window was destroyed first.
  if (gobj() != nullptr) {
    for (auto* view : shown_) {
      if (view->get_parent() == this) Gtk::Container::remove(*view);
    }
    if (snackBars_ && snackBars_->get_parent() == this) Gtk::Container::remove(*snackBars_);
  }
  // shown_ holds plain pointers into views_, so it is emptied before the owners go.
  shown_.clear();
  snackBars_.reset();
  views_.clear();
}

FileDockInstanceView* FileDock::instanceView(std::int64_t serial) const {
  const auto found = views_.find(serial);
  return found == views_.end() ? nullptr : found->second.get();
}

std::vector<FileDockInstanceView*> FileDock::shownViews() const { return shown_; }

std::optional<KitRect> FileDock::composerRect() {
  const auto& global = container_.read(composerContentRectProvider)->value();
  std::optional<FileDockRectRule::Origin> origin;
  auto* toplevel = get_toplevel();
  int x = 0, y = 0;
  // GTK widgets start with an allocation one pixel wide, so a width of 1 counts as not laid out
  // yet. The rule then gets no origin instead of a wrong one.
  if (get_realized() && get_allocated_width() > 1 && toplevel != nullptr && toplevel->get_is_toplevel() &&
      translate_coordinates(*toplevel, 0, 0, x, y)) {
    origin = FileDockRectRule::Origin{double(x), double(y)};
  }
  const auto answer = rectRule_.resolve(global, origin);
  // The rule can ask for another pass once a frame has gone by. It is told through rebuilt()
  // before that pass, because the pass consults it again.
  if (answer.scheduleRebuild) {
    afterNextFrame(*this, [weak = weak_.weakRef()] {
      auto* self = weak.get();
      if (self == nullptr) return;
      self->rectRule_.rebuilt();
      self->rebuild();
    });
  }
  return answer.rect;
}

void FileDock::rebuild() {
  const auto state = container_.read(fileDockProvider);
  // Closed instances go with their views.
  for (auto it = views_.begin(); it != views_.end();) {
    // The serial is compared as well as the origin: if an origin was held by serial 3 and is now
    // held by serial 5, view 3 is dropped here and a new view is made for 5 below.
    if (state->find(it->second->instance().origin) != nullptr &&
        state->find(it->second->instance().origin)->serial == it->first) {
      ++it;
      continue;
    }
    if (it->second->get_parent() == this) Gtk::Container::remove(*it->second);
    // The plain pointer has to leave shown_ before the next statement destroys the view.
    std::erase(shown_, it->second.get());
    it = views_.erase(it);
  }
  // The layer is there while the dock holds anything, so that it is laid out
  // by the time an instance is presented beside chat.
  set_visible(!state->instances.empty());
  // An empty layer is never laid out: nothing waits for its rectangle.
  const auto rect = state->instances.empty() ? std::nullopt : composerRect();
  std::vector<FileDockInstanceView*> shown;
  bool presentedShown = false;
  for (const auto& entry : fileDockLayerOrder(*state)) {
    auto& view = views_[entry.instance->serial];
    if (!view) view = std::make_unique<FileDockInstanceView>(context_, *entry.instance, options_.content);
    // This comes before look() is read, since update is what computes the look for the current
    // state.
    view->update(*entry.instance, entry.presented, rect);
    if (view->look().hidden) {
      if (view->get_parent() == this) Gtk::Container::remove(*view);
      continue;
    }
    if (view->get_parent() != this) {
      add_overlay(*view);
      set_overlay_pass_through(*view, true);
      view->show();
    }
    shown.push_back(view.get());
    presentedShown = presentedShown || entry.presented;
  }
  shown_ = std::move(shown);
  // Needs the new shown_, which keyboardSheet searches.
  followKeyboard();
  // Later positions are drawn higher. With two views they get 0 and 1, and the snack bar host gets
  // 2 below.
  for (std::size_t i = 0; i < shown_.size(); ++i) reorder_overlay(*shown_[i], static_cast<int>(i));
  if (presentedShown && !snackBars_) {
    // Registered after the window's host and the frame's, so bars show
    // above the dock.
    snackBars_ = std::make_unique<CustomSnackBarOverlay>(snackBarSlot_, options_.theme, options_.dismissLabel);
    add_overlay(*snackBars_);
  } else if (!presentedShown && snackBars_) {
    Gtk::Container::remove(*snackBars_);
    snackBars_.reset();
  }
  if (snackBars_) reorder_overlay(*snackBars_, static_cast<int>(shown_.size()));
}

void FileDock::on_size_allocate(Gtk::Allocation& allocation) {
  // Compared before the base class runs, because that call replaces the stored allocation. A
  // change of size alone does not move the layer's origin and needs no rebuild.
  const bool moved = allocation.get_x() != get_allocation().get_x() || allocation.get_y() != get_allocation().get_y();
  Gtk::Overlay::on_size_allocate(allocation);
  if (!moved) return;
  // The composer's rectangle in this layer moves with it; read after this
  // allocation, not inside it.
  Glib::signal_idle().connect_once(
      [weak = weak_.weakRef()] {
        if (auto* self = weak.get()) self->rebuild();
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

void FileDock::followToplevel() {
  // The dock may have moved to another window or to none; the old window must stop sending keys
  // here.
  keys_.disconnect();
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    // Connected ahead of the window's default handler, so onKey sees Tab and Escape before the
    // focused widget does, and returning true keeps them from it.
    keys_ = window->signal_key_press_event().connect([this](GdkEventKey* event) { return onKey(event); }, false);
  }
}

bool FileDock::back() {
  if (shown_.empty() || !shown_.back()->presented()) return false;
  return shown_.back()->back();
}

// Stack geometry is skipped: an instance beside chat does not claim the keyboard.
FileDockInstanceView* FileDock::keyboardSheet() const {
  for (auto* view : shown_) {
    if (view->presented() && view->instance().geometry != FileDockGeometry::stack) return view;
  }
  return nullptr;
}

void FileDock::followKeyboard() {
  auto* sheet = keyboardSheet();
  if (sheet == nullptr) {
    // Without a sheet, focus is given back only if one had taken it, so ordinary rebuilds leave
    // the focus alone.
    if (!keyboardSerial_) return;
    keyboardSerial_.reset();
    focusBefore_.restore(*this);
    return;
  }
  const std::int64_t serial = sheet->instance().serial;
  // Rebuilds are frequent; the same sheet must not pull the focus back to itself on each of them.
  if (keyboardSerial_ == serial) return;
  // A sheet presented over another keeps where the keyboard was first.
  if (!keyboardSerial_) focusBefore_.remember(*this);
  // Set before the frame, so the callback can tell whether it is still wanted. If sheet 7 gives
  // way to sheet 9 in between, the callback for 7 stops and the one for 9 takes the focus.
  keyboardSerial_ = serial;
  // Once its rows are laid out.
  afterNextFrame(*this, [weak = weak_.weakRef(), serial] {
    auto* self = weak.get();
    if (self == nullptr || self->keyboardSerial_ != serial) return;
    if (auto* view = self->instanceView(serial); view != nullptr && view->presented()) view->content().takeFocus();
  });
}

bool FileDock::onKey(GdkEventKey* event) {
  if (const auto direction = tabDirectionOf(*event)) {
    // A dialog over the dock keeps the keyboard in itself.
    if (auto* overlay = overlayAbove(*this); overlay != nullptr && overlay->routeCount() > 0) return false;
    // With a sheet up, Tab circles inside it and is consumed. Otherwise the key goes on to GTK's
    // usual focus movement.
    auto* sheet = keyboardSheet();
    if (sheet == nullptr || sheet->exiting()) return false;
    cycleFocusWithin(*sheet, *direction);
    return true;
  }
  // The default modifier mask leaves out Caps Lock and Num Lock, so Escape still works with those
  // on, but not with Shift or Ctrl held.
  if (event->keyval != GDK_KEY_Escape || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return false;
  // A dialog over the dock answers first.
  if (auto* overlay = overlayAbove(*this); overlay != nullptr && overlay->routeCount() > 0) return false;
  if (shown_.empty() || !shown_.back()->presented()) return false;
  auto& top = *shown_.back();
  // Beside chat the composer keeps its own Escape unless the focus is in the file.
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  Gtk::Widget* focused = window != nullptr ? window->get_focus() : nullptr;
  const bool focusInside = focused != nullptr && focused->is_ancestor(top);
  if (top.instance().geometry == FileDockGeometry::stack && !focusInside) return false;
  return top.back();
}

}  // namespace vessa::ui
