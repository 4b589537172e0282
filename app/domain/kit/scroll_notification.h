#pragma once

namespace vessa {

// Where a scrollable stands, as offsets from its start. The timeline's list
// is reversed: the offset grows upwards, the minimum extent is the bottom
// (newest item) and the maximum the top of the loaded history.
struct ScrollMetrics {
  double offset = 0;
  double minExtent = 0;
  double maxExtent = 0;
  double viewportExtent = 0;

  double fromStart() const { return offset - minExtent; }
  double fromEnd() const { return maxExtent - offset; }
  bool operator==(const ScrollMetrics&) const = default;
};

enum class ScrollNotificationKind { start, update, end, user };
// Towards the end of the content, or back towards its start.
enum class ScrollDirection { idle, forward, reverse };

// What a scrollable reports while it moves. `depth` 0 is the list itself,
// more is a scrollable nested in it.
struct ScrollNotification {
  int depth = 0;
  ScrollNotificationKind kind = ScrollNotificationKind::update;
  // A start caused by the reader dragging.
  bool drag = false;
  // For `user`: idle once the reader let go.
  ScrollDirection direction = ScrollDirection::idle;
  ScrollMetrics metrics;
};

}  // namespace vessa
