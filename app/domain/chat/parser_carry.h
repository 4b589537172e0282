#pragma once

// What one segment's parse hands to the parse of the adjacent older segment.
// Transcripts are parsed newest segment first.

#include <string>
#include <vector>

namespace vessa {

struct ChatParserCarry {
  virtual ~ChatParserCarry() = default;
};

struct ClaudeParserCarry final : ChatParserCarry {
  // At most kMaxRecentUuids entry uuids, newest segment's last; order matters.
  std::vector<std::string> recentUuids;

  static constexpr std::size_t kMaxRecentUuids = 512;

  bool operator==(const ClaudeParserCarry& other) const { return recentUuids == other.recentUuids; }
};

}  // namespace vessa
