#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/memory/weak_ref.h"

namespace vessa::ui {

// The band of `widget` that its nearest scroller's viewport (a scrolled
// window's or a `VirtualList`'s, else its window) shows, in the widget's own coordinates; none before it is placed.
std::optional<std::pair<double, double>> visibleBandOf(Gtk::Widget& widget);

// A view that is costly to make and may lie far below the screen: until
// made it is as tall as its estimate. It is made before the frame that
// shows it paints, and otherwise on an idle turn after its second frame, so
// that a whole reply is there to select and read soon after it shows.
class DeferredView : public Gtk::Box {
 public:
  DeferredView(std::function<Gtk::Widget*()> make, int estimatedHeight);
  ~DeferredView() override;

  bool made() const { return made_; }
  void make();

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_map() override;
  void on_unmap() override;

 private:
  void makeIfShown();

  std::function<Gtk::Widget*()> make_;
  std::unique_ptr<Gtk::DrawingArea> standIn_;
  bool made_ = false;
  bool waiting_ = false;
  sigc::connection listScroll_;
  WeakRefFactory<DeferredView> weak_{this};
};

}  // namespace vessa::ui
