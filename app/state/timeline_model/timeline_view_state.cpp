/*
 * Tells which timeline rows need building again, by giving each row a hash of what it draws from
 * and comparing hashes between two view states. timelineRowIdentities hashes the inputs shared by
 * the turns once, then lets rowIdentity mix in the parts that matter to each item.
 * changedTimelineRows later matches the stored hashes by item key. Blocks count by address and
 * some texts by content, so the values mean something only within one run of the program.
 */
#include "state/timeline_model/timeline_view_state.h"

#include <functional>

namespace vessa {
namespace {

std::size_t turnIdentity(const ChatTurn& turn) {
  // The counts tell apart turns whose blocks are the same but sit in other groups. With one user
  // block, a block moving from work to reply turns 31 + 2 * 17 + 0 = 65 into 31 + 17 + 1 = 49,
  // though the addresses are mixed in the same order.
  std::size_t seed = turn.userBlocks.size() * 31 + turn.workBlocks.size() * 17 + turn.replyBlocks.size();
  auto mix = [&seed](const ChatBlockPtr& block) {
    seed ^= std::hash<const void*>()(block.get()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  for (const auto& block : turn.userBlocks) mix(block);
  for (const auto& block : turn.workBlocks) mix(block);
  for (const auto& block : turn.replyBlocks) mix(block);
  return seed;
}

std::size_t viewOptionsIdentity(const BlockViewOptions& view) {
  // The three flags fill the low three bits and the group position sits above them, so they cannot
  // overlap: position 2, last visible, time suppressed gives 16 + 1 + 4 = 21.
  std::size_t seed = static_cast<std::size_t>(view.groupPosition) * 8 + (view.isLastVisible ? 1 : 0) +
                     (view.showTimeInfo ? 2 : 0) + (view.suppressTime ? 4 : 0);
  if (view.sessionTotalText) seed ^= std::hash<std::string>()(*view.sessionTotalText) + 0x9e3779b97f4a7c15ULL;
  return seed;
}

std::size_t rowIdentity(const TimelineItems& items, const TimelineItem& item, const TimelineRowInputs& inputs,
                        std::size_t turnInputs, std::size_t peers, std::size_t newestInputs) {
  std::size_t id = std::hash<int>()(static_cast<int>(item.kind));
  // A block's own row shows that block as its options ask; the rest of its
  // turn coming in must not build it again (and lose what the reader
  // opened in it).
  const bool blockRow = item.rows && item.rowIndex < item.rows->plan.rows.size() &&
                        item.rows->plan.rows[item.rowIndex].kind == TurnRowKind::block;
  if (item.turnIndex) {
    const auto& turn = items.turns[*item.turnIndex];
    // Place in the list counts even for a block's own row, so a row that stops being the newest or
    // last gets a new identity while its blocks stay the same.
    id ^= (blockRow ? 0 : turnIdentity(turn)) + (item.newest ? 1 : 0) + (item.lastRow ? 2 : 0) +
          (item.firstRow ? 4 : 0);
    if (inputs.overrides) {
      if (auto chosen = inputs.overrides->find(item.key); chosen != inputs.overrides->end()) {
        id ^= std::hash<int>()(static_cast<int>(chosen->second.kind()) + 7);
      }
    }
  }
  if (item.segmentIndex) {
    for (const auto& turn : items.segments[*item.segmentIndex].turns) id ^= turnIdentity(turn);
  }
  if (item.turnIndex || item.segmentIndex) {
    // A block's own row depends on them only for a shell call's peer chip.
    if (!blockRow) {
      // The worktime label reaches the newest item alone, so a new label leaves older turns as
      // they are.
      id = id * 131 + turnInputs + (item.newest ? newestInputs : 0);
    } else if (const auto& block = item.rows->plan.rows[item.rowIndex].block;
               block && block->as<ToolCallBlock>() && block->as<ToolCallBlock>()->kind == ToolKind::shell) {
      id = id * 131 + peers;
    }
  }
  if (item.outboxAttemptId && inputs.outboxShown) {
    if (auto found = inputs.outboxShown->find(*item.outboxAttemptId); found != inputs.outboxShown->end()) {
      const auto& attempt = found->second;
      // The failure is shifted by one so that no failure, 0, differs from a failure whose enum
      // value is 0.
      id = id * 131 + static_cast<std::size_t>(attempt.status) * 8 +
           static_cast<std::size_t>(attempt.failure ? static_cast<int>(*attempt.failure) + 1 : 0);
      if (attempt.startedAt) id = id * 131 + std::hash<std::int64_t>()(attempt.startedAt->microsecondsSinceEpoch());
    }
  }
  if (item.rows && item.rowIndex < item.rows->plan.rows.size()) {
    const auto& row = item.rows->plan.rows[item.rowIndex];
    // The address stands for the block's content: a block replaced by a new object changes the
    // row, one altered in place would not.
    id = id * 131 + static_cast<std::size_t>(row.kind) + std::hash<const void*>()(row.block.get());
    id = id * 131 + viewOptionsIdentity(row.view);
    if (row.kind == TurnRowKind::collapsedRun) id += row.hiddenBlocks.size() * 977;
  }
  if (item.liveText) id = id * 131 + std::hash<std::string>()(item.liveText->text);
  if (item.liveQuestion) {
    if (const auto* question = item.liveQuestion->as<ToolCallBlock>()) {
      id = id * 131 + std::hash<std::string>()(question->title);
    }
  }
  return id;
}

}  // namespace

bool TimelineViewState::operator==(const TimelineViewState& other) const {
  // Presence is compared first, so the openers are dereferenced only when both sides have them.
  const bool sameOpeners = linkOpeners.has_value() == other.linkOpeners.has_value() &&
                           (!linkOpeners || sameFilePathLinkCallbacks(*linkOpeners, *other.linkOpeners));
  return sessionEpoch == other.sessionEpoch && kind == other.kind && errorText == other.errorText &&
         preTranscript == other.preTranscript && bubbleView == other.bubbleView &&
         scrollHintsLeft == other.scrollHintsLeft && items == other.items && rowIdentity == other.rowIdentity &&
         outboxShown == other.outboxShown && presence == other.presence && brand == other.brand &&
         compaction == other.compaction && highlightQuery == other.highlightQuery && sameOpeners;
}

std::unordered_map<std::string, std::size_t> timelineRowIdentities(const TimelineItems& items,
                                                                   const TimelineRowInputs& inputs) {
  // What the turns' views read besides their blocks: the categories always
  // shown, the peer lookup and, for the newest, the worktime.
  const std::size_t peers = std::hash<const void*>()(inputs.peerLookup);
  std::size_t turnInputs = peers;
  if (inputs.alwaysShowCategories) {
    for (const auto& category : *inputs.alwaysShowCategories) {
      turnInputs = turnInputs * 131 + std::hash<std::string>()(category);
    }
  }
  const std::size_t newestInputs = inputs.worktimeLabel ? std::hash<std::string>()(*inputs.worktimeLabel) : 0;
  std::unordered_map<std::string, std::size_t> identity;
  identity.reserve(items.items.size());
  for (const auto& item : items.items) {
    // If two items share a key, emplace keeps the identity of the first.
    identity.emplace(item.key, rowIdentity(items, item, inputs, turnInputs, peers, newestInputs));
  }
  return identity;
}

std::vector<int> changedTimelineRows(const TimelineViewState& shown, const TimelineViewState& next) {
  std::vector<int> changed;
  const auto& items = next.items->items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto now = next.rowIdentity.find(items[i].key);
    const auto before = shown.rowIdentity.find(items[i].key);
    // A key missing from either state is not reported, so added and removed rows are left to the
    // caller. The indexes count in the next list: with a:1, b:2 shown and c:5, a:1, b:3 next, the
    // result is 2 alone, since a moved but kept its identity.
    if (now != next.rowIdentity.end() && before != shown.rowIdentity.end() && before->second != now->second) {
      changed.push_back(static_cast<int>(i));
    }
  }
  return changed;
}

}  // namespace vessa
