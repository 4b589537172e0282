#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>

#include <functional>
#include <memory>

#include "core/memory/weak_ref.h"
#include "domain/kit/bars/operation_bar_layout.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class UiScaleFollower;

// The frame's bar of actions: along the bottom of the window or as a rail on
// its left or right side, in the app bar's colour, padded to keep clear of
// the system's insets and the keyboard. Holds `thickness` across unless
// unbounded. A rail is the side scope of the controls inside it
// (`OpBarAxisScope::sideOf`).
class OperationBar : public Gtk::EventBox {
 public:
  // `child` is managed; none gives an empty row (or column for a rail).
  OperationBar(OperationBarConfig config, std::function<AppTheme()> theme, Gtk::Widget* child = nullptr);
  ~OperationBar() override;

  const OperationBarConfig& config() const { return config_; }
  void setCollapsed(bool collapsed);
  // The window as the bar sees it; its width picks the wide or narrow side
  // padding. Without it, the toplevel's size and no insets.
  void setWindowMetrics(const WindowMetrics& window);
  // In the interface scale's units.
  EdgePadding padding() const { return padding_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  WindowMetrics window() const;
  // The bar's size across its side: `thickness` of content plus padding.
  void across(Gtk::Orientation orientation, int& minimum, int& natural) const;
  void applyPadding();

  OperationBarConfig config_;
  std::function<AppTheme()> theme_;
  std::optional<WindowMetrics> window_;
  Gtk::Box content_;
  EdgePadding padding_;
  std::unique_ptr<UiScaleFollower> scale_;
  WeakRefFactory<OperationBar> weak_{this};
};

// Tells the controls inside an operation bar on which side it lies.
struct OpBarAxisScope {
  // The side of the nearest enclosing bar; bottom outside any.
  static OpBarSide sideOf(const Gtk::Widget& widget);
};

}  // namespace vessa::ui
