#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "domain/kit/context_menu_items.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// Where a selection is, in the coordinates of the toolbar's host: the top of
// its start and, when known, the bottom of its end.
struct SelectionChipAnchors {
  double primaryX = 0, primaryY = 0;
  std::optional<std::pair<double, double>> secondary;
};

// The dark strip of chips next to a selection: one button per item, 44
// high, divided by thin lines, scrolling sideways when wider than the
// window. One toolbar shows at a time, over everything in the window; a
// press outside it, Escape or a chip's press removes it.
class SelectionChipToolbar : public Gtk::EventBox {
 public:
  ~SelectionChipToolbar() override;

  // Shows `items` for `owner` in `host`, in place of any toolbar shown
  // before; none for no items.
  static SelectionChipToolbar* show(Gtk::Overlay& host, std::vector<ContextMenuItem> items,
                                    const SelectionChipAnchors& anchors, std::function<AppTheme()> theme,
                                    const void* owner);
  // Removes the toolbar shown, when `owner` showed it (any with none).
  static void removeShown(const void* owner = nullptr);
  static SelectionChipToolbar* shown();
  // The outermost overlay above `widget`: the window's overlay stack.
  static Gtk::Overlay* hostFor(Gtk::Widget& widget);

  const std::vector<Gtk::Button*>& chips() const { return chips_; }
  const void* owner() const { return owner_; }
  // The strip without its shadow, in the host's coordinates.
  KitRect strip() const { return strip_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  class Chip;
  class Divider;
  SelectionChipToolbar(Gtk::Overlay& host, std::vector<ContextMenuItem> items, std::function<AppTheme()> theme,
                       const void* owner);
  void place(const SelectionChipAnchors& anchors);
  void followWindow();
  bool inside(double windowX, double windowY);

  Gtk::Overlay& host_;
  std::vector<ContextMenuItem> items_;
  std::function<AppTheme()> theme_;
  const void* owner_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  std::vector<Gtk::Button*> chips_;
  KitRect strip_;
  Glib::RefPtr<Gtk::GestureMultiPress> outsidePress_;
  sigc::connection keys_;
};

}  // namespace vessa::ui
