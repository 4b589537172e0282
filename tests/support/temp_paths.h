#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "state/app_core/core_providers.h"
#include "support/temp_dir.h"

namespace vessa::test {

// Every directory the application writes to, inside `directory`: support,
// config, cache and tmp below it, and it as the home directory.
inline std::shared_ptr<const PathProvider> pathsInside(const TempDir& directory) {
  PathRoots roots;
  roots.applicationSupport = directory / "support";
  roots.config = directory / "config";
  roots.cache = directory / "cache";
  roots.temp = directory / "tmp";
  roots.home = directory.path();
  return std::make_shared<const PathProvider>(PathProvider::withRoots(roots));
}

inline ProviderOverride pathsInsideOverride(const TempDir& directory) {
  return pathProviderProvider.overrideWithValue(pathsInside(directory));
}

// The database in `directory`, without a host identity file, so that the
// test leaves the home directory alone; closed with the container.
inline ProviderOverride databaseInsideOverride(const TempDir& directory) {
  auto file = directory / AppDatabase::fileName;
  return databaseProvider.overrideWith([file](Ref ref) {
    auto database = std::make_shared<AppDatabase>(file);
    ref.onDispose([database] { spawn(AppDatabase::closeWhenStarted(database), "database close"); });
    return database;
  });
}

}  // namespace vessa::test
