/*
 * Draws the keyboard's keys and turns pointer events into calls on a VirtualKeyboardModel, which
 * decides what a press means. The model answers through its handlers: text and named keys go out
 * to the host, and a change comes back to Parts::sync(), which redraws, schedules new key widgets
 * or updates the accent popup. Layout is kept in unscaled units and turned into pixels with the UI
 * scale factor when keys are allocated and drawn. The key widgets refer to the shared layout by
 * index, so whatever replaces the layout must give them their places again. Work that would
 * destroy a widget inside its own event handler is put off to a microtask.
 */
#include "ui/terminal/virtual_keyboard.h"

#include <canberra-gtk.h>
#include <gtkmm/fixed.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/gesturemultipress.h>

#include <cmath>
#include <optional>
#include <utility>

#include "core/async/event_loop.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "services/ime/ime_service.h"
#include "state/frame/razu_pointer_exclusion.h"
#include "state/keyboard/keyboard_language.h"
#include "state/settings/device_preferences.h"
#include "state/settings/kb_settings_notifier.h"
#include "state/terminal/kb_palette.h"
#include "state/terminal/virtual_keyboard_model.h"
#include "state/terminal/virtual_keyboard_painter.h"
#include "theme/app_theme.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pointer_id.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {
namespace {

// Moving this far up or down with the button held starts a swipe.
constexpr double kDragSlop = 4;
// A keyboard squeezed below this still lays out, its keys only narrower.
constexpr double kNaturalWidth = 360;

// Every press on `widget`, its children included, is its own: the frame's
// pane gestures leave that pointer alone.
Glib::RefPtr<Gtk::GestureMultiPress> claimPresses(Gtk::Widget& widget, ProviderContainer& container) {
  // The caller has to keep the returned reference, because the gesture works only as long as
  // someone holds it.
  auto claim = Gtk::GestureMultiPress::create(widget);
  // Capture runs from the outside in, so the claim is made before a key or accent consumes the
  // press.
  claim->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // Zero means any button; left alone, the gesture would react to the primary one only.
  claim->set_button(0);
  // The handler holds the gesture as a plain pointer, since a counted reference stored in the
  // gesture's own signal would keep it alive forever. The container is held by reference and must
  // outlive the gesture.
  claim->signal_pressed().connect([&container, gesture = claim.operator->()](int, double, double) {
    if (const auto* event = gesture->get_last_event(gesture->get_current_sequence())) {
      container.read(razuPointerExclusionProvider)->claim(pointerIdOf(event));
    }
  });
  return claim;
}

// The desktop's own sound for a pressed button; silent without a sound theme.
void playKeyClick(Gtk::Widget& widget) {
  // The properties are read as name and value pairs up to the closing null, so a further pair goes
  // in before it.
  ca_gtk_play_for_widget(GTK_WIDGET(widget.gobj()), 0, CA_PROP_EVENT_ID, "button-pressed",
                         CA_PROP_EVENT_DESCRIPTION, "Key pressed", nullptr);
}

// The edges are half open: in a widget 40 pixels wide, x = 0 is inside and x = 40 is not.
// Coordinates may be negative or too large, since a held button keeps sending events to the widget
// it was pressed on.
bool inside(const Gtk::Widget& widget, double x, double y) {
  return x >= 0 && y >= 0 && x < widget.get_allocated_width() && y < widget.get_allocated_height();
}

}  // namespace

// The state behind the keyboard widget. The keys, the area and the popup hold plain references to
// it, so its destructor takes them down while the model still exists.
struct VirtualKeyboard::Parts {
  class Key;
  class KeyArea;
  class AccentLayer;
  class AccentCell;

  Parts(VirtualKeyboard& keyboard, const FrameContext& context, TextHandler onText, KeyHandler onKey,
        std::function<void()> onSwap, bool embedded);
  ~Parts();

  // Pixels per layout unit, asked for at each use so that a change of scale needs no stored copy
  // updated.
  double factor() const { return UiScaleScope::factorOf(self); }
  // Model changed: redraw, rebuild the keys when the page shows others, and
  // show or hide the accent popup.
  void sync();
  // Replaces the key widgets at once. It must not run inside a key's event handler, which is why
  // sync() posts it.
  void rebuild();
  // The layout at the current width; each key finds its place in it again.
  void relayout();
  // Takes pixels, and redoes the layout first when the width has changed.
  void place(const Gtk::Allocation& allocation);
  void syncPopup();
  Key* keyWidget(std::string_view id) const;

