#pragma once

// The reply preview's state without its view: the height the reader drags
// to, the freeze while the reader scrolls back, and per turn section the
// folded runs and the work view kept across rebuilds.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "domain/timeline/turn_rows.h"
#include "domain/timeline/work_view_mode.h"

namespace vessa {

inline constexpr double kReplyPreviewMinHeight = 96;

// What one turn section of the preview is built with.
struct ReplySectionBuild {
  TurnWorkRunState* runState = nullptr;
  // The view the section keeps while frozen; none lets it choose.
  std::optional<WorkViewMode> frozenView;
  // Whether the section's resolved view is stored after the build.
  bool storesResolvedView = true;
};

class ReplyPreviewModel {
 public:
  double limit(double maxHeight) const;
  double effectiveHeight(double height, double maxHeight) const;
  // Positive grows.
  void gripDelta(double delta, double height, double maxHeight);
  // The height to commit, once per drag.
  std::optional<double> gripEnd();
  // The host's height caught up with the drag (within a pixel).
  void heightGiven(double height);
  std::optional<double> dragHeight() const { return dragHeight_; }

  // True when the value is new.
  bool overflowChanged(bool overflow);
  bool overflow() const { return overflow_; }
  bool mayResize(bool liveWork) const { return liveWork || overflow_; }

  void setHovered(bool hovered) { hovered_ = hovered; }
  bool openFullVisible(bool mouseConnected) const { return overflow_ && (!mouseConnected || hovered_); }

  void setFrozen(bool frozen) { frozen_ = frozen; }
  bool frozen() const { return frozen_; }

  // Before a section's rows are built: `chosen` is the view the reader chose
  // for that turn, if any.
  ReplySectionBuild beginSection(const std::string& key, const WorkViewMode& requested, bool chosen);
  // The view the section used, stored when its build allowed it.
  void resolvedView(const std::string& key, const WorkViewMode& view, const ReplySectionBuild& build);
  // Drops the state of sections not in `present`.
  void prune(const std::set<std::string>& present);
  // No children: nothing is kept.
  void clear();

  std::size_t sectionCount() const { return runStates_.size(); }

 private:
  std::optional<double> dragHeight_;
  bool frozen_ = false;
  bool overflow_ = false;
  bool hovered_ = false;
  std::map<std::string, TurnWorkRunState> runStates_;
  std::map<std::string, WorkViewMode> resolvedViews_;
  std::map<std::string, WorkViewMode> requestedViews_;
};

}  // namespace vessa
