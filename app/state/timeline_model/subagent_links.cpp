/*
 * Fills gaps in chat data without changing the object passed in: a correction makes a new
 * ChatSessionData, and data that needs none comes back as the same pointer. The sub-agent pass
 * looks for a gap first and copies the block list only when it finds one, then keeps its last
 * input and answer.
 */
#include "state/timeline_model/subagent_links.h"

#include "core/text/text_trim.h"

namespace vessa {

namespace {

// A sub-agent call without its agent id that the map can name.
const std::string* missingAgentId(const ChatBlock& block, const std::map<std::string, std::string>& ids) {
  const auto* call = dynamic_cast<const ToolCallBlock*>(&block);
  if (call == nullptr || call->kind != ToolKind::subagent || call->agentId) return nullptr;
  const auto found = ids.find(call->id);
  // The result points into `ids` and lasts only as long as that map.
  return found == ids.end() ? nullptr : &found->second;
}

}  // namespace

std::shared_ptr<const ChatSessionData> retainKnownSessionModel(const std::shared_ptr<const ChatSessionData>& data,
                                                               const std::optional<std::string>& model) {
  // A model of white space counts as missing on both sides: " x " fills a blank model with "x".
  if (!data || (data->model && !trimWhiteSpace(*data->model).empty()) || !model) return data;
  const std::string trimmed(trimWhiteSpace(*model));
  if (trimmed.empty()) return data;
  return std::make_shared<const ChatSessionData>(data->copyWith({.model = trimmed}));
}

std::shared_ptr<const ChatSessionData> SubagentIdFill::apply(
    const std::shared_ptr<const ChatSessionData>& data,
    const std::shared_ptr<const std::map<std::string, std::string>>& ids) {
  if (!data || !ids || ids->empty()) return data;
  bool needed = false;
  for (const auto& block : *data->blocks) {
    if (missingAgentId(*block, *ids) != nullptr) {
      needed = true;
      break;
    }
  }
  if (!needed) return data;
  // Compares pointers, not contents. The members own both objects, so an equal address means the
  // same object.
  if (data == input_ && ids == ids_) return output_;
  ChatBlocks blocks;
  blocks.reserve(data->blocks->size());
  for (const auto& block : *data->blocks) {
    if (const auto* agentId = missingAgentId(*block, *ids)) {
      // The static cast relies on missingAgentId, which answers only after its dynamic cast
      // succeeded.
      blocks.push_back(static_cast<const ToolCallBlock&>(*block).copyWith({.agentId = *agentId}));
    } else {
      blocks.push_back(block);
    }
  }
  input_ = data;
  ids_ = ids;
  output_ = std::make_shared<const ChatSessionData>(data->copyWith({.blocks = makeChatBlockList(std::move(blocks))}));
  return output_;
}

}  // namespace vessa
