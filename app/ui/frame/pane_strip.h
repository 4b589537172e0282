#pragma once

#include <gtkmm/box.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/memory/weak_ref.h"
#include "state/frame/narrow_swipe_hint.h"
#include "state/frame/strip_follow.h"
#include "ui/frame/frame_panes.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class StripSnapScroller;

// The narrow layout: rail, list and detail side by side in a horizontal
// strip that snaps to a page. It claims only drags that are more across
// than down, so the lists inside keep their vertical scrolling.
class PaneStrip : public Gtk::Box, public StripMover {
 public:
  explicit PaneStrip(FrameContext& context);
  ~PaneStrip() override;

  // Parents the panes; the caller has taken them from the other layout.
  // The strip is placed afresh at its next layout. The panes outlive the
  // strip or are released first.
  void adopt(FramePanes panes);
  // Unparents them, leaving the strip empty.
  void release();
  // Places the strip afresh, without animation, at its next layout.
  void requestReposition();

  void moveStrip(StripPage page, bool animate) override;
  void setPendingProjectFollow(std::optional<std::string> projectId) override;
  // The page the strip rests on, or is moving to.
  StripPage page() const { return page_; }
  // Within 12 pixels of the detail page.
  bool atDetail() const { return atDetail_; }
  double offset() const;
  const StripLayout& layout() const { return layout_; }
  const std::optional<std::string>& pendingProjectFollow() const { return pendingProjectFollow_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  class Pages;

  bool adopted() const;
  bool hasPosition() const;
  double maxExtent() const;
  void setOffset(double offset);
  // Moves after the current frame, from wherever the strip is by then.
  void scheduleScroll(StripRest rest, bool animate);
  void scrollTo(StripRest rest, bool animate);
  void stopMotion();
  void followNavigation(const StripNavigation& next);
  void onScrolled();

  void onDragBegin(double x, double y);
  void onDragUpdate(double dx, double dy);
  void onDragEnd(double dx, double dy);
  void onDragCancel();
  void noteDragSample(double dx);
  std::optional<double> releaseVelocity() const;

  FrameContext& context_;
  FramePanes panes_;
  StripPage page_ = StripPage::list;
  StripLayout layout_ = stripLayoutFor(0);
  bool needsReposition_ = true;
  double laidOutWidth_ = 0;
  bool atDetail_ = false;
  std::optional<std::string> pendingProjectFollow_;
  std::optional<StripNavigation> navigation_;

  Gtk::ScrolledWindow scroller_;
  Gtk::Viewport viewport_;
  std::unique_ptr<Pages> pages_;
  std::unique_ptr<StripSnapScroller> snap_;
  NarrowSwipeHint swipeHint_;

  struct ScheduledScroll {
    StripRest rest;
    bool animate;
  };
  std::optional<ScheduledScroll> scheduled_;
  // The running animated move.
  struct Move {
    double from, to;
    MonoTime start;
  };
  std::optional<Move> move_;
  guint moveTick_ = 0;

  // One drag: the pointer's totals are the gesture's offsets; the strip
  // follows from where the drag was taken, not from the press.
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  bool dragging_ = false;
  double dragStartPixels_ = 0;
  double dragTakenAtX_ = 0;
  struct Sample {
    double x;
    guint32 time;
  };
  std::optional<Sample> previousSample_, lastSample_;

  ProviderSubscription navigationWatch_, signedOutWatch_;
  sigc::connection scrolled_;
  WeakRefFactory<PaneStrip> weak_{this};
};

}  // namespace vessa::ui
