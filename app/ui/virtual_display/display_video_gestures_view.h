#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/async/timer.h"
#include "domain/settings/display_window_preferences.h"
#include "state/virtual_display/display_video_gestures.h"

namespace vessa::ui {

struct DisplayVideoGesturesParams {
  std::function<void(const std::string& kind, double x, double y, std::int64_t n)> sendInput;
  std::function<void(double x, double y, double dx, double dy, bool finish)> sendScroll;
  double remoteWidth = 0;  // the remote picture in pixels
  double remoteHeight = 0;
  double aspectRatio = 0;  // width / height
  DisplayTwoFingerMode twoFingerMode = DisplayTwoFingerMode::viewport;
  std::function<void()> onPointerDown;  // a press on the picture; the screen hands the keyboard to the text field
};

// The gesture layer over the picture; `child` (managed by the caller, added
// here) is the video view. Mouse, touchpad and wheel events arrive raw;
// touchscreen input goes through GTK's gestures.
class DisplayVideoGesturesView : public Gtk::EventBox {
 public:
  DisplayVideoGesturesView(DisplayVideoGesturesParams params, Gtk::Widget& child);
  ~DisplayVideoGesturesView() override;

  // A new mode starts the zoom over, as a new remote size does.
  void setTwoFingerMode(DisplayTwoFingerMode mode);

  // The local zoom and pan the picture is drawn with, and where it sits.
  const ViewportTransform& transform() const { return gestures_->transform(); }
  ViewRect contentRect() const { return gestures_->contentRect(); }
  // Called with every change of the local zoom, so the picture repaints.
  void setOnTransformChanged(std::function<void(const ViewportTransform&)> listener);

 protected:
  bool on_event(GdkEvent* event) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  struct TouchGestures;
  void rebuildModel();
  void feed(const DisplayPointerEvent& event);

  DisplayVideoGesturesParams params_;
  std::function<void(const ViewportTransform&)> onTransformChanged_;
  std::unique_ptr<DisplayVideoGestures> gestures_;
  std::unique_ptr<DisplayPointerEventMapper> mapper_;
  std::unique_ptr<TouchGestures> touch_;
  ViewPoint lastPointer_;
  Timer quiet_;  // ends a touchpad scroll whose stop never comes
};

}  // namespace vessa::ui
