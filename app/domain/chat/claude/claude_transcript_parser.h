#pragma once

// Claude Code transcripts (JSON lines, one file per session) into chat data.
// Pure: reads no file, clock or shared state; malformed lines are skipped and
// never fail the call.

#include <optional>
#include <string_view>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/parser_carry.h"

namespace vessa {

struct ClaudeSessionParseResult {
  ChatSessionData data;
  ClaudeParserCarry carry;
};

// `text` is the transcript or a line-aligned part of it. `includeSidechain`
// is true for a sub-agent's own transcript. `carry` comes from the parse of
// the adjacent newer segment; `sessionStart` times turn footers when the
// text does not begin at the file start.
ClaudeSessionParseResult parseClaudeTranscriptSegment(std::string_view text, bool includeSidechain,
                                                      bool truncatedHead,
                                                      const std::optional<ClaudeParserCarry>& carry = std::nullopt,
                                                      std::optional<Instant> sessionStart = std::nullopt);

ChatSessionData parseClaudeTranscript(std::string_view text, bool truncatedHead, bool includeSidechain = false,
                                      std::optional<Instant> sessionStart = std::nullopt);

}  // namespace vessa
