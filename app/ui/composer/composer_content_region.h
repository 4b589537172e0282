#pragma once

// Content areas beside a composer. `ComposerContentRegion` measures its
// child after each frame that laid it out and reports the rectangle (in the
// window's coordinates) as the current composer's content area, where the
// file dock lays out its stacked files. `ComposerDismissArea` takes the
// focus away when its child is tapped briefly, without keeping any pointer
// event from the child.

#include <gtkmm/box.h>
#include <gtkmm/gesturedrag.h>

#include <memory>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "state/composer/composer_dismiss_tap.h"

namespace vessa::ui {

class ComposerContentRegion : public Gtk::Box {
 public:
  // `container` outlives the region.
  ComposerContentRegion(ProviderContainer& container, Gtk::Widget& child);
  ~ComposerContentRegion() override;

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_map() override;

 private:
  void scheduleReport();
  void report();

  ProviderContainer& container_;
  Gtk::Widget& child_;
  bool reportPending_ = false;
  WeakRefFactory<ComposerContentRegion> weak_{this};
};

class ComposerDismissArea : public Gtk::Box {
 public:
  explicit ComposerDismissArea(Gtk::Widget& child);
  ~ComposerDismissArea() override;

 private:
  void tapped();
  bool focusInside();

  Glib::RefPtr<Gtk::GestureDrag> gesture_;
  ComposerDismissTap tap_;
  double startX_ = 0, startY_ = 0;
  WeakRefFactory<ComposerDismissArea> weak_{this};
};

}  // namespace vessa::ui
