#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

#include "core/memory/weak_ref.h"
#include "domain/kit/overlays/morphing_panel.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A panel that is a bottom sheet over a barrier or fills the whole route,
// moving between the two in 200 ms. A tap on the barrier runs `onDismiss`;
// full screen, nothing is left to tap. The child is clipped to the panel's
// rounded shape and the border is drawn over it.
class MorphingOverlayChrome : public Gtk::Overlay {
 public:
  // `child` is managed: the chrome owns it from here.
  MorphingOverlayChrome(Gtk::Widget& child, std::function<AppTheme()> theme, std::function<void()> onDismiss,
                        bool fullscreen = false);
  ~MorphingOverlayChrome() override;

  void setFullscreen(bool fullscreen);
  bool fullscreen() const { return fullscreen_; }
  // Where the panel is now, in this widget's coordinates.
  const MorphingPanelFrame& frame() const { return frame_; }
  Gtk::Widget& panel() { return panel_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  class Panel;
  MorphingPanelFrame target() const;
  void place(const MorphingPanelFrame& frame);
  void animate();

  std::function<AppTheme()> theme_;
  std::function<void()> onDismiss_;
  bool fullscreen_;
  Gtk::DrawingArea backdrop_;
  Gtk::EventBox& panel_;
  MorphingPanelFrame frame_;
  MorphingPanelFrame from_;
  bool placed_ = false;
  guint tick_ = 0;
  WeakRefFactory<MorphingOverlayChrome> weak_{this};
};

}  // namespace vessa::ui
