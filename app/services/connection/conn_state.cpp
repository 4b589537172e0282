#include "services/connection/conn_state.h"

namespace vessa {

std::string_view connPhaseName(ConnPhase phase) {
  switch (phase) {
    case ConnPhase::idle: return "idle";
    case ConnPhase::connecting: return "connecting";
    case ConnPhase::connected: return "connected";
    case ConnPhase::reconnecting: return "reconnecting";
    case ConnPhase::gaveUp: return "gaveUp";
    case ConnPhase::policyBlocked: return "policyBlocked";
  }
  return "idle";
}

}  // namespace vessa
