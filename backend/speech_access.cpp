#include "backend/speech_access.h"

#include "backend/backend.h"

namespace vessa::backend {

SpeechAdmission admitSpeechCaller(Backend& backend, const ApiRequest& request) {
  SpeechAdmission admission;
  try {
    backend.requireCaller(request);
  } catch (const ApiError& refused) {
    admission.refusal = refused.response();
    return admission;
  }
  // The caller check took the token apart already; this adds the device's
  // state, which ends a session before its sign-out arrives.
  const std::string authorization = *request.header("authorization");
  admission.access.access = realtimeAccess(backend, std::string_view(authorization).substr(std::string_view("Bearer ").size()));
  if (!admission.access.access.refusal.empty()) {
    admission.refusal = ApiError(401, "P0001", admission.access.access.refusal).response();
    return admission;
  }
  admission.access.script = backend.speechScript();
  return admission;
}

}  // namespace vessa::backend
