/*
 * Counts a turn's work into categories, each with a label and a predicate that finds its blocks
 * again, and joins the labels into one line. resolveWorkView then fits a requested view to the
 * categories that exist, workFilterForMode turns the view into one predicate, and
 * hiddenWorkSummary counts what that filter leaves out. For each category the count and the
 * predicate must follow the same rule, or the number shown would differ from the blocks displayed.
 */
#include "domain/timeline/work_summary.h"

#include <algorithm>
#include <utility>

#include "core/text/text_trim.h"

namespace vessa {
namespace {

constexpr std::string_view kMcpPrefix = "mcp__";

const ToolCallBlock* toolCallOfKind(const ChatBlock& block, ToolKind kind) {
  const auto* call = block.as<ToolCallBlock>();
  return call != nullptr && call->kind == kind ? call : nullptr;
}

ChatBlockPredicate ofKind(ToolKind kind) {
  return [kind](const ChatBlock& block) { return toolCallOfKind(block, kind) != nullptr; };
}

// Shell calls are split in two: those that dispatch an agent belong to isAgentWork, the rest are
// commands, so no call falls into both.
bool isCommand(const ChatBlock& block) {
  const auto* call = toolCallOfKind(block, ToolKind::shell);
  return call != nullptr && !call->isAgentDispatch();
}

bool isAgentWork(const ChatBlock& block) {
  if (toolCallOfKind(block, ToolKind::subagent) != nullptr) return true;
  const auto* call = toolCallOfKind(block, ToolKind::shell);
  return call != nullptr && call->isAgentDispatch();
}

// Groups in the order their keys first appear.
struct GroupCounts {
  std::vector<std::pair<std::string, std::int64_t>> groups;

  // A linear search over a vector keeps the order of first appearance, which a map sorted by key
  // would lose.
  void add(std::string key) {
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.first == key; });
    if (found == groups.end()) {
      groups.emplace_back(std::move(key), 1);
    } else {
      ++found->second;
    }
  }
};

}  // namespace

const WorkSummaryCategory* WorkSummary::byId(const std::optional<std::string>& categoryId) const {
  if (!categoryId) return nullptr;
  for (const WorkSummaryCategory& category : categories) {
    if (category.id == *categoryId) return &category;
  }
  return nullptr;
}

std::string mcpGroupKey(const ToolCallBlock& call) {
  std::string_view name = call.toolName;
  if (name.starts_with(kMcpPrefix)) {
    name.remove_prefix(kMcpPrefix.size());
    // "mcp__git__log" loses its prefix and gives "git". Without a second "__", find returns npos
    // and substr keeps the whole rest; the title below works the same way when it has no colon.
    return std::string(name.substr(0, name.find("__")));
  }
  std::string_view title = call.title;
  return std::string(title.substr(0, title.find(':')));
}

std::string otherGroupKey(const ToolCallBlock& call) {
  return isBlank(call.toolName) ? std::string("other") : call.toolName;
}

