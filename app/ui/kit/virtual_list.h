#pragma once

#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/scrollbar.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "domain/kit/centering_debt.h"
#include "domain/kit/list_anchoring.h"
#include "domain/kit/scroll_notification.h"
#include "domain/kit/virtual_list_extents.h"
#include "ui/kit/child_release.h"

namespace vessa::ui {

// A vertical list that builds only the rows in view plus a cache extent, so
// its cost does not grow with its length. Rows are kept by key across
// changes; unbuilt rows count an estimated extent. Reversed, row 0 sits at
// the bottom and the list starts at its end (a chat timeline). Not
// following its end, it keeps the row being read still while rows below it
// (reversed) or above it change; content shorter than the view is centred.
// A selected row is scrolled to the centre in at most three attempts, and a
// user scroll stops that.
class VirtualList : public Gtk::Box {
 public:
  struct Rows {
    // Builds the row at an index; called only for rows coming into view.
    std::function<Gtk::Widget*(int index)> build;
    // Identifies a row across changes; rows without a key are rebuilt.
    std::function<std::optional<std::string>(int index)> keyForIndex;
    std::function<std::optional<int>(const std::string& key)> indexForKey;
    // Optional: points a row that left the list at another index instead
    // of building a new one, false when it cannot show that row. Creating
    // and realizing a widget costs more than drawing it, so a list that
    // scrolls rows in every frame keeps a few that left, hidden, for this.
    // A row is offered only after the event that retired it ended, never
    // from inside its own handler.
    std::function<bool(Gtk::Widget& row, int index)> rebind;
  };
  struct Options {
    bool reversed = false;
    bool center = true;
    double padding = 0;
    double cacheExtent = 250;
    double estimatedExtent = 48;
    // A thin indicator over the rows' edge, shown only while there is
    // something to scroll (a scroll view's overlay scrollbar), instead of
    // a lane of its own: the rows keep their width whatever the content.
    bool overlayScrollbar = false;
  };

  VirtualList(Rows rows, Options options);
  ~VirtualList() override;

  // The rows changed: their count, and any of them may have a new size or
  // content. Built rows whose key still exists are kept and re-measured.
  void setItemCount(int count);
  // Rebuilds one row whose content changed in place.
  void rowChanged(int index);
  int itemCount() const { return static_cast<int>(extents_.itemCount()); }

  void setFollowing(bool following);
  // Space before the first row and after the last.
  void setPadding(double padding);
  // Keeps this row centred (by key when given); none stops.
  void setSelection(std::optional<int> index, std::optional<std::string> key = std::nullopt);

  // The list observer: whether a row is on screen, its distance from the
  // viewport's leading edge (top, or bottom when reversed), its extent, and
  // the viewport's extent.
  bool isDisplayed(int index) const;
  SelectedRowPlace placeOf(int index) const;
  // Scrolls so that `alignment` of the row (0 its leading edge) sits
  // `viewportOffset` from the viewport's leading edge.
  void jumpTo(int index, double alignment, double viewportOffset);
  void animateTo(int index, double alignment, double viewportOffset, int milliseconds);
  // As above, eased out; `done` runs once the scroll ended, reached or
  // stopped by the reader or a newer scroll.
  void animateTo(int index, double alignment, double viewportOffset, int milliseconds, std::function<void()> done);
  // A jump when `milliseconds` is 0 or less.
  void animateToOffset(double offset, int milliseconds, std::function<void()> done);
  // Offsets from the list's start: 0 up to the largest offset.
  ScrollMetrics scrollMetrics() const;
  // Laid out in a viewport of some size.
  bool hasScrollPosition() const;

  // Scroll position from the list's start (the bottom when reversed).
  double scrollOffset() const { return scrollOffset_; }
  void scrollBy(double delta);
  Gtk::Widget* builtRow(int index) const;
  // Asks the list around `inside` to keep its row while `keep`, as it keeps
  // a row holding the focus or selected text.
  static void keepAlive(Gtk::Widget& inside, bool keep);
  int builtRowCount() const { return static_cast<int>(built_.size()); }
  // The width rows get in a list `width` wide.
  int rowWidthAt(int width) const;
  Glib::RefPtr<Gtk::Adjustment> adjustment() const { return adjustment_; }
  // A centring attempt is scheduled or its scroll is running.
  bool centeringPending() const { return centeringScheduled_ || animationTick_ != 0; }
  // The row holding the keyboard focus, if any.
  std::optional<int> focusedIndex() const;
  // Moves the focus to the row `step` rows further down the screen (up for
  // a negative step), building and scrolling to it when it is not built;
  // false when no row has the focus or there is no such row.
  bool moveFocus(int step);

