#pragma once

// Catalog rows made from a stored session index, for hosts whose catalog is
// built on this device rather than served by the host.

#include <string>
#include <vector>

#include "domain/session_catalog/session_catalog_entry.h"

namespace vessa {

struct SessionIndex;

// One row per ref, in the given order. The index's file facts win; a ref the
// index does not hold takes its activity (else last update) as its time.
std::vector<SessionCatalogEntry> legacyCatalogEntries(const SessionIndex& index, const std::string& projectPath,
                                                      const std::vector<AgentSessionRef>& refs);

}  // namespace vessa
