/*
 * Checks run in order: an open tab or a missing or empty id gives none, then the kind "new" does;
 * otherwise the selected id is returned unchanged.
 */
#include "state/timeline/restoring_session.h"

#include "core/text/utf16.h"
#include "state/navigation/nav_context.h"

namespace vessa {

std::optional<std::string> restoringSessionId(bool hasOpenTab, const NavContext& navigation) {
  if (hasOpenTab || !navigation.selectedSessionId || navigation.selectedSessionId->empty()) return std::nullopt;
  if (navigation.selectedSessionKind == "new") return std::nullopt;
  return navigation.selectedSessionId;
}

std::string restoringSessionShortId(const std::string& sessionId) { return std::string(utf16Truncate(sessionId, 8)); }

}  // namespace vessa
