#pragma once

#include <vector>

#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_control/model_catalog_snapshot.h"

namespace vessa {

// The models offered for a brand before any host was asked.
const std::vector<ModelOption>& modelCatalogBaseline(AgentBrand brand);

}  // namespace vessa
