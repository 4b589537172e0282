#pragma once

#include <functional>
#include <string>
#include <vector>

#include "domain/timeline/work_summary.h"
#include "domain/timeline/work_view_mode.h"
#include "state/work_runs/work_header_face.h"

namespace vessa {

// What the turn section hands a work header; an absent callback is an
// action the header does not offer.
struct WorkHeaderInputs {
  WorkSummary summary;
  WorkViewMode view = WorkViewMode::all();
  HiddenWorkSummary hidden;
  // A running question is shown although the filter hides its category.
  bool questionShown = false;
  std::function<void()> onToggle;
  std::function<void(const std::string& categoryId)> onCategoryTap;
  std::function<void()> onCollapse;
  std::function<void()> onShowAll;
  std::function<void(const std::vector<WorkSummaryCategory>&)> onTune;
};

// The tune action exists (and a long press reveals it) only with somewhere
// to go and categories to tune.
bool workHeaderCanTune(const WorkHeaderInputs& inputs);
WorkHeaderFace workHeaderFace(const WorkHeaderInputs& inputs, bool hovered, bool revealed);

enum class WorkHeaderTokenTap { collapse, showOnly };
// A selected token collapses the work when it can; any other asks for its
// category alone.
WorkHeaderTokenTap workHeaderTokenTap(const WorkHeaderInputs& inputs, const WorkHeaderToken& token);

}  // namespace vessa
