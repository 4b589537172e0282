#include "state/launcher/new_session_return.h"

namespace vessa {

std::optional<LastRealSession> newSessionReturnTarget(const std::optional<NewSessionReturnState>& state,
                                                      const std::optional<std::string>& projectId, Instant now) {
  if (!state || !projectId || state->projectId != *projectId || now >= state->expiresAt) return std::nullopt;
  return state->target;
}

}  // namespace vessa