  VirtualKeyboard& self;
  ProviderContainer& container;
  std::function<AppTheme()> theme;
  UnifiedOverlay& overlay;
  // Declared ahead of the keys, whose destructors may still call cancel() on it.
  std::unique_ptr<VirtualKeyboardModel> model;
  std::unique_ptr<KeyArea> area;
  std::vector<std::unique_ptr<Key>> keys;
  // The layout the present keys are drawn from. While a rebuild is pending it may still be the one
  // of the page being left.
  KbLayout layout;
  // In unscaled units, and 0 until the first allocation; place() then finds a different width and
  // lays out again.
  double width = 0;
  // Keeps several changes in a row from posting several rebuilds, and lets a direct rebuild() make
  // the posted one do nothing.
  bool rebuildPending = false;
  std::unique_ptr<AccentLayer> popup;
  // What `popup` was built from, compared with the model's wish to tell whether anything has to
  // change.
  std::optional<KbAccentPopup> shownPopup;
  std::unique_ptr<KeyboardLanguage> language;
  ProviderSubscription settingsWatch;
  ProviderSubscription rowWatch;
  Glib::RefPtr<Gtk::GestureMultiPress> claim;
  std::unique_ptr<UiScaleFollower> scale;
  sigc::connection unmapped;
  // Callbacks and posted tasks reach Parts through references from here and find null once it has
  // been invalidated.
  WeakRefFactory<Parts> weak{this};
};

// One key, drawn and handed the pointer; what it does is the model's.
class VirtualKeyboard::Parts::Key : public Gtk::DrawingArea {
 public:
  Key(Parts& parts, std::string id) : parts_(parts), id_(std::move(id)) {
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
    hold_ = Gtk::GestureLongPress::create(*this);
    // Ahead of the key's own press and release, which still see every event.
    hold_->set_propagation_phase(Gtk::PHASE_CAPTURE);
    hold_->signal_pressed().connect([this](double, double) {
      // The check drops a hold whose press has already been cancelled by the broken grab below.
      if (down_) parts_.model->longPress(id_);
    });
    signal_grab_broken_event().connect(
        [this](GdkEventGrabBroken*) {
          // With the grab lost, the release may never arrive, so the press is cancelled here.
          // Clearing down_ first keeps the destructor or a late release from ending the same press
          // twice.
          if (down_) {
            down_ = false;
            parts_.model->cancel(id_);
          }
          return false;
        },
        false);
  }
  ~Key() override {
    if (down_) parts_.model->cancel(id_);
  }

  const std::string& id() const { return id_; }
  // Takes an index into the current layout, or nothing when this key is not in it. The accessible
  // name is set only when it differs, so a redraw does not announce an unchanged name.
  void setPlaced(std::optional<std::size_t> index) {
    placed_ = index;
    if (const auto* key = placedKey(); key && get_accessible()->get_name() != key->key.name) {
      get_accessible()->set_name(key->key.name);
    }
  }
  // The pointer leads into the shared layout and is good only until that is replaced, so it is
  // fetched anew for each event or draw and not stored.
  const KbPlacedKey* placedKey() const { return placed_ ? &parts_.layout.keys[*placed_] : nullptr; }
  bool drawnPressed() const { return drawnPressed_; }

