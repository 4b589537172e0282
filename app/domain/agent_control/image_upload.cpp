#include "domain/agent_control/image_upload.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/text/text_trim.h"

namespace vessa {

std::string uploadImageExtension(std::string_view proposed) {
  const bool plain = !proposed.empty() && proposed.size() <= 8 && std::ranges::all_of(proposed, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  return plain ? lowerCaseAscii(proposed) : "bin";
}

std::string uploadImageFileName(std::string_view prefix, std::int64_t stamp, std::string_view extension) {
  return std::string(prefix) + "-" + std::to_string(stamp) + "." + std::string(extension);
}

std::optional<std::string> uploadImageDirectory(const std::optional<std::string>& projectPath,
                                                std::string_view printedHome) {
  if (projectPath && !projectPath->empty()) return *projectPath + "/.vessalink/pasted";
  const std::string_view home = trimWhiteSpace(printedHome);
  if (home.empty() || home.front() != '/') return std::nullopt;
  return std::string(home) + "/.vessalink/pasted";
}

std::chrono::seconds uploadBackoff(int failedAttempt) {
  return std::chrono::seconds(1 << std::clamp(failedAttempt, 0, 3));
}

}  // namespace vessa
