#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/memory/weak_ref.h"
#include "state/chat_bubbles/head_clip.h"

namespace vessa::ui {

// The text line under height `y` of `clip` inside `content` (a descendant
// of `clip`, or `clip` itself), in `clip`'s coordinates: looked up in the
// Pango lines of the labels and painted markdown bodies under three probes
// across `clip`'s width.
std::optional<LineBounds> lineBoundsAt(Gtk::Widget& clip, Gtk::Widget& content, double y);

// Shows the head of its child: the child at its full height for the width,
// seen through a window at most `maxHeight` tall that ends at the top of
// the line its bottom edge would cut, the last 12 px fading while clipped.
// It measures once layout settled (a frame painted without laying it out
// again), so a streaming prompt is not hit-tested on every frame, and tells
// `onClipChanged` whenever the clipped flag or the trim changes, and after
// its first measure at each maximum height.
class HeadClipWindow : public Gtk::EventBox {
 public:
  // `child` is managed.
  HeadClipWindow(Gtk::Widget& child, double maxHeight, std::function<void(bool clipped)> onClipChanged);
  ~HeadClipWindow() override;

  // A new height measures from scratch: the trim goes back to 0.
  void setMaxHeight(double maxHeight);
  double maxHeight() const { return maxHeight_; }
  const HeadClipState& state() const { return state_; }
  // The height the window shows at most: the maximum less the trim.
  double windowHeight() const;
  // Whether the last paint went through the clip (the child is taller).
  bool clipping() const;
  // How many measures ran; tests read it.
  int measureCount() const { return measures_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_map() override;

 private:
  void scheduleMeasure();
  void frameEnded();
  void measure();
  int childHeightFor(int width) const;

  double maxHeight_;
  std::function<void(bool)> onClipChanged_;
  // The first measure, and the first at a new maximum height, report even
  // when they find what was shown, so the owner learns the clip there.
  bool reportNext_ = true;
  HeadClipState state_;
  bool measureScheduled_ = false;
  // The frame the window was last laid out in; a measure waits for a frame
  // that did not lay it out.
  std::optional<gint64> laidOutInFrame_;
  int childHeight_ = 0;
  int measures_ = 0;
  WeakRefFactory<HeadClipWindow> weak_{this};
};

}  // namespace vessa::ui
