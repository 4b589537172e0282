#pragma once

// What a project's session list views need to show progress, failures and
// stale data: the host's link, the listing's own flags and the project's
// refresh status, folded into one value.

#include <memory>
#include <optional>

#include "core/providers/providers.h"
#include "domain/session_list/project_key.h"
#include "domain/session_list/session_refresh_status.h"
#include "services/connection/conn_state.h"

namespace vessa {

struct SessionListTransport {
  // The listing is still checking its cached list.
  bool checking = false;
  std::optional<ConnPhase> connPhase;
  // The listing's own error, also while it reloads after one.
  std::optional<SessionListTransportFailure> failure;
  // Loading, with nothing to show yet.
  bool initialLoading = false;
  SessionRefreshStatus refresh;
  // Last-known data after a failed round.
  bool stale = false;

  bool operator==(const SessionListTransport&) const = default;
};

std::shared_ptr<const SessionListTransport> buildSessionListTransport(Ref ref, const ProjectKey& key);
extern const ProviderFamily<Provider<const SessionListTransport>, ProjectKey> sessionListTransportProvider;

}  // namespace vessa
