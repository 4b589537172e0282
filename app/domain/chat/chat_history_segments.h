#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/chat/parser_carry.h"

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

}  // namespace vessa
