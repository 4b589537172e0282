#pragma once

// The one-line summary of a turn's work (counts per kind, joined by middle
// dots) and the filters a work view makes of it. Pure; the texts come in
// through WorkSummaryTexts so the domain needs no message catalogue.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/timeline/work_view_mode.h"

namespace vessa {

// The catalogue's words for the built-in categories ("edit", "command", ...,
// "note") and the step count of work with no category.
struct WorkSummaryTexts {
  // "3 edits", "1 edit".
  std::function<std::string(std::string_view categoryId, std::int64_t count)> label;
  // "edits".
  std::function<std::string(std::string_view categoryId)> noun;
  // "4 steps".
  std::function<std::string(std::int64_t count)> steps;
};

using ChatBlockPredicate = std::function<bool(const ChatBlock&)>;

struct WorkSummaryCategory {
  // A built-in word, "mcp/<group>", "other/<group>", or empty for a
  // combined filter.
  std::string id;
  std::string label;
  std::string noun;
  std::int64_t count = 0;
  ChatBlockPredicate matches;

  // The predicate cannot be compared; equal ids count the same blocks.
  bool operator==(const WorkSummaryCategory& other) const {
    return id == other.id && label == other.label && noun == other.noun && count == other.count;
  }
};

struct WorkSummary {
  std::vector<WorkSummaryCategory> categories;
  std::string text;

  // Null when no category has that id.
  const WorkSummaryCategory* byId(const std::optional<std::string>& categoryId) const;
  bool operator==(const WorkSummary&) const = default;
};

// What a filter hides: all of it, and how many of those still run.
struct HiddenWorkSummary {
  std::int64_t hidden = 0;
  std::int64_t running = 0;
  bool operator==(const HiddenWorkSummary&) const = default;
};

WorkSummary buildWorkSummary(const WorkSummaryTexts& texts, const ChatBlocks& work);

// The MCP server of "mcp__<server>__<tool>", else the title before its
// first ":".
std::string mcpGroupKey(const ToolCallBlock& call);
// The tool name, or "other" when it is blank.
std::string otherGroupKey(const ToolCallBlock& call);

WorkViewMode resolveWorkView(const std::set<std::string>& alwaysShowIds, bool explicitView, bool liveWork,
                             const WorkSummary& summary, const WorkViewMode& mode);

// None means no filter.
std::optional<WorkSummaryCategory> workFilterForMode(const WorkSummary& summary, const WorkViewMode& mode);

// Running questions the filter would hide: they stay visible so the agent's
// open question is never filtered away.
std::set<std::string> questionEscapees(const ChatBlocks& work, const std::optional<WorkSummaryCategory>& filter);

HiddenWorkSummary hiddenWorkSummary(const ChatBlocks& work, const std::optional<WorkSummaryCategory>& filter,
                                    const std::set<std::string>& escapeeIds);

WorkViewMode workViewOnCategoryTap(const WorkViewMode& current, const std::string& categoryId);

}  // namespace vessa
