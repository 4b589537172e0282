#pragma once

// The pure rules of a turn's rows: which runs of tool calls are folded
// (remembered per turn, so rows do not change under a reader), the stable
// keys of rows, how neighbouring tool cards join, and the conclusion text.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/timeline/tool_card_group_position.h"
#include "domain/timeline/tool_runs.h"

namespace vessa {

// One per turn, owned by whoever renders the turn; unfolded runs stay
// unfolded for its lifetime.
class TurnWorkRunState {
 public:
  // With `freeze`, only blocks the previous projection hid may stay hidden,
  // so the hidden set never grows under the reader.
  std::vector<WorkRow> project(const ChatBlocks& blocks, bool freeze);
  // Unfolds whatever run hides the block; false when none does.
  bool revealBlock(const ChatBlocks& blocks, std::string_view blockId);
  void expandRun(const std::string& runId) { expandedRunIds_.insert(runId); }

  const std::set<std::string>& expandedRunIds() const { return expandedRunIds_; }
  // None until the first projection.
  const std::optional<std::set<std::string>>& lastHiddenBlockIds() const { return lastHiddenBlockIds_; }

 private:
  std::set<std::string> expandedRunIds_;
  std::optional<std::set<std::string>> lastHiddenBlockIds_;
};

// A block or run row's key: repeated block ids in one build get distinct
// occurrence numbers.
struct TurnRowKey {
  std::string base;
  int occurrence = 0;

  bool operator==(const TurnRowKey&) const = default;
  std::size_t hash() const;
};

// Numbers repeats of a base within one build, from 0.
class TurnRowKeyCounter {
 public:
  TurnRowKey next(std::string base);

 private:
  std::map<std::string, int> seen_;
};

std::string userRowBase(std::string_view blockId);
std::string finalRowBase(std::string_view blockId);
std::string workRowBase(std::string_view blockId);
// "collapsed:" + run id + ":" + first hidden block id.
std::string collapsedRowBase(const CollapsedRow& row);

inline constexpr std::string_view kPromptGapRowKey = "prompt-gap";
inline constexpr std::string_view kWorkRunsRowKey = "work-runs";
inline constexpr std::string_view kWorkHeaderRowKey = "work-header";
inline constexpr std::string_view kWorkFooterRowKey = "work-footer";
inline constexpr std::string_view kConclusionActionsRowKey = "conclusion-actions";

// A collapsed run or a tool call: rows that join their tool-like neighbours.
bool isToolLikeRow(const WorkRow& row);
// Over a list saying which rows are tool-like; outside the list is single.
ToolCardGroupPosition rowGroupPosition(const std::vector<bool>& toolLike, std::ptrdiff_t index);
ToolCardGroupPosition rowGroupPosition(const std::vector<WorkRow>& rows, std::ptrdiff_t index);

// The final (not commentary, not live) assistant replies, trimmed, blank
// ones dropped, joined by a blank line.
std::string conclusionTextOf(const ChatBlocks& replies);

}  // namespace vessa

template <>
struct std::hash<vessa::TurnRowKey> {
  std::size_t operator()(const vessa::TurnRowKey& key) const { return key.hash(); }
};
