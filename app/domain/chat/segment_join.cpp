/*
 * Joins separately parsed parts of one chat into a single block list and recomputes the time shown
 * in its turn footers. joinSegmentBlocks appends blocks and work intervals part by part, oldest
 * first. For one agent kind each part goes through a ReplyNumbering on the way, and for another
 * the joined list has its compaction dividers merged. The result goes through withSessionFooters,
 * which needs the intervals of all the parts and so comes last. Blocks that change are replaced by
 * altered copies.
 */
#include "domain/chat/segment_join.h"

#include <algorithm>
#include <map>

#include "domain/chat/codex/codex_rollout_parser.h"
#include "domain/discovery/session_worktime.h"

namespace vessa {
namespace {

// An empty but present compactText marks the footer; a missing one does not. The createdAt test
// lets withSessionFooters dereference the time unchecked.
bool isTurnFooter(const ChatBlock& block) {
  const auto* notice = block.as<NoticeBlock>();
  return notice != nullptr && notice->kind == NoticeKind::info && notice->compactText && notice->compactText->empty() &&
         notice->createdAt;
}

// Claude numbers the text blocks of one message id in order ("id", then
// "id#2", ...); a message replayed in a newer segment starts again at "id".
// Its blocks continue the numbering of the older parts, as in one parse.
class ReplyNumbering {
 public:
  // Parts must be passed oldest first, because counts_ carries over from call to call. If an older
  // part held "m" and "m#2", the "m" of the next part becomes "m#3" and the count for "m" grows to
  // 3.
  ChatBlocks renumbered(const ChatBlocks& part) {
    std::map<std::string, std::size_t> seenHere;
    ChatBlocks out = part;
    for (auto& block : out) {
      const auto* text = block->as<AssistantTextBlock>();
      if (text == nullptr) continue;
      const auto [base, number] = split(text->id);
      // Keeps the highest number seen in this part, which is how far the count must move on
      // afterwards.
      seenHere[base] = std::max(seenHere[base], number);
      const auto earlier = counts_.find(base);
      if (earlier == counts_.end()) continue;
      auto moved = std::make_shared<AssistantTextBlock>(*text);
      moved->id = base + "#" + std::to_string(earlier->second + number);
      block = std::move(moved);
    }
    // Added only after the loop, so that blocks of one part are shifted by older parts and not by
    // each other.
    for (const auto& [base, number] : seenHere) counts_[base] += number;
    return out;
  }

 private:
  // "m#2" gives {"m", 2}. An id with no '#', or with anything but digits after the last one, is
  // its own base with number 1.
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

ChatBlocks withSessionFooters(const ChatBlocks& blocks, const std::vector<WorktimeInterval>& intervals,
                              std::optional<Instant> origin) {
  std::vector<WorktimeInterval> byEnd;
  // Background work is left out before sorting, so the counts below index turn intervals alone.
  for (const auto& interval : intervals) {
    if (interval.kind != WorktimeKind::background) byEnd.push_back(interval);
  }
  std::stable_sort(byEnd.begin(), byEnd.end(), [](const auto& a, const auto& b) { return a.end < b.end; });
  // Footers of one parse share prefixes of the same sorted list.
  std::map<std::size_t, ChatDuration> effectiveByCount;
  ChatBlocks out = blocks;
  for (auto& block : out) {
    if (!isTurnFooter(*block)) continue;
    const Instant at = *block->createdAt;
    // Counts the intervals that ended at or before the footer: with ends 10, 20, 20 and 30, a
    // footer at 20 gets 3. The search relies on byEnd being sorted by end.
    const auto count = static_cast<std::size_t>(
        std::upper_bound(byEnd.begin(), byEnd.end(), at, [](Instant t, const auto& i) { return t < i.end; }) -
        byEnd.begin());
    // Footers with the same count cover the same prefix, so the union is computed once per count.
    auto found = effectiveByCount.find(count);
    if (found == effectiveByCount.end()) {
      const std::vector<WorktimeInterval> ended(byEnd.begin(), byEnd.begin() + static_cast<std::ptrdiff_t>(count));
      found = effectiveByCount.emplace(count, unionTotal(ended)).first;
    }
    std::optional<ChatDuration> fromStart;
    if (origin) fromStart = at - *origin;
    std::string text = turnFooterText(found->second, fromStart);
    const auto& notice = *block->as<NoticeBlock>();
    if (text == notice.text) continue;
    auto rewritten = std::make_shared<NoticeBlock>(notice);
    rewritten->text = std::move(text);
    block = std::move(rewritten);
  }
  return out;
}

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
  // Merging needs the joined list, since the two sightings of one compaction lie in different
  // parts.
  if (agent == AgentKind::codex) joined = *mergeCodexCompactDividers(joined);
  return makeChatBlockList(withSessionFooters(joined, intervals, sessionStart));
}

}  // namespace vessa
