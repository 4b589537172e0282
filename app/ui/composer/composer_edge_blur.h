#pragma once

// The blurred band the chat timeline shows along its lower edge while its
// content runs underneath. It paints a blurred picture of `behind` where
// the band lies over it. Placed as an overlay child above `behind` with the
// overlay passing pointer input through: the band itself never takes any.

#include <gtkmm/widget.h>

#include <functional>

#include "state/composer/composer_edge_blur_painter.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class ComposerEdgeBlur : public Gtk::Widget {
 public:
  // `behind` outlives the band.
  ComposerEdgeBlur(Gtk::Widget& behind, std::function<AppTheme()> theme, double height = kComposerEdgeBlurHeight,
                   double maxBlur = kComposerEdgeBlurMaxBlur);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Gtk::Widget& behind_;
  std::function<AppTheme()> theme_;
  double height_;
  double maxBlur_;
};

}  // namespace vessa::ui
