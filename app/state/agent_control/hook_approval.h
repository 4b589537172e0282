#pragma once

#include <string>

#include "core/async/task.h"

namespace vessa {

class ProviderContainer;

// Answers the agent hook waiting for approval `requestId` on the host:
// true once the answer is in place there, which is logged as the client
// event "core_action" of kind "approval". False, with nothing written, for
// an id outside [A-Za-z0-9_-] or while the host has no live link (a missing
// connection is started for later). `container` must outlive the call.
Task<bool> answerHookApproval(ProviderContainer& container, bool allow, std::string hostId, std::string requestId);

}  // namespace vessa
