#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <optional>

#include "state/chat_bubbles/vessa_reaction.h"
#include "state/kit/pulse/pulse_tick.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The waiting mascot of a long turn. It moves on the shared pulse clock
// (its PulseScope's when made without one), listening only while mapped;
// without a clock, or when the desktop asks for no animations, it is drawn
// once, still, at the start of its cycle.
class VessaReaction : public Gtk::DrawingArea {
 public:
  VessaReaction(int stage, std::function<AppTheme()> theme, PulseTick* tick = nullptr, double width = 42,
                double height = 46);
  ~VessaReaction() override;

  void setStage(int stage);
  // What the current frame shows.
  VessaPainter painter() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_map() override;
  void on_unmap() override;

 private:
  bool animated() const;

  int stage_;
  std::function<AppTheme()> theme_;
  // The clock it was made with; without one, its scope's while shown.
  PulseTick* given_;
  PulseTick* tick_;
  double width_, height_;
  PulseTick::Subscription listening_;
  std::optional<VessaPainter> drawn_;
};

}  // namespace vessa::ui
