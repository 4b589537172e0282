/*
 * Builds, places, paints and removes a strip of chips over a window, with one toolbar alive at a
 * time in a function-local static. `show` first clears the old toolbar, then constructs the new
 * one, places it, adds it to the host overlay and hooks the window's presses and keys. Sizes are
 * worked out in unscaled units and multiplied by the UI scale on the way to GTK. An outside press,
 * Escape and a chip's click all end in `removeShown`, which takes the toolbar out at once but
 * frees it in a later event.
 */
#include "ui/selection/selection_chip_toolbar.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "core/async/event_loop.h"
#include "domain/kit/bars/operation_bar_layout.h"
#include "state/kit/selection_chip_painter.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

// GTK's own words for its standard text actions, in the desktop's language.
std::string standardLabel(ContextMenuItemType type) {
  // The lookup needs the exact message id, underscore included, so the mnemonic mark is stripped
  // afterwards: "Cu_t" untranslated becomes "Cut".
  auto gtk = [](const char* text) {
    std::string label = g_dgettext("gtk30", text);
    std::erase(label, '_');
    return label;
  };
  switch (type) {
    case ContextMenuItemType::cut:
      return gtk("Cu_t");
    case ContextMenuItemType::copy:
      return gtk("_Copy");
    case ContextMenuItemType::paste:
      return gtk("_Paste");
    case ContextMenuItemType::selectAll:
      return gtk("Select _All");
    case ContextMenuItemType::lookUp:
      return "Look Up";
    case ContextMenuItemType::searchWeb:
      return "Search Web";
    case ContextMenuItemType::share:
      return "Share";
    // A custom item has no standard words; without a label of its own its chip gets an empty text.
    case ContextMenuItemType::custom:
      break;
  }
  return {};
}

// Owns the toolbar shown; empty means none. The host overlay holds it as an unmanaged child, so
// freeing it is up to this pointer, or to whoever releases it from here.
std::unique_ptr<SelectionChipToolbar>& current() {
  static std::unique_ptr<SelectionChipToolbar> toolbar;
  return toolbar;
}

}  // namespace

// One chip: a real button for focus and the keyboard, painted on the strip.
// It does not take the focus on a click, so the selection keeps it.
class SelectionChipToolbar::Chip : public Gtk::Button {
 public:
  // `width` is unscaled, as the chip layout measured it. The theme comes as a function and is
  // asked at each draw, so colours follow a theme change at the next repaint while the width stays
  // as first measured.
  Chip(std::string label, double width, std::function<AppTheme()> theme, std::function<void()> onPressed)
      : label_(std::move(label)), width_(width), theme_(std::move(theme)), onPressed_(std::move(onPressed)) {
    set_relief(Gtk::RELIEF_NONE);
    set_can_focus(true);
    set_focus_on_click(false);
    get_accessible()->set_name(label_);
  }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    // Rounded up so the text never gets less room than measured: 60.5 at a scale of 1.25 is
    // 75.625, which asks for 76 pixels.
    minimum = natural = static_cast<int>(std::ceil(width_ * UiScaleScope::factorOf(*this)));
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = UiScaleScope::pixelsOf(*this, selectionChipHeight);
  }
  bool on_enter_notify_event(GdkEventCrossing* event) override {
    hovered_ = true;
    queue_draw();
    return Gtk::Button::on_enter_notify_event(event);
  }
  bool on_leave_notify_event(GdkEventCrossing* event) override {
    hovered_ = false;
    queue_draw();
    return Gtk::Button::on_leave_notify_event(event);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double scale = UiScaleScope::factorOf(*this);
    cr->scale(scale, scale);
    auto theme = theme_();
    // The context is already scaled, so the allocated pixels are divided back: 76 pixels at a
    // scale of 1.25 are painted as 60.8 units.
    paintSelectionChip(cr->cobj(), label_, KitRect{0, 0, get_allocated_width() / scale, selectionChipHeight},
                       selectionChipColors(theme.colorScheme), theme.fontFamily, hovered_, has_visible_focus());
    // The button's own drawing is not run, so no frame or label of the GTK theme shows through;
    // hover and focus are left to the chip painter.
    return true;
  }
  void on_clicked() override {
    // The toolbar goes first; the action may show another.
    auto onPressed = onPressed_;
    // The callback was copied to the stack because the chip's field dies with the toolbar, and the
    // action may run on past that moment.
    SelectionChipToolbar::removeShown();
    if (onPressed) onPressed();
  }

 private:
  std::string label_;
  double width_;
  std::function<AppTheme()> theme_;
  std::function<void()> onPressed_;
  bool hovered_ = false;
};

