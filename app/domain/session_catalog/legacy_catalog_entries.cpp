/*
 * Builds live catalog rows at revision 0 by looking up each ref's key in the index, without
 * dropping or merging refs that repeat.
 */
#include "domain/session_catalog/legacy_catalog_entries.h"

#include "domain/discovery/session_index.h"

namespace vessa {

std::vector<SessionCatalogEntry> legacyCatalogEntries(const SessionIndex& index, const std::string& projectPath,
                                                      const std::vector<AgentSessionRef>& refs) {
  std::vector<SessionCatalogEntry> rows;
  rows.reserve(refs.size());
  for (const auto& ref : refs) {
    SessionCatalogEntry row;
    row.projectPath = projectPath;
    row.ref = ref;
    row.revision = 0;
    row.deleted = false;
    if (auto entry = index.entries.find(ref.indexKey())) {
      row.mtimeMs = entry->mtimeMs;
      row.size = entry->size;
    } else {
      // With neither time the row gets 0, the epoch. The size is then 0 too, not the entry's
      // default of -1.
      const auto& time = ref.activityAt ? ref.activityAt : ref.updatedAt;
      row.mtimeMs = time ? time->millisecondsSinceEpoch() : 0;
      row.size = 0;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vessa
