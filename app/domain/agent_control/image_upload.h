#pragma once

// Naming and pacing of an image written to a host for its agent to read.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Lower case when 1 to 8 ASCII letters or digits; anything else is "bin",
// so the name never carries a dot, a slash or shell text of the caller's,
// and a file of unknown kind is never stored as a picture.
std::string uploadImageExtension(std::string_view proposed);

// "img-1767225600123.png": the prefix, the upload's stamp and the extension.
std::string uploadImageFileName(std::string_view prefix, std::int64_t stamp, std::string_view extension);

// The pasted folder under the project, else under the home the host
// printed; none for a home that is empty or not absolute.
std::optional<std::string> uploadImageDirectory(const std::optional<std::string>& projectPath,
                                                std::string_view printedHome);

// Passes a report on only when it reaches at least as far as any before, so
// a retry that starts over never moves the caller's bar back.
class MonotonicProgress {
 public:
  bool accept(std::size_t sent) {
    if (sent < furthest_) return false;
    furthest_ = sent;
    return true;
  }

 private:
  std::size_t furthest_ = 0;
};

// The wait before attempt n + 1: 1, 2, 4, then 8 s.
std::chrono::seconds uploadBackoff(int failedAttempt);

}  // namespace vessa