 protected:
  bool on_button_press_event(GdkEventButton* event) override {
    // GTK sends a double press in addition to the two ordinary ones. Taking it as well would count
    // a quick second tap twice.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
    down_ = true;
    dragging_ = false;
    pressY_ = lastY_ = event->y_root;
    parts_.model->press(id_);
    return true;
  }
  bool on_motion_notify_event(GdkEventMotion* event) override {
    const auto* key = placedKey();
    // Without a swipe action the movement is left alone, and the release is judged as a plain
    // press.
    if (!down_ || key == nullptr || !key->key.hasSwipe()) return false;
    const double factor = parts_.factor();
    if (!dragging_) {
      // The slop is measured in pixels, before the scale factor is applied. Pressed at 500, a move
      // to 497 is ignored and one to 494 starts the swipe.
      if (std::abs(event->y_root - pressY_) < kDragSlop) return false;
      dragging_ = true;
      parts_.model->startDrag(id_);
      // The first update carries the whole way since the press, so the slop is not lost; later
      // ones carry just the step since the last event. With factor 2, going 500, 494, 490 reports
      // -3 and then -2, negative being upwards.
      parts_.model->updateDrag(id_, (event->y_root - pressY_) / factor);
    } else {
      parts_.model->updateDrag(id_, (event->y_root - lastY_) / factor);
    }
    lastY_ = event->y_root;
    return true;
  }
  bool on_button_release_event(GdkEventButton* event) override {
    if (event->button != 1 || !down_) return false;
    // Cleared before the model is told: if the release destroys this key, its destructor must not
    // cancel a press that has already fired.
    down_ = false;
    // A swipe ends wherever the pointer is; a plain press only over the key.
    const bool fires = dragging_ || inside(*this, event->x, event->y);
    // The output may take the keyboard away: nothing of this key is touched after it.
    auto& model = *parts_.model;
    const std::string id = id_;
    if (fires) {
      model.release(id);
    } else {
      model.cancel(id);
    }
    return true;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    const auto* placed = placedKey();
    // A key without a place in the present layout draws nothing until the rebuild replaces it.
    if (placed == nullptr) return true;
    cairo_t* cr = context->cobj();
    const double factor = parts_.factor();
    cairo_scale(cr, factor, factor);
    const double width = get_allocated_width() / factor;
    // Drawing is in unscaled units from here: 50 pixels at factor 2 are 25 wide. The maximum keeps
    // a key narrower than its two insets from getting a negative width.
    const KitRect body{kbKeyInset, 0, std::max(0.0, width - 2 * kbKeyInset), get_allocated_height() / factor};
    const auto theme = parts_.theme();
    // Remembers the state as painted, which sync() compares with the model's to find the keys that
    // need another draw.
    drawnPressed_ = parts_.model->isPressed(id_);
    paintKbKey(cr, placed->key, body, KbPalette::of(theme.colorScheme), drawnPressed_, theme.fontFamily, texts_);
    return true;
  }

 private:
  Parts& parts_;
  std::string id_;
  std::optional<std::size_t> placed_;
  Glib::RefPtr<Gtk::GestureLongPress> hold_;
  KbKeyTexts texts_;
  bool drawnPressed_ = false;
  bool down_ = false;
  bool dragging_ = false;
  double pressY_ = 0;
  double lastY_ = 0;
};

// Places the keys where the model's layout puts them at the width it is given.
class VirtualKeyboard::Parts::KeyArea : public Gtk::Fixed {
 public:
  explicit KeyArea(Parts& parts) : parts_(parts) {}

 protected:
  // Width and height are requested independently; the height comes from the layout already made,
  // not from a width GTK proposes.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    const double factor = parts_.factor();
    minimum = static_cast<int>(std::ceil(2 * kbSideMargin * factor));
    natural = static_cast<int>(std::ceil(kNaturalWidth * factor));
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = static_cast<int>(std::ceil(parts_.layout.height * parts_.factor()));
  }
  // The base class is left out on purpose of position: it would put each key at the 0, 0 it was
  // added with, while place() follows the layout.
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    parts_.place(allocation);
  }

 private:
  Parts& parts_;
};

// One accent of the popup.
class VirtualKeyboard::Parts::AccentCell : public Gtk::DrawingArea {
 public:
  AccentCell(Parts& parts, std::size_t index, std::string accent)
      : parts_(parts), index_(index), accent_(std::move(accent)) {
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
    get_accessible()->set_name(accent_);
    const double factor = parts_.factor();
    set_size_request(static_cast<int>(std::lround(kbAccentCellWidth * factor)),
                     static_cast<int>(std::lround(kbAccentPopupHeight * factor)));
  }

 protected:
  bool on_button_press_event(GdkEventButton* event) override {
    // Other buttons are swallowed too. Passed on, the press would reach the layer behind and close
    // the popup.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return true;
    pressed_ = true;
    queue_draw();
    return true;
  }
  bool on_button_release_event(GdkEventButton* event) override {
    if (event->button != 1 || !pressed_) return true;
    pressed_ = false;
    queue_draw();
    // Comes last, because choosing may take the popup off the overlay. A release outside the cell
    // chooses nothing and leaves the popup open.
    if (inside(*this, event->x, event->y)) parts_.model->chooseAccent(index_);
    return true;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    cairo_t* cr = context->cobj();
    const double factor = parts_.factor();
    cairo_scale(cr, factor, factor);
    const auto theme = parts_.theme();
    paintAccentCell(cr, KitRect{0, 0, get_allocated_width() / factor, get_allocated_height() / factor}, accent_,
                    KbPalette::of(theme.colorScheme), pressed_, theme.fontFamily);
    return true;
  }

