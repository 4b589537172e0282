/*
 * Wires the storage objects on top of one path provider: the preference file and the database both
 * take their directory from it, so overriding the paths moves both. The database also watches the
 * preference store, which it reaches only through two callbacks.
 */
#include "state/app_core/core_providers.h"

namespace vessa {

const Provider<const PathProvider> pathProviderProvider("pathProvider", [](Ref) {
  return std::make_shared<const PathProvider>(PathProvider::fromEnvironment());
});
const Provider<PreferenceStore> preferenceStoreProvider("preferenceStore", [](Ref ref) {
  auto paths = ref.watch(pathProviderProvider);
  return JsonFilePreferenceStore::shared(paths->applicationSupportDirectory() / "preferences.json");
});
const Provider<ConfigStore> configStoreProvider("configStore", [](Ref ref) {
  return std::make_shared<ConfigStore>(ref.watch(preferenceStoreProvider));
});
const Provider<const KeyStore> keyStoreProvider("keyStore", [](Ref) {
  return std::make_shared<const KeyStore>();
});
const Provider<AppDatabase> databaseProvider("database", [](Ref ref) {
  auto paths = ref.watch(pathProviderProvider);
  HostIdentityFileAccess hostIdentity{readHostIdentityFile, writeHostIdentityFile, migrateLegacyHostIdentity};
  // Drafts of builds that kept them among the preferences move into the
  // database once.
  auto preferences = ref.watch(preferenceStoreProvider);
  // Both callbacks capture the store by shared pointer, so it stays alive for as long as they can
  // be called.
  LegacyPreferenceAccess legacyPreferences{
      [preferences](std::string key) { return preferences->getString(std::move(key)); },
      [preferences](std::string key) { return preferences->remove(std::move(key)); }};
  auto database = std::make_shared<AppDatabase>(paths->ensureApplicationSupportDirectory() / AppDatabase::fileName,
                                                std::move(hostIdentity), std::move(legacyPreferences));
  // The callback's own shared pointer keeps the database alive until disposal hands it to the
  // close task, which is spawned because nothing here can await it.
  ref.onDispose([database] { spawn(AppDatabase::closeWhenStarted(database), "database close"); });
  return database;
});

}  // namespace vessa
