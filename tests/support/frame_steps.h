#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace vessa::test {

// The frames a test draws by hand: the steps a model runs "after the next
// frame" wait here until the test draws one.
class FrameSteps {
 public:
  std::function<void(std::function<void()>)> hook() {
    return [this](std::function<void()> step) { steps_.push_back(std::move(step)); };
  }
  // Runs the steps that waited for this frame; those they add wait for the
  // next one.
  void draw() {
    auto steps = std::move(steps_);
    steps_.clear();
    for (auto& step : steps) step();
  }

 private:
  std::vector<std::function<void()>> steps_;
};

}  // namespace vessa::test
