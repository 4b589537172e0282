#pragma once

// Who may open a relay socket: the bearer token checked as the relay's other
// routes check it, and the caller's installation (and a client's target)
// looked up among the user's devices, on the store thread.

#include <optional>
#include <string>

#include "backend/api.h"

namespace vessa::backend {

class Backend;

enum class RelayRole { agent, connect, accept };

struct RelayCheck {
  RelayRole role = RelayRole::agent;
  std::optional<std::string> authorization;
  std::optional<std::string> installationId;
  // The connect route's target installation.
  std::string target;
};

struct RelayAdmission {
  // The answer that refuses the upgrade; none when the caller may go on.
  std::optional<ApiResponse> refusal;
  std::string userId;
  std::string installationId;
};

RelayAdmission admitRelayCaller(Backend& backend, const RelayCheck& check);

}  // namespace vessa::backend
