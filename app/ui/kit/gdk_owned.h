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

// A colour GDK copied out for the caller (gdk_rgba_copy, or a GdkRGBA
// property read with g_object_get).
using GdkRgbaPtr = std::unique_ptr<GdkRGBA, ReleaseWith<gdk_rgba_free>>;

}  // namespace vessa::ui
