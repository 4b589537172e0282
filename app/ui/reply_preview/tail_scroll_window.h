#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "state/reply_preview/tail_scroll_window_model.h"

namespace vessa::ui {

class VirtualList;

// Fades the window's content out towards an edge with more beyond it.
class FadeEdges : public Gtk::EventBox {
 public:
  // `child` is managed.
  explicit FadeEdges(Gtk::Widget& child);
  void setFades(TailFades fades);
  const TailFades& fades() const { return fades_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  TailFades fades_;
};

// The rows a tail window shows, oldest first; a row is built only when it
// comes near the window.
struct TailRows {
  std::vector<std::string> keys;
  std::function<Gtk::Widget*(std::size_t index)> build;
};

struct TailScrollWindowInputs {
  TailRows rows;
  double height = kTailWindowMinHeight;
  std::function<void(bool following)> onFollowChanged;
  std::function<void(bool overflow)> onOverflowChanged;
  bool showScrollHint = false;
  std::function<void()> onHintShown;
  std::function<void()> onUserScrolled;
};

// A bounded, reversed scroll window over rows that keeps to the newest
// line while it follows, holds the reader's place while rows are added,
// trims its height so the top edge cuts no line, and shrinks to a short
// reply. Each wheel gesture over its rows goes to it or to the timeline
// around it (`InnerScrollHandoff`).
class TailScrollWindow : public Gtk::Box {
 public:
  explicit TailScrollWindow(TailScrollWindowInputs inputs);
  ~TailScrollWindow() override;

  // Rows whose key stays keep their built view.
  void setInputs(TailScrollWindowInputs inputs);
  // A row's content changed under the same key.
  void rowChanged(std::size_t index);

  const TailScrollWindowModel& model() const { return model_; }
  std::optional<TailScrollMetrics> metrics() const;
  VirtualList& list() const { return *list_; }
  // The built view of a row, by its index among the inputs' rows.
  Gtk::Widget* builtRow(std::size_t index) const;
  int builtRowCount() const;

 protected:
  // Its height follows its width: the rows wrap to it.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  // As wide as its host lets it: rows wrap to the window, not the window to
  // the rows.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void indexRows();
  void readerScrolls();
  void endUserScroll();
  void scrollChanged();
  void followChanged();
  void scheduleAfterFrame();
  void afterFrame();
  void applySnap();
  void animateTo(double target, int milliseconds, bool overshoot, std::function<void()> done);
  void stopAnimation();
  void setScrollPixels(double pixels);
  // The window's height at a width: the given height less the trim, or the
  // rows' own while they fit.
  int heightFor(int width) const;

  TailScrollWindowInputs inputs_;
  TailScrollWindowModel model_;
  std::unordered_map<std::string, std::size_t> indexOfKey_;
  VirtualList* list_ = nullptr;
  FadeEdges* fades_ = nullptr;
  bool afterFrameScheduled_ = false;
  // A scroll the reader ended asks for a snap away from the tail too.
  bool snapWanted_ = false;
  struct SnapProbe {
    int height = 0;
    double pixels = 0;
    double maxExtent = 0;
    bool operator==(const SnapProbe&) const = default;
  };
  std::optional<SnapProbe> lastProbe_;
  // The window moves the list itself: no reader's scroll.
  bool movingList_ = false;
  guint animation_ = 0;
  Timer userScrollEnd_;
  WeakRefFactory<TailScrollWindow> weak_{this};
};

}  // namespace vessa::ui
