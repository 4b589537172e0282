#pragma once

// Who may open the speech function's socket: the publishable key and a
// bearer token of a live session, checked on the store thread as every
// signed-in call is.

#include <optional>

#include "backend/api.h"
#include "backend/speech_sessions.h"

namespace vessa::backend {

class Backend;

struct SpeechAdmission {
  // The answer that refuses the upgrade; none when the caller may speak.
  std::optional<ApiResponse> refusal;
  SpeechAccess access;
};

SpeechAdmission admitSpeechCaller(Backend& backend, const ApiRequest& request);

}  // namespace vessa::backend
