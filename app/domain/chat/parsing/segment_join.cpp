/*
 * Joins the blocks of separately parsed segments into one list. Blocks are appended oldest first,
 * with Claude text ids renumbered on the way, while the work intervals of every part are gathered
 * beside them. Codex dividers are merged next, and footers are rewritten last, from the full set
 * of intervals.
 */
#include "domain/chat/parsing/segment_join.h"

#include <algorithm>
#include <map>

#include "domain/chat/codex/codex_rollout_parser.h"

namespace vessa {
namespace {

// Claude numbers the text blocks of one message id in order ("id", then
// "id#2", ...); a message replayed in a newer segment starts again at "id".
// Its blocks continue the numbering of the older parts, as in one parse.
class ReplyNumbering {
 public:
  // Call once per part, oldest first, as the result depends on counts_ from earlier calls. If the
  // older parts ended at "m#2", this part's "m" and "m#2" become "m#3" and "m#4".
  ChatBlocks renumbered(const ChatBlocks& part) {
    std::map<std::string, std::size_t> seenHere;
    ChatBlocks out = part;
    for (auto& block : out) {
      const auto* text = block->as<AssistantTextBlock>();
      if (text == nullptr) continue;
      const auto [base, number] = split(text->id);
      seenHere[base] = std::max(seenHere[base], number);
      const auto earlier = counts_.find(base);
      if (earlier == counts_.end()) continue;
      // Changes a copy, so the part passed in keeps its ids.
      auto moved = std::make_shared<AssistantTextBlock>(*text);
      moved->id = base + "#" + std::to_string(earlier->second + number);
      block = std::move(moved);
    }
    // Added only after the loop, so that all blocks of this part shift by the same offset.
    for (const auto& [base, number] : seenHere) counts_[base] += number;
    return out;
  }

 private:
  // "m#2" splits into "m" and 2, while "m", "m#" and "m#x" are whole ids with number 1.
  static std::pair<std::string, std::size_t> split(const std::string& id) {
    const std::size_t hash = id.rfind('#');
    if (hash == std::string::npos || hash + 1 == id.size() ||
        id.find_first_not_of("0123456789", hash + 1) != std::string::npos) {
      return {id, 1};
    }
    return {id.substr(0, hash), static_cast<std::size_t>(std::stoul(id.substr(hash + 1)))};
  }

  std::map<std::string, std::size_t> counts_;
};

}  // namespace

ChatBlockList joinSegmentBlocks(AgentKind agent, const std::vector<ChatSessionData>& oldestFirst,
                                std::optional<Instant> sessionStart) {
  ChatBlocks joined;
  std::vector<WorktimeInterval> intervals;
  ReplyNumbering numbering;
  for (const auto& part : oldestFirst) {
    if (agent == AgentKind::claude) {
      const ChatBlocks renumbered = numbering.renumbered(*part.blocks);
      joined.insert(joined.end(), renumbered.begin(), renumbered.end());
    } else {
      joined.insert(joined.end(), part.blocks->begin(), part.blocks->end());
    }
    intervals.insert(intervals.end(), part.worktimeIntervals->begin(), part.worktimeIntervals->end());
  }
  if (agent == AgentKind::codex) joined = *mergeCodexCompactDividers(joined);
  return makeChatBlockList(withSessionFooters(joined, intervals, sessionStart));
}

}  // namespace vessa
