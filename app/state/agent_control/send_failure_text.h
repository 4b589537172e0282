#pragma once

#include <optional>
#include <string>

#include "domain/agent_control/send_attempt.h"

namespace vessa {

class AppLocalizations;

// Why the chat says a prompt was not sent; a failed attempt without a kind
// reads as unreachable.
std::string sendFailureText(const AppLocalizations& texts, std::optional<SendFailureKind> kind);

}  // namespace vessa
