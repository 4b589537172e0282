#include "state/session_catalog/reactive_session_catalog.h"

namespace vessa {

std::shared_ptr<const std::optional<std::string>> buildCatalogSessionTitle(Ref, const AgentSessionKey&) {
  return std::make_shared<const std::optional<std::string>>();
}

}  // namespace vessa
