#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>

#include "state/agent_cli/agent_bootstrap_card_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The install's stages as a centred row of chips that wraps when narrow:
// the current one tinted in the primary colour, the ones before it checked,
// the ones after it faded.
class InstallStageStrip : public Gtk::DrawingArea {
 public:
  explicit InstallStageStrip(std::function<AppTheme()> theme);

  void setStages(BootstrapCardStages stages);
  const BootstrapCardStages& stages() const { return stages_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  std::vector<double> chipWidths() const;
  InstallStageLayout layoutFor(double width) const;

  std::function<AppTheme()> theme_;
  BootstrapCardStages stages_;
};

}  // namespace vessa::ui
