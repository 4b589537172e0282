#pragma once

#include <functional>

namespace vessa {

enum class TapPointerKind { mouse, touch, pen };

// A point in the window's coordinates, where a menu opens.
struct TapPosition {
  double x = 0;
  double y = 0;
  bool operator==(const TapPosition&) const = default;
};

// What a view does with the presses on one span of text. The view feeds its
// pointer events in; the span's builder decides what they mean. Handlers
// left empty ignore the event.
struct TapRecognizer {
  std::function<void(TapPointerKind, TapPosition)> onTapDown;
  // A primary press released over the span.
  std::function<void(TapPosition)> onTapUp;
  // The press left the span or turned into a drag.
  std::function<void()> onTapCancel;
  // A right-button release.
  std::function<void(TapPosition)> onSecondaryTapUp;
};

// How long a touch rests on a file-path link before its menu opens.
inline constexpr int linkLongPressMilliseconds = 400;

// A touch held for 400 ms calls `longPress` with where it went down, and its
// release then opens nothing; a shorter touch, and any mouse or pen press,
// calls `tap` on release. The timer runs on the main loop's clock and dies
// with the recognizer.
void attachLinkLongPressMenu(TapRecognizer& recognizer, std::function<void(TapPosition)> longPress,
                             std::function<void()> tap);

}  // namespace vessa
