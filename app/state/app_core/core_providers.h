#pragma once

#include <memory>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "data/preferences/config_store.h"
#include "data/keyring/key_store.h"
#include "data/preferences/preference_store.h"
#include "database/app_database.h"
#include "platform/path_provider.h"
#include "services/host_setup/host_identity_file.h"

namespace vessa {

// Where the application keeps its files; tests override it with roots of
// their own.
extern const Provider<const PathProvider> pathProviderProvider;

// The small key-value store of boot snapshots and flags, one JSON file in the
// application-support directory.
extern const Provider<PreferenceStore> preferenceStoreProvider;

// Small JSON and flag values in the preference store; stateless.
extern const Provider<ConfigStore> configStoreProvider;

// The one KeyStore: secrets in the system keyring, or in private files when
// no keyring answers.
extern const Provider<const KeyStore> keyStoreProvider;

// The one AppDatabase: opened on first read, closed when the container is
// disposed.
extern const Provider<AppDatabase> databaseProvider;

}  // namespace vessa