WorkSummary buildWorkSummary(const WorkSummaryTexts& texts, const ChatBlocks& work) {
  // Empty work gets an empty text, not a count of zero steps.
  if (work.empty()) return {};
  // Indexed by the enum's value, so ToolKind::other must have the highest value; a kind above it
  // would write past the end.
  std::int64_t kindCounts[static_cast<int>(ToolKind::other) + 1] = {};
  std::int64_t notes = 0;
  std::int64_t dispatches = 0;
  GroupCounts mcpGroups;
  GroupCounts otherGroups;
  for (const ChatBlockPtr& block : work) {
    if (block->is<AssistantTextBlock>()) ++notes;
    const auto* call = block->as<ToolCallBlock>();
    if (call == nullptr) continue;
    ++kindCounts[static_cast<int>(call->kind)];
    // A dispatch is also counted as a shell call above, and the categories below move it over:
    // with 5 shell calls, 2 of them dispatches, and 1 subagent, "command" gets 3 and "agent" gets
    // 3.
    if (call->kind == ToolKind::shell && call->isAgentDispatch()) ++dispatches;
    if (call->kind == ToolKind::mcp) mcpGroups.add(mcpGroupKey(*call));
    if (call->kind == ToolKind::other) otherGroups.add(otherGroupKey(*call));
  }
  auto countOf = [&](ToolKind kind) { return kindCounts[static_cast<int>(kind)]; };

  WorkSummary summary;
  auto addBuiltIn = [&](std::string_view id, std::int64_t count, ChatBlockPredicate matches) {
    // Kinds that didn't occur get no category, so byId returning null means the work has no such
    // blocks.
    if (count <= 0) return;
    summary.categories.push_back(
        WorkSummaryCategory{std::string(id), texts.label(id, count), texts.noun(id), count, std::move(matches)});
  };
  auto addGroups = [&](std::string_view prefix, const GroupCounts& counts, ToolKind kind,
                       std::string (*keyOf)(const ToolCallBlock&)) {
    for (const auto& [key, count] : counts.groups) {
      // Kind, function pointer and key are captured by value because the predicate outlives the
      // local group counts.
      ChatBlockPredicate matches = [kind, keyOf, key](const ChatBlock& block) {
        const auto* call = toolCallOfKind(block, kind);
        return call != nullptr && keyOf(*call) == key;
      };
      summary.categories.push_back(WorkSummaryCategory{std::string(prefix) + key, std::to_string(count) + " " + key,
                                                       key, count, std::move(matches)});
    }
  };

  // The order of these calls is the order of the labels in the text and of the categories that
  // later loops walk.
  addBuiltIn("edit", countOf(ToolKind::fileEdit), ofKind(ToolKind::fileEdit));
  addBuiltIn("command", countOf(ToolKind::shell) - dispatches, isCommand);
  addBuiltIn("read", countOf(ToolKind::fileRead), ofKind(ToolKind::fileRead));
  addBuiltIn("search", countOf(ToolKind::fileSearch), ofKind(ToolKind::fileSearch));
  addBuiltIn("agent", countOf(ToolKind::subagent) + dispatches, isAgentWork);
  addBuiltIn("todo", countOf(ToolKind::todo), ofKind(ToolKind::todo));
  addBuiltIn("webSearch", countOf(ToolKind::webSearch), ofKind(ToolKind::webSearch));
  addBuiltIn("webFetch", countOf(ToolKind::webFetch), ofKind(ToolKind::webFetch));
  addBuiltIn("plan", countOf(ToolKind::plan), ofKind(ToolKind::plan));
  addBuiltIn("question", countOf(ToolKind::question), ofKind(ToolKind::question));
  addGroups("mcp/", mcpGroups, ToolKind::mcp, mcpGroupKey);
  addBuiltIn("skill", countOf(ToolKind::skill), ofKind(ToolKind::skill));
  addBuiltIn("attachment", countOf(ToolKind::attachment), ofKind(ToolKind::attachment));
  addBuiltIn("wakeup", countOf(ToolKind::wakeup), ofKind(ToolKind::wakeup));
  addGroups("other/", otherGroups, ToolKind::other, otherGroupKey);
  addBuiltIn("note", notes, [](const ChatBlock& block) { return block.is<AssistantTextBlock>(); });

  // Reached when the work holds neither tool calls nor assistant text; every block then counts as
  // a step.
  if (summary.categories.empty()) {
    summary.text = texts.steps(static_cast<std::int64_t>(work.size()));
    return summary;
  }
  for (const WorkSummaryCategory& category : summary.categories) {
    if (!summary.text.empty()) summary.text += " \u00b7 ";
    summary.text += category.label;
  }
  return summary;
}

