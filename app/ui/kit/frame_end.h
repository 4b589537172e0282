#pragma once

#include <gtkmm/widget.h>

#include <functional>

#include "core/future.h"

namespace vessa::ui {

// Runs `run` once the next frame of `widget`'s window is painted, asking for
// that frame; at the next idle when the widget has no frame clock yet.
// `run` checks for itself whether what it touches is still there.
void afterNextFrame(Gtk::Widget& widget, std::function<void()> run);

// Completes once the next frame of `widget`'s window is painted.
Future<void> nextFrameEnd(Gtk::Widget& widget);

}  // namespace vessa::ui
