#pragma once

#include <vector>

#include "core/providers.h"
#include "database/tables/account_starred_sessions.h"

namespace vessa {

// The sessions the user gave a role, marked done or hid, in the current
// profile; loading while there is no profile.
Stream<std::vector<StarredSession>> watchProfileStarredSessions(Ref ref);
inline const StreamProvider<std::vector<StarredSession>> starredSessionsProvider("starredSessions",
                                                                                 watchProfileStarredSessions);

}  // namespace vessa
