/*
 * Swaps the global log sink for one that stores lines, and puts the old one back on destruction.
 * Nested captures must therefore end in reverse order.
 */
#include "support/log_capture.h"

namespace vessa::test {

LogCapture::LogCapture() {
  previous_ = setLogSink([this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Takes no lock itself: lines() does, and std::mutex cannot be locked twice by one thread.
std::vector<std::string> LogCapture::linesContaining(const std::string& text) const {
  std::vector<std::string> out;
  for (const auto& line : lines()) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace vessa::test
