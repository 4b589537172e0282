#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/errors.h"

#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/parser_carry.h"

namespace vessa {

// A parsed byte range [start, end) of a transcript before its shown window.
struct ChatSegment {
  std::int64_t start = 0;
  std::int64_t end = 0;
  ChatBlockList blocks;
  // The carry the range was parsed with, and the one its parse left for the
  // text before `start`.
  std::shared_ptr<const ChatParserCarry> carryAfter;
  std::shared_ptr<const ChatParserCarry> carryBefore;
};

// The loaded history of one chat: segments in ascending order without gaps,
// belonging to one raw store epoch and manifest generation.
struct ChatHistorySegmentsState {
  std::vector<ChatSegment> segments;
  bool loading = false;
  std::int64_t epoch = 0;
  std::int64_t generation = 0;

  // Transcript bytes the segments cover.
  std::int64_t historyBytes() const {
    std::int64_t bytes = 0;
    for (const auto& segment : segments) bytes += segment.end - segment.start;
    return bytes;
  }
};

// A range of history that cannot be read as asked. With `availableStart`
// the store alone serves the range from there on; without it, not at all.
class ChatRawRangeUnavailable : public AppError {
 public:
  explicit ChatRawRangeUnavailable(std::optional<std::int64_t> availableStart = std::nullopt,
                                   bool startIsLineBoundary = false)
      : AppError("The transcript range is not available"),
        availableStart(availableStart),
        startIsLineBoundary(startIsLineBoundary) {}
  std::string_view kind() const noexcept override { return "chat-raw-range-unavailable"; }

  std::optional<std::int64_t> availableStart;
  bool startIsLineBoundary = false;
};

}  // namespace vessa