 private:
  Parts& parts_;
  std::size_t index_;
  std::string accent_;
  bool pressed_ = false;
};

// Covers the whole overlay, so that a press anywhere but on an accent closes
// the popup; the card sits above the key it belongs to.
class VirtualKeyboard::Parts::AccentLayer : public Gtk::EventBox {
 public:
  AccentLayer(Parts& parts, const KbAccentPopup& popup, const KitRect& card)
      : parts_(parts), card_(card), cells_(Gtk::ORIENTATION_HORIZONTAL) {
    set_name("virtual-keyboard-accents");
    set_visible_window(false);
    add_events(Gdk::BUTTON_PRESS_MASK);
    // The layer sits in the overlay and not inside the keyboard, so the keyboard's own claim does
    // not cover it.
    claim_ = claimPresses(*this, parts_.container);
    const double factor = parts_.factor();
    // Aligned to the start both ways, the box keeps its natural size and the two margins act as
    // its position in the overlay.
    cells_.set_halign(Gtk::ALIGN_START);
    cells_.set_valign(Gtk::ALIGN_START);
    cells_.set_margin_start(static_cast<int>(std::lround((card.x + kbAccentPopupPadding) * factor)));
    cells_.set_margin_top(static_cast<int>(std::lround(card.y * factor)));
    for (std::size_t i = 0; i < popup.accents.size(); ++i) {
      cells_.pack_start(*Gtk::make_managed<AccentCell>(parts_, i, popup.accents[i]), Gtk::PACK_SHRINK);
    }
    add(cells_);
    show_all();
  }

  Gtk::Box& cells() { return cells_; }

 protected:
  bool on_button_press_event(GdkEventButton*) override {
    // Presses on an accent are consumed by its cell, so what arrives here is a press elsewhere,
    // the card's own padding included.
    parts_.model->closeAccents();
    return true;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    cairo_t* cr = context->cobj();
    // The scale has to be undone before the base class draws the cells, which apply the factor
    // themselves; otherwise it would count twice.
    cairo_save(cr);
    const double factor = parts_.factor();
    cairo_scale(cr, factor, factor);
    const auto theme = parts_.theme();
    paintAccentCard(cr, card_, KbPalette::of(theme.colorScheme), theme.colorScheme.shadow);
    cairo_restore(cr);
    return Gtk::EventBox::on_draw(context);
  }

 private:
  Parts& parts_;
  KitRect card_;
  Gtk::Box cells_;
  Glib::RefPtr<Gtk::GestureMultiPress> claim_;
};

VirtualKeyboard::Parts::Parts(VirtualKeyboard& keyboard, const FrameContext& context, TextHandler onText,
                              KeyHandler onKey, std::function<void()> onSwap, bool embedded)
    : self(keyboard), container(context.container), theme(context.theme), overlay(context.overlay) {
  const auto weakParts = weak.weakRef();
  model = std::make_unique<VirtualKeyboardModel>(
      VirtualKeyboardModel::Handlers{
          .onText = std::move(onText),
          .onKey = std::move(onKey),
          .onSwap = std::move(onSwap),
          .onClick =
              [weakParts] {
                if (auto* parts = weakParts.get()) playKeyClick(parts->self);
              },
          .changed =
              [weakParts] {
                if (auto* parts = weakParts.get()) parts->sync();
              },
      },
      embedded, std::string(context.l10n.l10n()->commonSwitchInputMode()));
  // If this already reports a change, sync() merely posts a rebuild, and the direct rebuild()
  // below clears the flag so that the posted one is skipped.
  model->setSettings(*container.read(kbSettingsProvider));

  area = std::make_unique<KeyArea>(*this);
  self.add(*area);
  rebuild();
  claim = claimPresses(self, container);
  // The resize leads back to place(), which works out the unscaled width with the new factor.
  scale = std::make_unique<UiScaleFollower>(self, [weakParts] {
    if (auto* parts = weakParts.get()) parts->self.queue_resize();
  });

  language = std::make_unique<KeyboardLanguage>(
      container, ImeService::instance(),
      KeyboardLanguage::Hooks{
          .afterFrame =
              [weakParts](std::function<void()> step) {
                auto* parts = weakParts.get();
                if (parts == nullptr) return;
                // The keyboard may go between the request and the frame, so the reference is
                // checked again before the step runs.
                afterNextFrame(parts->self, [weakParts, step = std::move(step)] {
                  if (weakParts) step();
                });
              },
          .mounted = [weakParts] { return weakParts.get() != nullptr; },
          .changed =
              [weakParts] {
                auto* parts = weakParts.get();
                if (parts != nullptr) parts->model->setLanguageActive(parts->language->active().has_value());
              },
      });
  settingsWatch = container.listen(kbSettingsProvider, [weakParts](const auto&, const auto& settings) {
    auto* parts = weakParts.get();
    if (parts == nullptr) return;
    parts->model->setSettings(*settings);
    parts->language->build();
  });
  rowWatch = container.listen(devicePreferencesRowProvider, [weakParts](const auto&, const auto&) {
    if (auto* parts = weakParts.get()) parts->language->build();
  });
  // Waits until `language` is assigned, because the changed hook reads it.
  language->build();
  // A keyboard taken off the screen leaves no popup behind.
  unmapped = self.signal_unmap().connect([this] { model->closeAccents(); });
}

