/*
 * Tries the key on each locked idea of the machine and stores what opens, row by row, so ideas
 * already opened stay stored if a later write fails.
 */
#include "state/semantic_keys/idea_unlock.h"

#include "core/base/errors.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "domain/projects/idea_content.h"

namespace vessa {

Task<std::int64_t> unlockIdeasWithKey(std::shared_ptr<AppDatabase> database, SemanticKey key, std::string machineId) {
  auto rows = co_await database->lockedIdeasForMachine(std::move(machineId));
  std::int64_t opened = 0;
  for (const auto& row : rows) {
    if (!row.contentSealed) continue;
    // A row without a version is still tried. With key version 3, rows marked 3 or unmarked go on
    // and one marked 2 is skipped.
    if (row.sealedKeyVersion && *row.sealedKeyVersion != key.version) continue;
    std::optional<IdeaContent> content;
    try {
      const auto sealed = parseJson(*row.contentSealed);
      if (const auto plain = unsealJson(sealed, key.key)) content = decodeIdeaContent(*plain);
    } catch (const FormatError&) {
      // A stored envelope that is not JSON cannot open under any key.
      continue;
    }
    if (!content) continue;
    co_await database->unlockIdeaPlaintext(row.userId, row.id, std::move(*content));
    ++opened;
  }
  co_return opened;
}

}  // namespace vessa
