#pragma once

// Codex rollout files (JSON lines, one per session) into chat data. Pure:
// reads no file, clock or shared state; malformed lines are skipped and
// never fail the call.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/parser_carry.h"

namespace vessa {

struct CodexSessionParseResult {
  ChatSessionData data;
  CodexParserCarry carry;
};

// `text` is the rollout or a line-aligned segment of it. `carry` comes from
// the parse of the adjacent newer segment. `blockIdPrefix` only enters the
// ids of rows without a timestamp: "segment-<start offset>-" for history
// segments, empty for a whole file.
CodexSessionParseResult parseCodexRolloutSegment(std::string_view text, bool truncatedHead,
                                                 std::optional<Instant> sessionStart = std::nullopt,
                                                 const std::optional<CodexParserCarry>& carry = std::nullopt,
                                                 std::string_view blockIdPrefix = "");

ChatSessionData parseCodexRollout(std::string_view text, bool truncatedHead,
                                  std::optional<Instant> sessionStart = std::nullopt);

// A block list joined from separately parsed parts of one rollout: the same
// compaction (adjacent dividers at most a second apart) folds into one, and
// a repeated goal prompt is dropped.
ChatBlockList mergeCodexCompactDividers(const ChatBlocks& blocks);

// A reply's trailing memory citation block, read and hidden: (the citation
// when it has entries, the visible text before the block).
std::pair<std::optional<MemoryCitation>, std::string> extractMemoryCitation(std::string_view text);

// The compaction divider of Codex rollouts: the label follows from the
// window number and the token counts before and after.
struct CodexCompactDividerBlock final : DividerBlock {
  CodexCompactDividerBlock(std::string id, std::optional<Instant> createdAt, std::optional<std::int64_t> windowNumber,
                           std::optional<std::int64_t> beforeTokens, std::optional<std::int64_t> afterTokens);

  std::optional<std::int64_t> windowNumber;
  std::optional<std::int64_t> beforeTokens;
  std::optional<std::int64_t> afterTokens;

  std::shared_ptr<const CodexCompactDividerBlock> withAfterTokens(std::int64_t count) const;

 protected:
  bool equals(const ChatBlock& other) const override;
};

// "Context compacted: 1200 → 300 tokens (window 2)" and its shorter forms.
std::string codexCompactLabel(std::optional<std::int64_t> window, std::optional<std::int64_t> before,
                              std::optional<std::int64_t> after);

}  // namespace vessa
