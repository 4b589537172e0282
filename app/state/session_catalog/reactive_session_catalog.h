#pragma once

// This device's copy of the hosts' session catalogs as the ordered
// structures and single-session values the session list draws from.

#include <memory>
#include <optional>
#include <string>

#include "core/providers.h"
#include "domain/discovery/agent_session_key.h"

namespace vessa {

// The title of the session's stored reference; none without a row or when
// the reference does not decode.
std::shared_ptr<const std::optional<std::string>> buildCatalogSessionTitle(Ref ref, const AgentSessionKey& key);
inline const ProviderFamily<Provider<const std::optional<std::string>>, AgentSessionKey> catalogSessionTitleProvider(
    "catalogSessionTitle", buildCatalogSessionTitle, {.autoDispose = true});

}  // namespace vessa
