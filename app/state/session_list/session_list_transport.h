#pragma once

// How the project's last session list refresh failed to reach its host, for
// views that only care whether the list can be trusted as live.

#include <memory>
#include <optional>

#include "core/providers.h"
#include "domain/session_list/project_key.h"
#include "domain/session_list/session_refresh_status.h"
#include "state/session_list/session_refresh_status.h"

namespace vessa {

inline const ProviderFamily<Provider<const std::optional<SessionListTransportFailure>>, ProjectKey>
    sessionListTransportProvider(
        "sessionListTransport",
        [](Ref ref, const ProjectKey& key) {
          const auto statuses = ref.watch(sessionRefreshStatusProvider);
          const auto found = statuses->find(key);
          return std::make_shared<const std::optional<SessionListTransportFailure>>(
              found == statuses->end() ? std::nullopt : found->second.lastFailure);
        },
        {.autoDispose = true});

}  // namespace vessa
