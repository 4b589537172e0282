#pragma once

#include <functional>
#include <string>

#include "core/async/clock.h"
#include "core/async/timer.h"

namespace vessa {

// The copied state of a copy button: on at each press, off `feedback` after
// the latest press. Main loop only.
class CopyFeedback {
 public:
  explicit CopyFeedback(Duration feedback = milliseconds(1400), std::function<void()> changed = nullptr)
      : feedback_(feedback), changed_(std::move(changed)) {}
  void press();
  bool copied() const { return copied_; }

 private:
  Duration feedback_;
  std::function<void()> changed_;
  bool copied_ = false;
  Timer revert_;
};

// A pending label that turns into its stalled form `after` its text was
// last set; setting a different text starts again, the same text keeps the
// state.
class StallWatch {
 public:
  StallWatch(std::string label, Duration after = seconds(20), std::function<void()> changed = nullptr);
  void setLabel(std::string label);
  bool stalled() const { return stalled_; }
  const std::string& label() const { return label_; }

 private:
  void restart();
  std::string label_;
  Duration after_;
  std::function<void()> changed_;
  bool stalled_ = false;
  Timer timer_;
};

}  // namespace vessa