VirtualKeyboard::Parts::~Parts() {
  // Comes first: a key destroyed below while held still cancels its press, and the change this
  // reports must no longer reach sync().
  weak.invalidate();
  unmapped.disconnect();
  settingsWatch.close();
  rowWatch.close();
  language.reset();
  // The popup closes with its keyboard. A keyboard destroyed with its
  // window may find its widgets gone already.
  if (popup && popup->gobj() != nullptr && popup->get_parent() != nullptr) popup->get_parent()->remove(*popup);
  popup.reset();
  for (auto& key : keys) {
    if (key->gobj() != nullptr && key->get_parent() != nullptr) area->remove(*key);
  }
  // Ends the keys explicitly while the model is still there for their destructors.
  keys.clear();
  if (self.gobj() != nullptr && self.get_child() != nullptr) self.remove();
}

void VirtualKeyboard::Parts::sync() {
  // The new layout is compared by key ids in order. The same ids mean the widgets can stay, even
  // if labels or sizes differ.
  auto next = model->layout(width);
  bool sameKeys = next.keys.size() == keys.size();
  for (std::size_t i = 0; sameKeys && i < keys.size(); ++i) sameKeys = next.keys[i].key.id == keys[i]->id();
  if (sameKeys) {
    // Only the keys that look different are drawn again: a tap changes one.
    std::vector<bool> redraw(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Worked out before the old layout is overwritten, as the comparison needs both. The pressed
      // state is checked separately against what each key last painted.
      redraw[i] = i >= layout.keys.size() || !(layout.keys[i] == next.keys[i]) ||
                  keys[i]->drawnPressed() != model->isPressed(keys[i]->id());
    }
    layout = std::move(next);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      keys[i]->setPlaced(i);
      if (redraw[i]) keys[i]->queue_draw();
    }
  } else if (!rebuildPending) {
    // A key's own press may be what switched the page: the keys are made
    // again once its handler has returned.
    rebuildPending = true;
    // The current layout is left in place here, because the old keys still hold indexes into it
    // until the rebuild.
    EventLoop::current().postMicrotask([weakParts = weak.weakRef()] {
      auto* parts = weakParts.get();
      if (parts != nullptr && parts->rebuildPending) parts->rebuild();
    });
  }
  syncPopup();
}

void VirtualKeyboard::Parts::rebuild() {
  rebuildPending = false;
  // The keys of the other page go last: one still held cancels its press,
  // and the keyboard it redraws is the new one.
  auto leaving = std::move(keys);
  keys.clear();
  for (auto& key : leaving) area->remove(*key);
  // On the first call the width is still 0, which is enough to learn which keys exist; their
  // places follow with the first allocation.
  layout = model->layout(width);
  keys.reserve(layout.keys.size());
  for (std::size_t i = 0; i < layout.keys.size(); ++i) {
    keys.push_back(std::make_unique<Key>(*this, layout.keys[i].key.id));
    keys.back()->setPlaced(i);
    area->put(*keys.back(), 0, 0);
    keys.back()->show();
  }
  area->show();
  // The new keys have no allocation yet, and the new page may ask for another height.
  self.queue_resize();
}

void VirtualKeyboard::Parts::relayout() {
  layout = model->layout(width);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The usual case: widgets and layout agree, and the index is the position. The search below is
    // for an allocation that arrives between a page switch and its rebuild.
    if (i < layout.keys.size() && layout.keys[i].key.id == keys[i]->id()) {
      keys[i]->setPlaced(i);
      continue;
    }
    // Keys of the page left behind, until they are made again.
    std::optional<std::size_t> found;
    for (std::size_t j = 0; j < layout.keys.size() && !found; ++j) {
      if (layout.keys[j].key.id == keys[i]->id()) found = j;
    }
    // Left empty when the id is not in the new layout, so that no index points at another key or
    // past the end.
    keys[i]->setPlaced(found);
  }
}

