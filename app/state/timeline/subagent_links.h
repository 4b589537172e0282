#pragma once

// The timeline's corrections of chat data from what it knows besides the
// transcript: the model last known, the sub-agent ids from their meta files.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "domain/chat/chat_models.h"

namespace vessa {

std::shared_ptr<const ChatSessionData> retainKnownSessionModel(const std::shared_ptr<const ChatSessionData>& data,
                                                               const std::optional<std::string>& model);

// Agent ids by tool call id.
std::shared_ptr<const ChatSessionData> fillSubagentAgentIds(const std::shared_ptr<const ChatSessionData>& data,
                                                            const std::map<std::string, std::string>& agentIds);

}  // namespace vessa
