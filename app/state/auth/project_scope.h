#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

// The profile whose projects are shown: the signed-in user's id, "local"
// while signed out, none while the account scope is suspended or the user
// is not known yet.
std::shared_ptr<const std::optional<std::string>> buildProjectScopeProfileId(Ref ref);
extern const Provider<const std::optional<std::string>> projectScopeProfileIdProvider;

// The profile whose projects are read: the write scope when there is one;
// else, while the account still loads, the boot snapshot's profile when it
// is the restored session's user, so the last profile's list shows early.
std::optional<std::string> resolveProjectReadScope(const std::optional<std::string>& bootProfileId,
                                                   const std::optional<std::string>& sessionUserId,
                                                   const std::optional<std::string>& writeScope);
std::shared_ptr<const std::optional<std::string>> buildProjectReadScopeProfileId(Ref ref);
extern const Provider<const std::optional<std::string>> projectReadScopeProfileIdProvider;

}  // namespace vessa
