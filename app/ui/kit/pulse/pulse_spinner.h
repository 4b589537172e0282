#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>

#include "state/kit/pulse/pulse_tick.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A spinner turned by the shared pulse clock: it listens only while mapped,
// so spinners scrolled away or in a hidden window cost nothing and the clock
// stops when none is shown. Made without a clock it takes its PulseScope's;
// outside any it stands still.
class PulseSpinner : public Gtk::DrawingArea {
 public:
  PulseSpinner(PulseTick* tick, std::function<AppTheme()> theme, double size = 16,
               std::optional<Argb> color = std::nullopt, int periodMs = 1200);
  ~PulseSpinner() override;
  double phase() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_map() override;
  void on_unmap() override;

 private:
  // The clock it was made with; without one, its scope's while shown.
  PulseTick* given_;
  PulseTick* tick_;
  std::function<AppTheme()> theme_;
  double size_;
  std::optional<Argb> color_;
  int periodMs_;
  PulseTick::Subscription listening_;
};

// A full-width line 2 high whose highlight sweeps across once per 2.4 s; a
// plain track once stalled (20 s after it appeared) or without a clock.
class PulseProgressLine : public Gtk::DrawingArea {
 public:
  PulseProgressLine(PulseTick* tick, std::function<AppTheme()> theme);
  ~PulseProgressLine() override;
  bool stalled() const { return stalled_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_map() override;
  void on_unmap() override;

 private:
  // The clock it was made with; without one, its scope's while shown.
  PulseTick* given_;
  PulseTick* tick_;
  std::function<AppTheme()> theme_;
  PulseTick::Subscription listening_;
  Timer stall_;
  bool stalled_ = false;
};

// Lays a centred spinner over `layers` or takes it off again; `spinner`
// holds the one shown, null while none is.
void setCentredSpinner(Gtk::Overlay& layers, PulseSpinner*& spinner, bool on, std::function<AppTheme()> theme,
                       double size, std::optional<Argb> color, int periodMs);

}  // namespace vessa::ui
