#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/base/log.h"

namespace vessa::test {

// Collects log lines for the lifetime of the object instead of printing them.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Lines that contain the given text.
  std::vector<std::string> linesContaining(const std::string& text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

}  // namespace vessa::test
