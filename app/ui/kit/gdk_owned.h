#pragma once

#include <gdk/gdk.h>

#include <memory>

#include "core/memory/c_handle.h"

namespace vessa::ui {

// An event GDK made for the caller (gtk_get_current_event, gdk_event_copy,
// gdk_event_new); it holds references of its own to its window and device.
using GdkEventPtr = std::unique_ptr<GdkEvent, ReleaseWith<gdk_event_free>>;

// A child window this code made (gdk_window_new): destroying it takes it off
// the screen and drops the reference its making gave.
using GdkChildWindowPtr = std::unique_ptr<GdkWindow, ReleaseWith<gdk_window_destroy>>;

}  // namespace vessa::ui
