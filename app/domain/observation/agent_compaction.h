#pragma once

#include <string>

#include "domain/chat/chat_models.h"

namespace vessa {

// "45s" under a minute, else "3m 07s".
std::string formatCompactionElapsed(ChatDuration elapsed);

}  // namespace vessa