void VirtualKeyboard::Parts::place(const Gtk::Allocation& allocation) {
  const double scale = factor();
  const double available = allocation.get_width() / scale;
  if (available != width) {
    width = available;
    relayout();
  }
  // Edges rounded once, so that neighbouring keys neither gap nor overlap.
  const auto pixel = [scale](double length) { return static_cast<int>(std::lround(length * scale)); };
  for (auto& key : keys) {
    Gtk::Requisition minimum, natural;
    // The sizes are not used; GTK expects a widget to be asked for its size before it is given
    // one.
    key->get_preferred_size(minimum, natural);
    const auto* placed = key->placedKey();
    if (placed == nullptr) {
      key->size_allocate(Gtk::Allocation(allocation.get_x(), allocation.get_y(), 0, 0));
      continue;
    }
    const auto& share = placed->share;
    const int left = pixel(share.x), top = pixel(share.y);
    // The area has no window of its own, so its own offset is added to each key's place.
    key->size_allocate(Gtk::Allocation(allocation.get_x() + left, allocation.get_y() + top,
                                       pixel(share.x + share.width) - left, pixel(share.y + share.height) - top));
  }
}

void VirtualKeyboard::Parts::syncPopup() {
  const auto& wanted = model->accentPopup();
  // This also ends the nested call when closing the popup further down reports a change: by then
  // both sides are empty.
  if (wanted == shownPopup) return;
  shownPopup.reset();
  if (popup) {
    // An accent's own release may be what closed it: it goes once that has returned.
    if (popup->get_parent() != nullptr) popup->get_parent()->remove(*popup);
    // The task does nothing itself. It merely owns the layer, which is deleted when the task is
    // dropped.
    EventLoop::current().postMicrotask([leaving = std::shared_ptr<AccentLayer>(popup.release())] {});
  }
  if (!wanted) return;
  auto* key = keyWidget(wanted->keyId);
  int x = 0, y = 0;
  // Gives the key's top left corner in the overlay's pixels, and fails when the two share no
  // toplevel.
  if (key == nullptr || !key->get_realized() || !key->translate_coordinates(overlay, 0, 0, x, y)) {
    // Nowhere to show it: as a tap elsewhere.
    model->closeAccents();
    return;
  }
  const double scale = factor();
  // Back to unscaled units, which the card is placed and drawn in: x = 300 at scale 1.5 becomes
  // 200.
  const KitRect keyRect{x / scale, y / scale, key->get_allocated_width() / scale,
                        key->get_allocated_height() / scale};
  const auto card = accentPopupRect(keyRect, wanted->accents.size(), overlay.get_allocated_width() / scale);
  popup = std::make_unique<AccentLayer>(*this, *wanted, card);
  overlay.add_overlay(*popup);
  shownPopup = wanted;
}

VirtualKeyboard::Parts::Key* VirtualKeyboard::Parts::keyWidget(std::string_view id) const {
  // While a rebuild is pending this still searches the old page's widgets.
  for (const auto& key : keys) {
    if (key->id() == id) return key.get();
  }
  return nullptr;
}

VirtualKeyboard::VirtualKeyboard(const FrameContext& context, TextHandler onText, KeyHandler onKey,
                                 std::function<void()> onSwap, bool embedded) {
  set_name("virtual-keyboard");
  // Presses between the keys land here, and are claimed too.
  set_visible_window(false);
  // Keys keep their places in every script.
  set_direction(Gtk::TEXT_DIR_LTR);
  // parts_ is still null while Parts is being built, so nothing called from there may go through
  // the accessors below.
  parts_ = std::make_unique<Parts>(*this, context, std::move(onText), std::move(onKey), std::move(onSwap), embedded);
}

// Runs while the EventBox is still whole, since Parts removes its area from it.
VirtualKeyboard::~VirtualKeyboard() { parts_.reset(); }

VirtualKeyboardModel& VirtualKeyboard::model() { return *parts_->model; }

Gtk::Widget* VirtualKeyboard::key(std::string_view id) { return parts_->keyWidget(id); }

Gtk::Widget* VirtualKeyboard::accentPopup() { return parts_->popup.get(); }

}  // namespace vessa::ui
