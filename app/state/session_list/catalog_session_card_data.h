#pragma once

// One session as this device's copy of the host catalog holds it: its
// reference and its stored runtime.

#include <memory>
#include <optional>

#include "core/providers.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/session_catalog/catalog_session_view_values.h"

namespace vessa {

// None while the catalog has no row for the session, or its row does not
// decode; a session without a runtime row has the default runtime.
std::shared_ptr<const std::optional<CatalogSessionCardData>> watchCatalogSessionCardData(Ref ref,
                                                                                          const AgentSessionKey& key);
inline const ProviderFamily<Provider<const std::optional<CatalogSessionCardData>>, AgentSessionKey>
    catalogSessionCardDataProvider("catalogSessionCardData", watchCatalogSessionCardData, {.autoDispose = true});

}  // namespace vessa
