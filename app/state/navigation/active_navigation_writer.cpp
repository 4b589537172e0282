#include "state/navigation/active_navigation_writer.h"

#include <utility>

#include "core/errors.h"
#include "core/log.h"
#include "core/uuid.h"
#include "database/app_database.h"
#include "state/app/core_providers.h"
#include "state/projects/projects_provider.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

constexpr const char* kArea = "activeNavigation";
constexpr const char* kLocalProfile = "local";
constexpr const char* kDefaultSection = "devices";

}  // namespace

Task<void> ActiveNavigationWriter::record(std::string projectId, std::optional<std::string> sessionKind,
                                          std::optional<std::string> sessionId) {
  if (sessionKind.has_value() != sessionId.has_value()) {
    sessionKind.reset();
    sessionId.reset();
  }
  const auto profile = *ref_.read(projectScopeProfileIdProvider);
  if (!profile) co_return;
  auto database = ref_.read(databaseProvider);
  try {
    if (!co_await database->guardNavigationProject(*profile, projectId)) co_return;
    // Read at the moment of the write: turning sync on later does not mark
    // what was written before.
    const bool marked =
        *profile != kLocalProfile && ref_.read(devicePreferencesProvider)->navSyncEnabled && isUuid(projectId);
    std::optional<std::string> origin;
    if (marked) origin = co_await database->installationId();
    // The selection lands first, so a reader following the active project
    // finds it in place.
    if (sessionId) {
      try {
        co_await database->setProjectNavigation(*profile, projectId, sessionKind, sessionId, origin, marked);
      } catch (const AppError& error) {
        logFailure(kArea, "project write failed", error.what());
      }
    }
    const auto active = co_await database->activeNavigationState(*profile);
    const std::string section =
        active && !active->activeProfileSection.empty() ? active->activeProfileSection : kDefaultSection;
    co_await database->setActiveNavigation(*profile, "project", projectId, section, origin, marked);
  } catch (const AppError& error) {
    logFailure(kArea, "local write failed", error.what());
  }
}

}  // namespace vessa
