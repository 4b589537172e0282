/*
 * Keeps the folding state of one turn and derives row keys, card joins and the conclusion text.
 * Each projection feeds the ids hidden last time back into collapseToolRuns when frozen, then
 * records the ids hidden now, so the order of projections matters. Runs enter the expanded set
 * through revealBlock or expandRun, and the next projection shows them whole.
 */
#include "domain/timeline/turn_rows.h"

#include <utility>

#include "core/text/hashing.h"
#include "core/text/text_trim.h"

namespace vessa {

std::vector<WorkRow> TurnWorkRunState::project(const ChatBlocks& blocks, bool freeze) {
  // A frozen first projection still folds freely because there is no earlier set; an empty set, by
  // contrast, lets nothing be hidden.
  std::vector<WorkRow> rows =
      collapseToolRuns(blocks, expandedRunIds_, freeze ? lastHiddenBlockIds_ : std::optional<std::set<std::string>>());
  std::set<std::string> hidden;
  for (const WorkRow& row : rows) {
    if (const auto* collapsed = std::get_if<CollapsedRow>(&row)) {
      for (const ChatBlockPtr& block : collapsed->blocks) hidden.insert(block->id);
    }
  }
  // The set is replaced, not merged, so a call that came into view during a freeze stays out of it
  // for later frozen projections.
  lastHiddenBlockIds_ = std::move(hidden);
  return rows;
}

bool TurnWorkRunState::revealBlock(const ChatBlocks& blocks, std::string_view blockId) {
  bool changed = false;
  // Folds without the frozen set, so the block is found if its run would fold now, even when the
  // last projection showed it. The break leaves only the inner loop, so a repeated id in another
  // run unfolds that one too.
  for (const WorkRow& row : collapseToolRuns(blocks, expandedRunIds_)) {
    const auto* collapsed = std::get_if<CollapsedRow>(&row);
    if (collapsed == nullptr) continue;
    for (const ChatBlockPtr& block : collapsed->blocks) {
      if (block->id == blockId) {
        changed = expandedRunIds_.insert(collapsed->runId).second || changed;
        break;
      }
    }
  }
  return changed;
}

std::size_t TurnRowKey::hash() const { return hashValues(base, occurrence); }

TurnRowKey TurnRowKeyCounter::next(std::string base) {
  // The map starts a new base at 0 and the post-increment returns the count before this use:
  // "work:a" asked for twice gives occurrences 0 and 1.
  const int occurrence = seen_[base]++;
  return TurnRowKey{std::move(base), occurrence};
}

std::string userRowBase(std::string_view blockId) { return "user:" + std::string(blockId); }

std::string finalRowBase(std::string_view blockId) { return "final:" + std::string(blockId); }

std::string workRowBase(std::string_view blockId) { return "work:" + std::string(blockId); }

std::string collapsedRowBase(const CollapsedRow& row) {
  // The first hidden id tells apart several collapsed rows of one run, which share a runId.
  return "collapsed:" + row.runId + ":" + (row.blocks.empty() ? std::string() : row.blocks.front()->id);
}

bool isToolLikeRow(const WorkRow& row) {
  if (std::holds_alternative<CollapsedRow>(row)) return true;
  const ChatBlockPtr& block = std::get<BlockRow>(row).block;
  return block != nullptr && block->is<ToolCallBlock>();
}

namespace {

template <class ToolLikeAt>
ToolCardGroupPosition groupPositionAt(std::ptrdiff_t index, const ToolLikeAt& toolLikeAt) {
  if (!toolLikeAt(index)) return ToolCardGroupPosition::single;
  const bool above = toolLikeAt(index - 1);
  const bool below = toolLikeAt(index + 1);
  if (above && below) return ToolCardGroupPosition::middle;
  if (above) return ToolCardGroupPosition::last;
  if (below) return ToolCardGroupPosition::first;
  return ToolCardGroupPosition::single;
}

}  // namespace

ToolCardGroupPosition rowGroupPosition(const std::vector<bool>& toolLike, std::ptrdiff_t index) {
  const auto count = static_cast<std::ptrdiff_t>(toolLike.size());
  // The bounds are tested before indexing, since groupPositionAt also asks for index - 1 and index
  // + 1, which fall outside at either end of the list.
  return groupPositionAt(index, [&](std::ptrdiff_t at) { return at >= 0 && at < count && toolLike[at]; });
}

ToolCardGroupPosition rowGroupPosition(const std::vector<WorkRow>& rows, std::ptrdiff_t index) {
  const auto count = static_cast<std::ptrdiff_t>(rows.size());
  return groupPositionAt(index, [&](std::ptrdiff_t at) { return at >= 0 && at < count && isToolLikeRow(rows[at]); });
}

std::string conclusionTextOf(const ChatBlocks& replies) {
  std::string conclusion;
  for (const ChatBlockPtr& block : replies) {
    const auto* text = block->as<AssistantTextBlock>();
    if (text == nullptr || text->isCommentary || text->isLive) continue;
    const std::string_view trimmed = trimWhiteSpace(text->text);
    if (trimmed.empty()) continue;
    if (!conclusion.empty()) conclusion += "\n\n";
    conclusion += trimmed;
  }
  return conclusion;
}

}  // namespace vessa
