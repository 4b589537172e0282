#pragma once

// The timeline's corrections of chat data from what it knows besides the
// transcript: the model last known, the sub-agent ids from their meta files.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "domain/chat/chat_models.h"

namespace vessa {

// A transcript names its model once; later windows of it do not. A data
// without a model takes the given one, trimmed, when there is one.
std::shared_ptr<const ChatSessionData> retainKnownSessionModel(const std::shared_ptr<const ChatSessionData>& data,
                                                               const std::optional<std::string>& model);

// Sub-agent calls the transcript wrote before it knew their agent id take
// it from the meta files beside the transcript (agent ids by tool call id).
// The last answer is kept for the very same data and map, so unchanged
// data keeps its object (the cards keep theirs).
class SubagentIdFill {
 public:
  std::shared_ptr<const ChatSessionData> apply(const std::shared_ptr<const ChatSessionData>& data,
                                               const std::shared_ptr<const std::map<std::string, std::string>>& ids);

 private:
  std::shared_ptr<const ChatSessionData> input_;
  std::shared_ptr<const std::map<std::string, std::string>> ids_;
  std::shared_ptr<const ChatSessionData> output_;
};

}  // namespace vessa
