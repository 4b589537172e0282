#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <vector>

#include "core/memory/weak_ref.h"
#include "state/files/folder_bar_layout.h"

namespace vessa::ui {

class Breadcrumb;

// A fixed gap between a folder bar's buttons.
Gtk::Widget* folderBarGap(int width);

// A folder bar: the breadcrumb and the buttons on one row while their
// estimated widths fit, else the breadcrumb centred above and the buttons 4
// below it, centred, or scrolling sideways from their end when wider than
// the bar. The shape comes from estimates, so it does not flip with the
// bar's own layout.
class AdaptiveFolderBar : public Gtk::Box {
 public:
  // `breadcrumb` and `buttons` are managed; `breadcrumbWidth` is its
  // Breadcrumb::estimateLineWidth.
  AdaptiveFolderBar(Breadcrumb& breadcrumb, double breadcrumbWidth, std::vector<Gtk::Widget*> buttons);
  ~AdaptiveFolderBar() override;

  const FolderBarLayout& layout() const { return layout_; }
  double buttonsWidth() const { return buttonsWidth_; }
  Gtk::ScrolledWindow& buttonsScroller() { return scroller_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void arrange(FolderBarLayout layout);
  void holdAtEnd();

  Breadcrumb& breadcrumb_;
  double breadcrumbWidth_;
  double buttonsWidth_;
  Gtk::Box buttons_;
  Gtk::ScrolledWindow scroller_;
  FolderBarLayout layout_;
  // Two rows of scrolling buttons start at their end until the user moves them.
  bool heldAtEnd_ = true;
  bool settingEnd_ = false;
  WeakRefFactory<AdaptiveFolderBar> weak_{this};
};

}  // namespace vessa::ui
