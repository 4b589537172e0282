#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "ui/chat_bubbles/head_clip_window.h"

namespace vessa::test {

// Paints frames until `clip` measured and then let three frames pass
// without measuring again, through the test's `pumpUntil`; false when a
// wait ran out.
inline bool settleHeadClip(ui::HeadClipWindow& clip, const std::function<bool(std::function<bool()>)>& pumpUntil) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(clip.gobj()));
  if (!pumpUntil([&] { return clip.measureCount() > 0; })) return false;
  for (int quiet = 0; quiet < 3;) {
    const int measures = clip.measureCount();
    const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
    gtk_widget_queue_draw(gtk_widget_get_toplevel(GTK_WIDGET(clip.gobj())));
    if (!pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > frame; })) return false;
    quiet = clip.measureCount() == measures ? quiet + 1 : 0;
  }
  return true;
}

}  // namespace vessa::test
