#include "domain/kit/list_anchoring.h"

#include <cmath>

namespace vessa {
namespace {

double trailingEdge(const AnchoringPass& pass, const LaidOutRow& row) {
  return pass.leadingPadding + row.layoutOffset + row.extent;
}

bool visibleIn(const AnchoringPass& pass, const LaidOutRow& row) {
  double leading = pass.leadingPadding + row.layoutOffset;
  return trailingEdge(pass, row) > pass.scrollOffset && leading < pass.scrollOffset + pass.remainingPaintExtent;
}

const LaidOutRow* rowAt(const AnchoringPass& pass, int index) {
  for (const auto& row : pass.rows) {
    if (row.index == index) return &row;
  }
  return nullptr;
}

}  // namespace

void ListAnchoring::setFollowing(bool following) {
  if (following_ == following) return;
  following_ = following;
  clear();
}

void ListAnchoring::forget() { clear(); }

void ListAnchoring::clear() {
  anchorKey_.reset();
  anchorEdge_.reset();
  edges_.clear();
}

std::optional<double> ListAnchoring::layout(const AnchoringPass& pass) {
  if (following_) {
    clear();
    return std::nullopt;
  }
  const LaidOutRow* anchor = nullptr;
  if (anchorKey_ && indexForKey_) {
    if (auto index = indexForKey_(*anchorKey_)) anchor = rowAt(pass, *index);
  }
  double delta = 0;
  if (anchorEdge_ && anchor != nullptr) {
    delta = trailingEdge(pass, *anchor) - *anchorEdge_;
  } else if (anchorEdge_) {
    delta = neighbourDelta(pass).value_or(0);
  }
  if (std::abs(delta) > 1e-10) {
    // The edge just read is what the shift restores, so the next pass
    // corrects only for rows measured since; a correction the scroll view
    // did not apply is not asked for again.
    anchorEdge_ = anchor != nullptr ? std::optional<double>(trailingEdge(pass, *anchor)) : std::nullopt;
    return delta;
  }
  record(pass);
  return std::nullopt;
}

void ListAnchoring::record(const AnchoringPass& pass) {
  if (pass.contentExtent < pass.viewportExtent) {
    clear();
    return;
  }
  const LaidOutRow* picked = nullptr;
  for (const auto& row : pass.rows) {
    if (!visibleIn(pass, row)) continue;
    if (picked == nullptr || row.layoutOffset > picked->layoutOffset) picked = &row;
  }
  anchorKey_ = picked != nullptr && keyForIndex_ ? keyForIndex_(picked->index) : std::nullopt;
  anchorEdge_ = anchorKey_ ? std::optional<double>(trailingEdge(pass, *picked)) : std::nullopt;
  edges_.clear();
  if (!anchorEdge_) return;
  for (const auto& row : pass.rows) {
    if (auto key = keyForIndex_(row.index)) edges_[*key] = Edge{trailingEdge(pass, row), visibleIn(pass, row)};
  }
}

std::optional<double> ListAnchoring::neighbourDelta(const AnchoringPass& pass) const {
  if (edges_.empty() || !keyForIndex_) return std::nullopt;
  std::optional<std::pair<int, double>> bestVisible, bestAny;
  for (const auto& row : pass.rows) {
    auto key = keyForIndex_(row.index);
    if (!key) continue;
    auto found = edges_.find(*key);
    if (found == edges_.end()) continue;
    double delta = trailingEdge(pass, row) - found->second.edge;
    if (found->second.visible && (!bestVisible || row.index > bestVisible->first)) bestVisible = {row.index, delta};
    if (!bestAny || row.index > bestAny->first) bestAny = {row.index, delta};
  }
  if (bestVisible) return bestVisible->second;
  if (bestAny) return bestAny->second;
  return std::nullopt;
}

double centeringGap(double content, double viewport) {
  return content > 0 && content < viewport ? (viewport - content) / 2 : 0;
}

}  // namespace vessa