WorkViewMode resolveWorkView(const std::set<std::string>& alwaysShowIds, bool explicitView, bool liveWork,
                             const WorkSummary& summary, const WorkViewMode& mode) {
  WorkViewMode resolved = mode;
  // Live work opens everything unless the view was chosen explicitly. This comes first, so the
  // always-shown categories below apply only to a view that is still collapsed.
  if (!explicitView && liveWork) resolved = WorkViewMode::all();
  if (!explicitView && resolved.kind() == WorkViewKind::collapsed && !alwaysShowIds.empty()) {
    std::vector<std::string> shown;
    for (const WorkSummaryCategory& category : summary.categories) {
      if (alwaysShowIds.contains(category.id)) shown.push_back(category.id);
    }
    if (!shown.empty()) resolved = WorkViewMode::preferred(std::move(shown));
  }
  // A solo view of a category this work lacks would select nothing and so filter nothing;
  // collapsing avoids showing all blocks instead.
  if (resolved.kind() == WorkViewKind::solo && summary.byId(resolved.soloCategory()) == nullptr) {
    return WorkViewMode::collapsed();
  }
  if (resolved.kind() != WorkViewKind::preferred) return resolved;
  std::vector<std::string> kept;
  // Drops preferred categories that are absent here. With "edit" and "read" preferred and only
  // edits in the work, the view becomes "edit" alone; with neither present it collapses.
  for (const std::string& id : resolved.categories()) {
    if (summary.byId(id) != nullptr) kept.push_back(id);
  }
  if (kept.empty()) return WorkViewMode::collapsed();
  if (kept == resolved.categories()) return resolved;
  return WorkViewMode::preferred(std::move(kept));
}

std::optional<WorkSummaryCategory> workFilterForMode(const WorkSummary& summary, const WorkViewMode& mode) {
  std::vector<const WorkSummaryCategory*> selected;
  for (const WorkSummaryCategory& category : summary.categories) {
    if (mode.selects(category.id)) selected.push_back(&category);
  }
  // Both the all and the collapsed view select no category and end here, so a caller must look at
  // the mode itself to tell them apart.
  if (selected.empty()) return std::nullopt;
  if (selected.size() == 1) return *selected.front();
  WorkSummaryCategory combined;
  std::vector<ChatBlockPredicate> parts;
  for (const WorkSummaryCategory* category : selected) {
    // The counts can be added because a block falls into at most one category. The combined filter
    // keeps an empty id, label and noun.
    combined.count += category->count;
    parts.push_back(category->matches);
  }
  combined.matches = [parts = std::move(parts)](const ChatBlock& block) {
    return std::any_of(parts.begin(), parts.end(), [&](const ChatBlockPredicate& part) { return part(block); });
  };
  return combined;
}

std::set<std::string> questionEscapees(const ChatBlocks& work, const std::optional<WorkSummaryCategory>& filter) {
  std::set<std::string> escapees;
  if (!filter) return escapees;
  for (const ChatBlockPtr& block : work) {
    const auto* call = toolCallOfKind(*block, ToolKind::question);
    // Only a running question escapes, and only if the filter doesn't already show it; a finished
    // one is filtered like other calls.
    if (call != nullptr && call->status == ToolStatus::running && !filter->matches(*block)) escapees.insert(block->id);
  }
  return escapees;
}

HiddenWorkSummary hiddenWorkSummary(const ChatBlocks& work, const std::optional<WorkSummaryCategory>& filter,
                                    const std::set<std::string>& escapeeIds) {
  HiddenWorkSummary hidden;
  if (!filter) return hidden;
  for (const ChatBlockPtr& block : work) {
    // Escapees stay on screen, so they don't count as hidden. The ids should come from
    // questionEscapees with the same work and filter, or the count won't match what is shown.
    if (filter->matches(*block) || escapeeIds.contains(block->id)) continue;
    const auto* notice = block->as<NoticeBlock>();
    // Info notices are left out of the count even though the filter doesn't match them.
    if (notice != nullptr && notice->kind == NoticeKind::info) continue;
    ++hidden.hidden;
    const auto* call = block->as<ToolCallBlock>();
    if (call != nullptr && call->status == ToolStatus::running) ++hidden.running;
  }
  return hidden;
}

WorkViewMode workViewOnCategoryTap(const WorkViewMode& current, const std::string& categoryId) {
  // A second tap on the category shown alone closes the work; a tap on another one switches
  // straight to it.
  if (current.kind() == WorkViewKind::solo && current.soloCategory() == categoryId) return WorkViewMode::collapsed();
  return WorkViewMode::solo(categoryId);
}

}  // namespace vessa
