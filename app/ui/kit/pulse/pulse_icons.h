#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>

#include "state/kit/kit_icon.h"
#include "state/kit/pulse/pulse_tick.h"
#include "theme/cam16.h"

namespace vessa::ui {

// How a breathing icon swells and fades over its period.
struct Breathing {
  double minScale = 0.7, maxScale = 1.3;
  double minOpacity = 0.45;
  int periodMs = 2200;
};

// A glyph that grows and brightens towards the middle of each period on the
// shared pulse clock. Still without a clock or when the desktop asks for no
// animations; listens only while mapped.
class BreathingIcon : public Gtk::DrawingArea {
 public:
  BreathingIcon(PulseTick* tick, KitIcon icon, Argb color, double size, Breathing breathing = {});
  double scale() const;
  double opacity() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_map() override;
  void on_unmap() override;

 private:
  double weight() const;
  bool animated() const;

  // The clock it was made with; without one, its scope's while shown.
  PulseTick* given_;
  PulseTick* tick_;
  KitIcon icon_;
  Argb color_;
  double size_;
  Breathing breathing_;
  PulseTick::Subscription listening_;
};

// What a rotating icon turns: `paint` draws it in a square of `size`.
using IconPainter = std::function<void(cairo_t* cr, double size)>;

// One eased turn in the first 70 % of each 3.6 s period, then rest, on the
// shared pulse clock; unrotated without one.
class RotatingIcon : public Gtk::DrawingArea {
 public:
  RotatingIcon(PulseTick* tick, IconPainter paint, double size, int periodMs = 3600);
  // The current turn, 0 to 1.
  double turn() const;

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
  IconPainter paint_;
  double size_;
  int periodMs_;
  PulseTick::Subscription listening_;
};

}  // namespace vessa::ui
