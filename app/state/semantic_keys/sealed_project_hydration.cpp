/*
 * Fills in project names and paths from their sealed form, using each machine's semantic key. The
 * first function fetches the locked rows and passes them to the second, which also serves callers
 * that already have rows.
 */
#include "state/semantic_keys/sealed_project_hydration.h"

#include <map>
#include <utility>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

Task<void> hydrateLockedSealedProjects(std::shared_ptr<AppDatabase> database, std::string userId,
                                       SemanticKeyReader readKey, std::optional<std::string> machineId) {
  auto rows = co_await database->lockedSealedProjects(std::move(userId), std::move(machineId));
  co_await hydrateSealedProjectRows(std::move(database), std::move(rows), std::move(readKey));
}

Task<void> hydrateSealedProjectRows(std::shared_ptr<AppDatabase> database, std::vector<Project> rows,
                                    SemanticKeyReader readKey) {
  // One lookup per machine, with "no key" remembered too, so ten projects of a machine without a
  // key cause one read. A read that throws stores nothing, and the machine's next row asks again.
  std::map<std::string, std::optional<SemanticKey>> keys;
  for (const auto& row : rows) {
    if (!row.sealedMeta || !row.sealedKeyVersion) continue;
    // Only an AppError is confined to its row; another exception type ends the whole pass.
    try {
      auto found = keys.find(row.machineId);
      if (found == keys.end()) {
        std::optional<SemanticKey> key;
        if (const auto text = co_await readKey(row.machineId)) key = parseSemanticKeyJson(Json(*text));
        found = keys.emplace(row.machineId, key).first;
      }
      const auto& key = found->second;
      // The versions must be equal: a row sealed under version 2 is left alone when the machine's
      // key is version 3.
      if (!key || key->version != *row.sealedKeyVersion) continue;
      const auto opened = unsealJson(parseJson(*row.sealedMeta), key->key);
      if (!opened || !opened->is_object()) continue;
      const auto name = opened->find("name");
      const auto path = opened->find("path");
      // Both fields must be strings before anything is written, so a project does not get a name
      // without its path.
      if (name == opened->end() || !name->is_string() || path == opened->end() || !path->is_string()) continue;
      co_await database->hydrateRemoteProjectSemantics(row.id, row.machineId, name->get<std::string>(),
                                                       path->get<std::string>());
    } catch (const AppError& error) {
      // One project that does not open must not keep the others locked.
      logLine(std::string("Project semantics hydration skipped a row: ") + error.what());
    }
  }
}

}  // namespace vessa
