#pragma once

#include <memory>

#include "core/providers.h"
#include "core/task.h"
#include "data/preferences/config_store.h"
#include "data/keyring/key_store.h"
#include "data/preferences/preference_store.h"
#include "database/app_database.h"
#include "platform/path_provider.h"
#include "services/host_setup/host_identity_file.h"

namespace vessa {

// Where the application keeps its files; tests override it with roots of
// their own.
inline const Provider<const PathProvider> pathProviderProvider("pathProvider", [](Ref) {
  return std::make_shared<const PathProvider>(PathProvider::fromEnvironment());
});

// The small key-value store of boot snapshots and flags, one JSON file in the
// application-support directory.
inline const Provider<PreferenceStore> preferenceStoreProvider("preferenceStore", [](Ref ref) {
  auto paths = ref.watch(pathProviderProvider);
  return JsonFilePreferenceStore::shared(paths->applicationSupportDirectory() / "preferences.json");
});

// Small JSON and flag values in the preference store; stateless.
inline const Provider<ConfigStore> configStoreProvider("configStore", [](Ref ref) {
  return std::make_shared<ConfigStore>(ref.watch(preferenceStoreProvider));
});

// The one KeyStore: secrets in the system keyring, or in private files when
// no keyring answers.
inline const Provider<const KeyStore> keyStoreProvider("keyStore", [](Ref) {
  return std::make_shared<const KeyStore>();
});

// The one AppDatabase: opened on first read, closed when the container is
// disposed.
inline const Provider<AppDatabase> databaseProvider("database", [](Ref ref) {
  auto paths = ref.watch(pathProviderProvider);
  HostIdentityFileAccess hostIdentity{readHostIdentityFile, writeHostIdentityFile, migrateLegacyHostIdentity};
  // Drafts of builds that kept them among the preferences move into the
  // database once.
  auto preferences = ref.watch(preferenceStoreProvider);
  LegacyPreferenceAccess legacyPreferences{
      [preferences](std::string key) { return preferences->getString(std::move(key)); },
      [preferences](std::string key) { return preferences->remove(std::move(key)); }};
  auto database = std::make_shared<AppDatabase>(paths->ensureApplicationSupportDirectory() / AppDatabase::fileName,
                                                std::move(hostIdentity), std::move(legacyPreferences));
  ref.onDispose([database] { spawn(AppDatabase::closeWhenStarted(database), "database close"); });
  return database;
});

}  // namespace vessa