// The thin line between two chips, at least one pixel wide so that a scale below one cannot make
// it vanish.
class SelectionChipToolbar::Divider : public Gtk::DrawingArea {
 public:
  explicit Divider(std::function<AppTheme()> theme) : theme_(std::move(theme)) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    minimum = natural = std::max(1, UiScaleScope::pixelsOf(*this, 1));
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = UiScaleScope::pixelsOf(*this, selectionChipHeight);
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double scale = UiScaleScope::factorOf(*this);
    cr->scale(scale, scale);
    paintSelectionChipDivider(cr->cobj(), KitRect{0, 0, 1, selectionChipHeight},
                              selectionChipColors(theme_().colorScheme));
    return true;
  }

 private:
  std::function<AppTheme()> theme_;
};

// Builds the row but leaves it unplaced: `place` must follow before the strip's position means
// anything. `owner` is kept just to be compared in `removeShown`.
SelectionChipToolbar::SelectionChipToolbar(Gtk::Overlay& host, std::vector<ContextMenuItem> items,
                                           std::function<AppTheme()> theme, const void* owner)
    : host_(host), items_(std::move(items)), theme_(std::move(theme)), owner_(owner) {
  // Without a window of its own the box paints straight onto what lies below, as the shadow needs.
  // Start alignment on both axes turns the margins set in `place` into an offset from the host's
  // top left corner.
  set_visible_window(false);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
  get_accessible()->set_role(Atk::ROLE_TOOL_BAR);
  std::vector<std::string> labels;
  for (const auto& item : items_) labels.push_back(item.label.value_or(standardLabel(item.type)));
  auto layout = layoutSelectionChips(labels, theme_().fontFamily);
  // Labels, layout widths, items and `chips_` share one index. Dividers go in before each chip but
  // the first, so three items give two dividers, and they are not listed in `chips_`.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) row_.pack_start(*Gtk::make_managed<Divider>(theme_), Gtk::PACK_SHRINK);
    auto* chip = Gtk::make_managed<Chip>(labels[i], layout.chips[i].width, theme_, items_[i].action);
    row_.pack_start(*chip, Gtk::PACK_SHRINK);
    chips_.push_back(chip);
  }
  scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroller_.set_overlay_scrolling(true);
  scroller_.set_propagate_natural_width(true);
  scroller_.set_propagate_natural_height(true);
  scroller_.add(row_);
  add(scroller_);
  // Still unscaled here; `place` reads this width and then overwrites the strip with host pixels,
  // so it is meant to run once per toolbar.
  strip_.width = layout.width;
}

SelectionChipToolbar::~SelectionChipToolbar() { keys_.disconnect(); }

// Walks to the very top instead of stopping at the first overlay, so a nested one does not win.
// The widget itself is not considered, and the answer is null when no ancestor is an overlay.
Gtk::Overlay* SelectionChipToolbar::hostFor(Gtk::Widget& widget) {
  Gtk::Overlay* outermost = nullptr;
  for (auto* parent = widget.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(parent)) outermost = overlay;
  }
  return outermost;
}

SelectionChipToolbar* SelectionChipToolbar::shown() { return current().get(); }

// The old toolbar goes even when `items` is empty, so showing nothing also clears. The host must
// have its allocation already, as `place` measures it.
SelectionChipToolbar* SelectionChipToolbar::show(Gtk::Overlay& host, std::vector<ContextMenuItem> items,
                                                 const SelectionChipAnchors& anchors, std::function<AppTheme()> theme,
                                                 const void* owner) {
  removeShown();
  if (items.empty()) return nullptr;
  current().reset(new SelectionChipToolbar(host, std::move(items), std::move(theme), owner));
  auto& toolbar = *current();
  toolbar.place(anchors);
  host.add_overlay(toolbar);
  toolbar.show_all();
  toolbar.followWindow();
  return &toolbar;
}

void SelectionChipToolbar::removeShown(const void* owner) {
  auto& toolbar = current();
  // A region that showed an earlier toolbar thus cannot remove one that another owner has put up
  // since; a null owner matches any.
  if (!toolbar || (owner != nullptr && toolbar->owner_ != owner)) return;
  // Released before anything else, so a nested call during the removal finds no toolbar and
  // returns.
  std::shared_ptr<SelectionChipToolbar> leaving(toolbar.release());
  leaving->keys_.disconnect();
  // The press handler captures the toolbar, so the gesture must not outlive it.
  leaving->outsidePress_.reset();
  // Gone with its host already when the window goes first.
  if (leaving->gobj() != nullptr && leaving->get_parent() == &leaving->host_) {
    static_cast<Gtk::Container&>(leaving->host_).remove(*leaving);
  }
  // Freed as an event of its own: a chip's click may still be running.
  EventLoop::current().postFromAnyThread([leaving] {});
}

