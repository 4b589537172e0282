#pragma once

#include <chrono>

namespace vessa {

// Real time since it was made, for a thread off the loop that paces itself
// against the real world (a download worker throttling its messages to the
// loop); the loop's Clock serves only the loop's thread.
class Stopwatch {
 public:
  Stopwatch() : started_(std::chrono::steady_clock::now()) {}
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  }

 private:
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vessa
