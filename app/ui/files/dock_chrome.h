#pragma once

#include <cairomm/surface.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/memory/weak_ref.h"
#include "state/files/dock_chrome_layout.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The frame of one file dock instance around its pane: beside chat over
// the composer's rectangle, a full-screen sheet, or a windowed sheet over a
// barrier whose tap runs `onBarrierTap`. Moves between them in 200 ms
// (ease-out cubic). Only the panel, and the windowed sheet's barrier, take
// the pointer: elsewhere it reaches the frame beneath.
class DockChrome : public Gtk::Overlay {
 public:
  // `pane` is not managed and stays its caller's.
  DockChrome(Gtk::Widget& pane, std::function<AppTheme()> theme, std::function<void()> onBarrierTap);
  ~DockChrome() override;

  // `composerRect` in this widget's coordinates, in pixels.
  void setPresentation(FileDockGeometry geometry, bool fullscreen, std::optional<KitRect> composerRect);
  DockChromePresentation presentation() const { return presentation_; }
  // Where the panel is now, in pixels of this widget.
  const DockChromeFrame& frame() const { return frame_; }
  Gtk::EventBox& panel();
  Gtk::EventBox& barrier() { return barrier_; }
  bool moving() const { return tick_ != 0; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  class Panel;
  class PanelArea;
  DockChromeFrame target() const;
  void place(const DockChromeFrame& frame);
  void moveToTarget();

  std::function<AppTheme()> theme_;
  std::function<void()> onBarrierTap_;
  DockChromePresentation presentation_ = DockChromePresentation::windowed;
  std::optional<KitRect> composerRect_;
  Gtk::EventBox barrier_;
  std::unique_ptr<Panel> panel_;
  // Holds the pane inside the panel and lays it out alone: the pane's own
  // changes (a list scrolling rows in) never re-allocate the layers above
  // it, each of which GTK would then raise and repaint whole.
  Gtk::Box paneLayout_;
  std::unique_ptr<PanelArea> area_;
  DockChromeFrame frame_;
  // The backdrop as last painted, for the frame and size it was painted
  // at: a list scrolling in the panel repaints the window every frame, and
  // the shadow's rings cost the X server far more than one copy.
  Cairo::RefPtr<Cairo::Surface> backdrop_;
  DockChromeFrame backdropFrame_;
  int backdropWidth_ = 0;
  int backdropHeight_ = 0;
  DockChromeFrame from_;
  bool placed_ = false;
  guint tick_ = 0;
  WeakRefFactory<DockChrome> weak_{this};
};

}  // namespace vessa::ui
