#pragma once

// Antigravity CLI step transcripts (JSON lines of user inputs, planner
// responses and generic tool-output steps) into chat data. A generic step
// finishes the tool call made just before it; when that call lies in the
// older segment, the output travels there in the carry.

#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/parser_carry.h"

namespace vessa {

struct AntigravitySessionParseResult {
  ChatSessionData data;
  AntigravityParserCarry carry;
};

struct AntigravitySegmentOptions {
  std::string blockIdPrefix;
  // From the parse of the adjacent newer segment.
  std::optional<AntigravityParserCarry> carry;
  std::optional<std::string> cwd;
  std::optional<std::string> sessionId;
};

AntigravitySessionParseResult parseAntigravitySessionSegment(std::string_view text, bool truncatedHead,
                                                             const AntigravitySegmentOptions& options = {});

ChatSessionData parseAntigravitySession(std::string_view text, bool truncatedHead,
                                        const std::optional<std::string>& cwd = std::nullopt,
                                        const std::optional<std::string>& sessionId = std::nullopt);

}  // namespace vessa
