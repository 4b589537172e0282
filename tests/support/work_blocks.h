/*
 * Builds the chat blocks that tests put into transcripts, and turns blocks and work rows back into
 * short text to compare. Each builder takes an id, passes std::nullopt as the second constructor
 * argument and returns a shared pointer that the test may still change. The two readers give plain
 * ids, so an expectation can be one list or one line of text.
 */
#pragma once

// Small chat blocks for tests of turns and their work, named by what they
// stand for in a transcript.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/chat/chat_models.h"
#include "domain/timeline/tool_runs.h"

namespace vessa::test {

inline std::shared_ptr<ToolCallBlock> toolCall(std::string id, ToolKind kind, std::string toolName = "Tool",
                                               std::string title = "",
                                               ToolStatus status = ToolStatus::success) {
  // Status is not a constructor argument here, so it is set on the finished block; with no status
  // given, the call counts as a success.
  auto call = std::make_shared<ToolCallBlock>(std::move(id), std::nullopt, std::move(toolName), kind, std::move(title));
  call->status = status;
  return call;
}

inline std::shared_ptr<ToolCallBlock> shellCall(std::string id, std::string command,
                                                ToolStatus status = ToolStatus::success) {
  // The command is copied into the title here and moved only on the next line. Moving it here
  // would leave the command field without its text.
  auto call = toolCall(std::move(id), ToolKind::shell, "Bash", command, status);
  call->command = std::move(command);
  return call;
}

inline std::shared_ptr<UserTextBlock> promptBlock(std::string id, std::optional<std::string> promptId = std::nullopt) {
  auto prompt = std::make_shared<UserTextBlock>(std::move(id), std::nullopt, "please");
  prompt->promptId = std::move(promptId);
  return prompt;
}

inline std::shared_ptr<AssistantTextBlock> replyBlock(std::string id, std::string text = "done") {
  return std::make_shared<AssistantTextBlock>(std::move(id), std::nullopt, std::move(text));
}

// Interim text between tool calls.
inline std::shared_ptr<AssistantTextBlock> noteBlock(std::string id, std::string text = "looking") {
  auto note = std::make_shared<AssistantTextBlock>(std::move(id), std::nullopt, std::move(text));
  note->isCommentary = true;
  return note;
}

inline std::shared_ptr<ThinkingBlock> thinkingBlock(std::string id) {
  return std::make_shared<ThinkingBlock>(std::move(id), std::nullopt, "hmm");
}

inline std::shared_ptr<NoticeBlock> noticeBlock(std::string id, NoticeKind kind = NoticeKind::info) {
  return std::make_shared<NoticeBlock>(std::move(id), std::nullopt, kind, "notice");
}

inline std::vector<std::string> blockIds(const ChatBlocks& blocks) {
  std::vector<std::string> ids;
  for (const ChatBlockPtr& block : blocks) ids.push_back(block->id);
  return ids;
}

// Work rows as words: a block's id, a folded run as "(run:id,id)".
inline std::string shownRows(const std::vector<WorkRow>& rows) {
  // A block "a" followed by a run "r" that folds "b" and "c" reads "a (r:b,c)"; no rows give an
  // empty string.
  std::string text;
  for (const WorkRow& row : rows) {
    if (!text.empty()) text += ' ';
    if (const auto* block = std::get_if<BlockRow>(&row)) {
      text += block->block->id;
      continue;
    }
    // std::get throws if the row holds neither of the two kinds, so a new kind of row fails loudly
    // here.
    const auto& collapsed = std::get<CollapsedRow>(row);
    text += "(" + collapsed.runId + ":";
    for (std::size_t index = 0; index < collapsed.blocks.size(); ++index) {
      text += (index ? "," : "") + collapsed.blocks[index]->id;
    }
    text += ")";
  }
  return text;
}

}  // namespace vessa::test
