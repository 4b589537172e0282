#pragma once

// Where a transcript's raw bytes may be cut into a frozen older part and a
// live newer part without splitting a turn, and whether two parser carries
// describe the same cut. Byte buffers are raw file bytes plus the file
// offset of their first byte; only single lines are ever decoded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/chat/chat_models.h"

namespace vessa {

struct ChatParserCarry;

// The last offset at which the file may be cut: the start of the last user
// turn, or for grok just past (or at) its last turn boundary. `path` tells
// the two grok file forms apart.
std::optional<std::uint64_t> lastSafeFreezeOffset(AgentKind agent, std::string_view buffer, std::uint64_t baseOffset,
                                                  std::string_view path);

// The start of the last user turn in the buffer; none for grok and pi. A
// Codex turn starts at the first of the rows that open it (its start, its
// context, the instructions and the user item before the user message),
// and only where no turn is still running.
std::optional<std::uint64_t> lastUserTurnStartOffset(AgentKind agent, std::string_view buffer,
                                                     std::uint64_t baseOffset);

// An older Codex segment read from a line start must not open with a user
// message event whose partner item lies in the segment before: such a
// start moves past that line. `offset` is a line start within the buffer.
std::size_t pairSafeSegmentStart(AgentKind agent, std::string_view buffer, std::size_t offset);

// Whether a segment parsed with carry `a` still joins a neighbour that
// handed over `b`. Codex compares only the pending outputs.
bool sameSegmentBoundary(const ChatParserCarry* a, const ChatParserCarry* b);

}  // namespace vessa
