#pragma once

#include <memory>

#include "core/providers.h"
#include "core/task.h"
#include "database/app_database.h"
#include "platform/path_provider.h"
#include "services/host_setup/host_identity_file.h"

namespace vessa {

// Where the application keeps its files; tests override it with roots of
// their own.
inline const Provider<const PathProvider> pathProviderProvider("pathProvider", [](Ref) {
  return std::make_shared<const PathProvider>(PathProvider::fromEnvironment());
});

// The one AppDatabase: opened on first read, closed when the container is
// disposed.
inline const Provider<AppDatabase> databaseProvider("database", [](Ref ref) {
  auto paths = ref.watch(pathProviderProvider);
  HostIdentityFileAccess hostIdentity{readHostIdentityFile, writeHostIdentityFile, migrateLegacyHostIdentity};
  auto database = std::make_shared<AppDatabase>(paths->ensureApplicationSupportDirectory() / AppDatabase::fileName,
                                                std::move(hostIdentity));
  ref.onDispose([database] { spawn(database->close(), "database close"); });
  return database;
});

}  // namespace vessa
