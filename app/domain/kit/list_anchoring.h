#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace vessa {

// One row the list has laid out: its index, its offset from the first row
// and its extent, all along the scroll axis (in a reversed list, upwards
// from the end).
struct LaidOutRow {
  int index = 0;
  double layoutOffset = 0;
  double extent = 0;
};

// What one layout pass of the list knows, in scroll coordinates: the
// sliver's scroll offset and remaining paint extent, the viewport's extent,
// the padding before the first row and the rows laid out.
struct AnchoringPass {
  double scrollOffset = 0;
  double remainingPaintExtent = 0;
  double viewportExtent = 0;
  double leadingPadding = 0;
  double contentExtent = 0;
  std::span<const LaidOutRow> rows;
};

// Keeps the row being read still while rows before it in scroll order change
// height, appear or go: after each pass it records the visible row farthest
// along the scroll direction by key, and when that row's trailing edge moved
// it asks the scroll view to shift by the same amount, again for every row
// measured late, so the row holds until the reader scrolls. A correction
// is asked for once: it cannot loop.
class ListAnchoring {
 public:
  using KeyForIndex = std::function<std::optional<std::string>(int)>;
  using IndexForKey = std::function<std::optional<int>(const std::string&)>;

  ListAnchoring(KeyForIndex keyForIndex, IndexForKey indexForKey)
      : keyForIndex_(std::move(keyForIndex)), indexForKey_(std::move(indexForKey)) {}

  // Following the end: no anchoring. Every change forgets the anchor.
  void setFollowing(bool following);
  bool following() const { return following_; }
  // The list moved by a rule of its own (a jump): nothing to keep still.
  void forget();

  // The scroll offset correction this pass needs, or none; records the
  // anchor when none is needed.
  std::optional<double> layout(const AnchoringPass& pass);

  const std::optional<std::string>& anchorKey() const { return anchorKey_; }

 private:
  struct Edge {
    double edge = 0;
    bool visible = false;
  };
  void clear();
  void record(const AnchoringPass& pass);
  std::optional<double> neighbourDelta(const AnchoringPass& pass) const;

  KeyForIndex keyForIndex_;
  IndexForKey indexForKey_;
  bool following_ = false;
  std::optional<std::string> anchorKey_;
  std::optional<double> anchorEdge_;
  std::unordered_map<std::string, Edge> edges_;
};

// The empty space a centred content of extent `content` gets before (and
// after) it in a viewport of `viewport`; none once it fills the viewport.
double centeringGap(double content, double viewport);

}  // namespace vessa
