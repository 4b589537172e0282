#pragma once

#include <string>

#include "domain/chat/chat_models.h"

namespace vessa {

// The usage footer's one-line label of the data alone.
std::string chatUsageFooterLabel(const ChatSessionData& data);

}  // namespace vessa
