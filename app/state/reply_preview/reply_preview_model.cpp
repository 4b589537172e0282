#include "state/reply_preview/reply_preview_model.h"

#include <algorithm>
#include <cmath>

namespace vessa {

double ReplyPreviewModel::limit(double maxHeight) const { return std::max(maxHeight, kReplyPreviewMinHeight); }

double ReplyPreviewModel::effectiveHeight(double height, double maxHeight) const {
  return std::clamp(dragHeight_.value_or(height), kReplyPreviewMinHeight, limit(maxHeight));
}

void ReplyPreviewModel::gripDelta(double delta, double height, double maxHeight) {
  dragHeight_ = std::clamp(effectiveHeight(height, maxHeight) + delta, kReplyPreviewMinHeight, limit(maxHeight));
}

std::optional<double> ReplyPreviewModel::gripEnd() { return dragHeight_; }

void ReplyPreviewModel::heightGiven(double height) {
  if (dragHeight_ && std::abs(*dragHeight_ - height) <= 1) dragHeight_.reset();
}

bool ReplyPreviewModel::overflowChanged(bool overflow) {
  if (overflow == overflow_) return false;
  overflow_ = overflow;
  return true;
}

ReplySectionBuild ReplyPreviewModel::beginSection(const std::string& key, const WorkViewMode& requested, bool chosen) {
  auto previous = requestedViews_.find(key);
  const bool changedByUser = chosen && (previous == requestedViews_.end() || !(previous->second == requested));
  requestedViews_.insert_or_assign(key, requested);
  ReplySectionBuild build;
  build.runState = &runStates_[key];
  const bool holds = frozen_ && !changedByUser;
  if (holds) {
    if (auto resolved = resolvedViews_.find(key); resolved != resolvedViews_.end()) build.frozenView = resolved->second;
  }
  build.storesResolvedView = !holds;
  return build;
}

void ReplyPreviewModel::resolvedView(const std::string& key, const WorkViewMode& view, const ReplySectionBuild& build) {
  if (build.storesResolvedView) resolvedViews_.insert_or_assign(key, view);
}

void ReplyPreviewModel::prune(const std::set<std::string>& present) {
  auto pruneMap = [&](auto& map) { std::erase_if(map, [&](const auto& entry) { return !present.contains(entry.first); }); };
  pruneMap(runStates_);
  pruneMap(resolvedViews_);
  pruneMap(requestedViews_);
}

void ReplyPreviewModel::clear() {
  frozen_ = false;
  runStates_.clear();
  resolvedViews_.clear();
  requestedViews_.clear();
}

}  // namespace vessa
