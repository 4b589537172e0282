#pragma once

// Pi and OMP session files (JSON lines forming a tree of entries) into chat
// data along one branch: the one ending at the file's last entry, or, for an
// older segment, the one the newer segment's carry continues.
//
// Unlike the other parsers the replay does not contain failures per entry:
// a usage count, exit code or timestamp that is present but unusable fails
// the parse with InvalidDataError, which callers catch.

#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/parser_carry.h"

namespace vessa {

struct PiSessionParseResult {
  ChatSessionData data;
  PiParserCarry carry;
};

// `configRoot` resolves "blob:sha256:" image references; `carry` comes from
// the parse of the adjacent newer segment.
PiSessionParseResult parsePiSessionSegment(std::string_view text, const std::optional<std::string>& configRoot,
                                           PiFlavor flavor, bool truncatedHead,
                                           const std::optional<PiParserCarry>& carry = std::nullopt);

ChatSessionData parsePiSession(std::string_view text, bool truncatedHead,
                               const std::optional<std::string>& configRoot = std::nullopt,
                               PiFlavor flavor = PiFlavor::pi);

}  // namespace vessa