void SelectionChipToolbar::place(const SelectionChipAnchors& anchors) {
  const double scale = UiScaleScope::factorOf(host_);
  auto area = UiScaleScope::metricsOf(host_, host_.get_allocated_width(), host_.get_allocated_height());
  // The window's safe paddings are none on this desktop, and no keyboard
  // rises over it: 8 on every side.
  const EdgePadding padding{8, 8, 8, 8};
  // Shrinks to the window less its padding: a strip of 300 in an area 200 wide gets 184 and
  // scrolls. In an area 12 wide the difference is -4, which the inner bound turns into 0.
  const double width = std::min(strip_.width, std::max(0.0, area.width - padding.left - padding.right));
  const double anchorX = (anchors.secondary ? anchors.secondary->first : anchors.primaryX) / scale;
  const double anchorY = (anchors.secondary ? anchors.secondary->second : anchors.primaryY) / scale;
  auto placed = placeSelectionChips(area.width, area.height, padding, width, selectionChipHeight, anchorX, anchorY,
                                    anchors.primaryY / scale);
  // From here on the strip is in host pixels, as `strip()` hands it out: x 20 and width 300 at a
  // scale of 2 become 40 and 600.
  strip_ = KitRect{placed.x * scale, placed.y * scale, width * scale, selectionChipHeight * scale};
  const int inset = UiScaleScope::pixelsOf(host_, selectionChipShadowInset);
  scroller_.set_margin_start(inset);
  scroller_.set_margin_end(inset);
  scroller_.set_margin_top(inset);
  scroller_.set_margin_bottom(inset);
  // Equal maximum and minimum pin the visible width; a longer row scrolls inside it.
  scroller_.set_max_content_width(static_cast<int>(std::ceil(strip_.width)));
  scroller_.set_min_content_width(static_cast<int>(std::ceil(strip_.width)));
  // The widget starts one inset before the strip to leave room for the shadow. With the strip at
  // 40 and an inset of 12 the margin is 28, and the scroller's own margin of 12 brings the chips
  // back to 40.
  set_margin_start(static_cast<int>(std::lround(strip_.x)) - inset);
  set_margin_top(static_cast<int>(std::lround(strip_.y)) - inset);
}

void SelectionChipToolbar::followWindow() {
  auto* window = dynamic_cast<Gtk::Window*>(host_.get_toplevel());
  if (window == nullptr) return;
  // Seen before anything in the window takes the press, never claimed.
  outsidePress_ = Gtk::GestureMultiPress::create(*window);
  outsidePress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // Zero listens to every mouse button, so a right click elsewhere removes the strip as well.
  outsidePress_->set_button(0);
  outsidePress_->signal_pressed().connect([this](int, double x, double y) {
    if (!inside(x, y)) removeShown();
  });
  // Connected ahead of the window's default handler, which would hand the key to the focused
  // widget. Escape is consumed here and does nothing further in the window; other keys pass on.
  keys_ = window->signal_key_press_event().connect(
      [](GdkEventKey* event) {
        if (event->keyval != GDK_KEY_Escape) return false;
        removeShown();
        return true;
      },
      false);
}

// Tests against the scroller, so a press on the shadow counts as outside. The far edges are
// excluded: from x 100 with a width of 50, 149 is inside and 150 is not. When the coordinates
// cannot be translated the answer is outside, which removes the toolbar.
bool SelectionChipToolbar::inside(double windowX, double windowY) {
  auto* window = host_.get_toplevel();
  int x = 0, y = 0;
  if (window == nullptr || !scroller_.translate_coordinates(*window, 0, 0, x, y)) return false;
  return windowX >= x && windowY >= y && windowX < x + scroller_.get_allocated_width() &&
         windowY < y + scroller_.get_allocated_height();
}

bool SelectionChipToolbar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double scale = UiScaleScope::factorOf(host_);
  const double inset = scroller_.get_margin_start();
  const double width = scroller_.get_allocated_width(), height = scroller_.get_allocated_height();
  auto* raw = cr->cobj();
  cr->save();
  cr->translate(inset, inset);
  cr->scale(scale, scale);
  // Painted before the clip below is set, since the shadow falls outside the strip and would be
  // cut off.
  paintSelectionChipSurface(raw, width / scale, height / scale, selectionChipColors(theme_().colorScheme));
  cr->restore();
  // The chips are clipped to the strip's rounded corners.
  cr->save();
  roundedRectangle(raw, KitRect{inset, inset, width, height}, 10 * scale);
  cr->clip();
  Gtk::EventBox::on_draw(cr);
  cr->restore();
  return true;
}

}  // namespace vessa::ui
