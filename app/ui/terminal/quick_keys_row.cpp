/*
 * Lays out a fixed swap cap and a scrolling strip of key caps, all instances of `Cap`. A key cap
 * passes its touches to the shared `QuickKeysModel` by index and reads its look back from it when
 * drawn; the model's change callback closes the loop by redrawing the caps. The swap cap keeps its
 * pressed look itself and tells the model only of a finished tap. Row and caps hold plain
 * references to each other, so whichever goes first has to tell the other, through `detach` or
 * `forgetCap`.
 */
#include "ui/terminal/quick_keys_row.h"

#include <gtkmm/gesturelongpress.h>

#include <optional>

#include "state/kit/kit_paint.h"
#include "state/terminal/kb_palette.h"
#include "state/terminal/virtual_keyboard_painter.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/terminal/key_face.h"

namespace vessa::ui {
namespace {

constexpr double kLabelSize = 13;
constexpr double kIconSize = 20;
// The pill inside each 48 by 42 slot.
constexpr double kPillInsetX = 3;
constexpr double kPillInsetY = 5;

enum class CapFace { label, up, down, left, right, swap };

// Only these four names get an arrow; any other key shows its label.
CapFace faceOf(const QuickKey& key) {
  if (key.key == "up") return CapFace::up;
  if (key.key == "down") return CapFace::down;
  if (key.key == "left") return CapFace::left;
  if (key.key == "right") return CapFace::right;
  return CapFace::label;
}

}  // namespace

// One cap: the swap cap (no index) or quickKeys()[index].
class QuickKeysRow::Cap : public Gtk::DrawingArea {
 public:
  Cap(QuickKeysRow& row, std::optional<std::size_t> index, std::string accessibleName)
      : row_(row),
        index_(index),
        touch_(*this, {.pressed = [this] { index_ ? row_.model_.press(*index_) : showSwapPressed(true); },
                       .released =
                           [this] {
                             if (index_) {
                               row_.model_.release(*index_);
                             } else {
                               showSwapPressed(false);
                               row_.model_.tapSwap();
                             }
                           },
                       .cancelled = [this] { index_ ? row_.model_.cancel(*index_) : showSwapPressed(false); }}) {
    set_size_request(kCapWidth, kHeight);
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
    get_accessible()->set_name(accessibleName);
    if (!index_) set_tooltip_text(accessibleName);
    // Keys that do not repeat get no gesture, so holding one is just a long tap.
    if (index_ && row_.model_.key(*index_).repeat) {
      hold_ = Gtk::GestureLongPress::create(*this);
      // Ahead of the cap's own press and release, which still see every event.
      hold_->set_propagation_phase(Gtk::PHASE_CAPTURE);
      hold_->signal_pressed().connect([this](double, double) {
        // A touch that became a drag before the hold was recognised must not start repeating. The
        // cancelled flag outlasts the drag until the next press, so it can still be asked here.
        if (!touch_.cancelled()) row_.model_.startRepeat(*index_);
      });
      hold_->signal_end().connect([this](GdkEventSequence*) { row_.model_.stopRepeat(); });
    }
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override {
    // After `detach` the row's theme and model may already be destroyed, so nothing of the row may
    // be read.
    if (detached_) return true;
    cairo_t* cr = context->cobj();
    const auto theme = row_.theme_();
    const auto palette = KbPalette::of(theme.colorScheme);
    KbKeyLook look = KbKeyLook::normal;
    bool pressed = swapPressed_;
    CapFace face = CapFace::swap;
    std::string label;
    if (index_) {
      const auto& key = row_.model_.key(*index_);
      pressed = row_.model_.isPressed(*index_);
      face = faceOf(key);
      label = key.label;
      // The latch is shared state of the model, so only a key marked `ctrlLatch` shows it; the
      // others keep the normal look while Ctrl is armed or locked.
      if (key.ctrlLatch && row_.model_.latch() == CtrlLatch::armed) look = KbKeyLook::armed;
      if (key.ctrlLatch && row_.model_.latch() == CtrlLatch::locked) look = KbKeyLook::locked;
    } else {
      look = KbKeyLook::accent;
    }
    const auto colors = kbKeyColors(palette, look, pressed);
    const double width = get_allocated_width(), height = get_allocated_height();
    // A slot of 48 by 42 leaves a pill of 42 by 32, with a corner radius of 16. The whole slot
    // still takes the touch.
    const KitRect pill{kPillInsetX, kPillInsetY, width - 2 * kPillInsetX, height - 2 * kPillInsetY};
    roundedRectangle(cr, pill, pill.height / 2);
    setSourceArgb(cr, colors.fill);
    cairo_fill(cr);

    const double centreX = width / 2, centreY = height / 2;
    // Left and right trade places in a right-to-left layout.
    if (get_direction() == Gtk::TEXT_DIR_RTL && (face == CapFace::left || face == CapFace::right)) {
      // Only the drawing changes; the index, and with it the key the model presses, stays the
      // same.
      face = face == CapFace::left ? CapFace::right : CapFace::left;
    }
    switch (face) {
      case CapFace::swap: paintKbIcon(cr, KbIcon::swap, centreX, centreY, kIconSize, colors.text); return true;
      case CapFace::label: {
        KitText text(cr, label, {.family = theme.fontFamily, .size = kLabelSize});
        text.paint(cr, centreX - text.width() / 2, centreY - text.height() / 2, colors.text);
        return true;
      }
      case CapFace::up:
      case CapFace::down:
      case CapFace::left:
      case CapFace::right: break;
    }
    const KitIcon icon = face == CapFace::up     ? KitIcon::arrowUpward
                         : face == CapFace::down ? KitIcon::arrowDownward
                                                 : KitIcon::arrowBack;
    auto glyph = KitText::icon(cr, icon, kIconSize);
    // The mirroring below must not leak into later drawing on this context, hence the save and
    // restore around it.
    cairo_save(cr);
    cairo_translate(cr, centreX, centreY);
    // The kit has the leftward arrow only: the rightward one is its mirror.
    if (face == CapFace::right) cairo_scale(cr, -1, 1);
    // Centred on the translated origin, so the mirrored arrow flips in place instead of moving to
    // the other side.
    glyph.paint(cr, -glyph.width() / 2, -glyph.height() / 2, colors.text);
    cairo_restore(cr);
    return true;
  }

 public:
  // Destroyed with the window, before the row: the row must not reach it.
  ~Cap() override {
    // A detached cap skips this, because by then the row's own members are gone.
    if (!detached_) row_.forgetCap(this);
  }

  // The row is going: nothing reaches its model any more.
  void detach() {
    detached_ = true;
    touch_.detach();
    // The gesture's callbacks use the model too, so it is dropped along with the touch.
    hold_.reset();
  }

 private:
  // The swap cap is no key of the model: it keeps its own pressed look.
  void showSwapPressed(bool pressed) {
    swapPressed_ = pressed;
    queue_draw();
  }

  QuickKeysRow& row_;
  std::optional<std::size_t> index_;
  KeyTouch touch_;
  Glib::RefPtr<Gtk::GestureLongPress> hold_;
  bool swapPressed_ = false;
  bool detached_ = false;
};

QuickKeysRow::QuickKeysRow(QuickKeysModel::Handlers handlers, std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      theme_(std::move(theme)),
      model_([this, handlers = std::move(handlers)]() mutable {
        // The caller's callback is moved out before its slot is overwritten, and is then called
        // from the wrapper after the caps are queued for redraw. The wrapper captures `this`, so
        // the model must not outlive the row; it is a member.
        auto changed = std::move(handlers.changed);
        handlers.changed = [this, changed = std::move(changed)] {
          redraw();
          if (changed) changed();
        };
        return std::move(handlers);
      }()) {
  set_name("quick-keys-row");
  set_size_request(-1, kHeight);
  // Caps read `model_` and `theme_` while being built and drawn, so they are made here, after both
  // members exist.
  swap_ = Gtk::make_managed<Cap>(*this, std::nullopt, std::string(l10n.l10n()->commonSwitchInputMode()));
  pack_start(*swap_, Gtk::PACK_SHRINK);

  auto* strip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  strip->set_halign(Gtk::ALIGN_CENTER);
  for (std::size_t i = 0; i < model_.size(); ++i) {
    // A cap's place in `caps_` equals its index in the model. Arrow caps draw no text, but their
    // label still serves as the accessible name.
    caps_.push_back(Gtk::make_managed<Cap>(*this, i, model_.key(i).label));
    strip->pack_start(*caps_.back(), Gtk::PACK_SHRINK);
  }
  auto* scroller = Gtk::make_managed<HorizontalPointerScroll>(*strip);
  scroller->hideScrollbar();
  pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
  show_all_children();
}

// The caps outlive the model by a little: the box frees them after the
// row's own members are gone.
QuickKeysRow::~QuickKeysRow() {
  // Caps destroyed earlier have already removed themselves, so only living ones are reached here.
  if (swap_ != nullptr) swap_->detach();
  for (auto* cap : caps_) cap->detach();
}

// Called from the cap's destructor: the pointer is only compared, never followed. Erasing shifts
// the later entries of `caps_`, while each cap keeps the index it was given.
void QuickKeysRow::forgetCap(Cap* cap) {
  if (swap_ == cap) swap_ = nullptr;
  std::erase(caps_, cap);
}

// May be called only while the swap cap exists; the pointer is null once that cap has been
// destroyed.
Gtk::Widget& QuickKeysRow::swapCap() { return *swap_; }

Gtk::Widget& QuickKeysRow::cap(std::size_t index) { return *caps_.at(index); }

void QuickKeysRow::redraw() {
  // Once the swap cap has gone the row is being taken down, and the remaining caps are not redrawn
  // either.
  if (swap_ == nullptr) return;
  swap_->queue_draw();
  for (auto* cap : caps_) cap->queue_draw();
}

}  // namespace vessa::ui