  // Emitted after a layout that changed which rows are displayed.
  sigc::signal<void>& signalDisplayedRowsChanged() { return displayedChanged_; }
  // The reader's gestures (start with `drag`, user with a direction, end)
  // and every move of the offset (update), the list's own moves included.
  sigc::signal<void, const ScrollNotification&>& signalScrollNotification() { return scrollNotification_; }
  // The largest offset or the viewport changed.
  sigc::signal<void, const ScrollMetrics&>& signalMetricsChanged() { return metricsChanged_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  // The box is placed by hand, not by its own layout: only its children draw.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  // Up and Down move between rows; Enter activates a row that is not a
  // button itself (a button takes its own Enter).
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  struct Row;
  class Viewport;

  void relayout();
  void layoutPass();
  // Builds and measures rows from `first` while `last()`, asked again after
  // each row, says the range reaches them.
  void syncRows(int first, const std::function<int()>& last);
  void prune(int first, int last);
  void place();
  void updateAdjustment();
  void onAdjustmentChanged();
  bool onScroll(GdkEventScroll* event);
  bool holdsFocusOrSelection(Gtk::Widget& widget) const;
  // Takes a row out of the list; a managed row is freed on the next idle
  // turn, so a row whose own handler changed the list is never freed under
  // it. A row the caller built unmanaged stays the caller's.
  void letGo(Row& row);
  // Takes a row out of the list: kept hidden for `rebind` while there is
  // room, else let go.
  void retire(Row& row);
  // A kept row pointed at `index`, or none.
  Gtk::Widget* rebindSpare(int index);
  // Whether a built row changed its height since the list measured it.
  bool takeRowResizes();
  double viewportExtent() const;
  // The scrollbar's part of a list `width` wide.
  int scrollbarWidthWithin(int width) const;
  // The part of it the rows give up: none under an overlay scrollbar.
  int scrollbarLaneWithin(int width) const;
  // An overlay scrollbar widens under the pointer and while dragged.
  void markBarHovered();
  double maxScroll() const;
  void setScroll(double offset, bool byUser);
  // The reader moves the list to `offset`; a gesture starts when none runs.
  void userScroll(double offset, bool drag);
  void endGesture();
  void notify(ScrollNotificationKind kind, bool drag = false, ScrollDirection direction = ScrollDirection::idle);
  // Tells the moves and metrics changes a layout made.
  void publishScroll();
  // Ends a running animation, telling its caller; one the reader stopped
  // also gives up a centring.
  void stopAnimation(bool byUser);
  void animateToward(std::function<double()> target, int milliseconds, std::function<void()> done);
  void runCentering();
  void scheduleCentering();
  std::string keyOf(int index) const;

  Rows rows_;
  Options options_;
  VirtualListExtents extents_;
  ListAnchoring anchoring_;
  CenteringDebt centering_;
  std::optional<int> selectedIndex_;
  std::optional<std::string> selectionKey_;
  std::unique_ptr<Viewport> viewport_;
  Glib::RefPtr<Gtk::Adjustment> adjustment_;
  Gtk::Scrollbar scrollbar_;
  Gtk::EventBox scrollbarWindow_;
  // Built rows by key ("#index" for rows without one).
  std::unordered_map<std::string, std::unique_ptr<Row>> built_;
  DeferredChildRelease letGo_;
  // Hidden rows waiting for `rebind`: retired ones become spare once the
  // event that retired them has ended.
  std::vector<Gtk::Widget*> retired_;
  std::vector<Gtk::Widget*> spare_;
  sigc::connection promoteRetired_;
  std::vector<int> displayed_;
  struct Jump {
    int index = 0;
    double alignment = 0;
    double viewportOffset = 0;
  };
  // A jump waiting for the layout that measures around its row.
  std::optional<Jump> jump_;
  double scrollOffset_ = 0;
  // A layout builds only the rows in view; those of the cache extent are
  // built on idle turns, a little at a time, once rows have been painted, so a
  // frame builds only what it shows and a scroll's work spreads over the
  // time between frames.
  bool paintedRows_ = false;
  bool filling_ = false;
  bool cacheMissing_ = false;
  // Which way the last scroll went (1 toward higher offsets), and from where.
  int heading_ = 0;
  double laidOutOffset_ = 0;
  // A filling pass builds new rows until this monotonic time, and one at
  // least.
  MonoTime fillUntil_{};
  bool builtWhileFilling_ = false;
  sigc::connection cacheFill_;
  void scheduleCacheFill();
  bool inLayout_ = false;
  bool settingAdjustment_ = false;
  bool pointerOverBar_ = false;
  bool following_ = false;
  bool centeringScheduled_ = false;
  guint animationTick_ = 0;
  std::function<void()> animationDone_;
  enum class Gesture { none, wheel, scrollbar };
  Gesture gesture_ = Gesture::none;
  bool gestureStarted_ = false;
  // A wheel gesture ends when the wheel rests this long (or says it stopped).
  Timer wheelRest_;
  std::optional<double> publishedOffset_;
  std::optional<ScrollMetrics> publishedMetrics_;
  sigc::signal<void> displayedChanged_;
  sigc::signal<void, const ScrollNotification&> scrollNotification_;
  sigc::signal<void, const ScrollMetrics&> metricsChanged_;
  WeakRefFactory<VirtualList> weak_{this};
};

}  // namespace vessa::ui
