#pragma once

#include <gtkmm/widget.h>

#include <functional>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/memory/weak_ref.h"

namespace vessa::ui {

// Runs `run` once the next frame of `widget`'s window is painted, asking for
// that frame; at the next idle when the widget has no frame clock yet.
// `run` checks for itself whether what it touches is still there.
void afterNextFrame(Gtk::Widget& widget, std::function<void()> run);

// Runs each step it is given after `widget`'s next frame, while the widget
// is still there, both when the step is given and when it runs.
template <typename W>
std::function<void(std::function<void()>)> afterFramesOf(WeakRef<W> widget) {
  return [widget](std::function<void()> step) {
    auto* self = widget.get();
    if (self == nullptr) return;
    afterNextFrame(*self, [widget, step = std::move(step)] {
      if (widget) step();
    });
  };
}

// Completes once the next frame of `widget`'s window is painted.
Future<void> nextFrameEnd(Gtk::Widget& widget);

// Calls `step` with the loop's time on the frames of `widget` until it
// answers false, and gives the tick callback's id. Animations move on the
// loop's clock, the frame clock only paces them: a frame on which the loop's
// clock has not moved (a test's virtual clock at rest) has nothing new to
// show, so `step` is skipped and nothing is redrawn.
guint addLoopClockTick(Gtk::Widget& widget, std::function<bool(MonoTime now)> step);

// Redraws `widget` on every frame while `moving` answers true for the loop's
// clock. `tick` holds the running callback's id (0 when none), so only one
// runs; the widget removes it when it goes.
void redrawWhileMoving(Gtk::Widget& widget, guint& tick, std::function<bool(MonoTime now)> moving);

}  // namespace vessa::ui
