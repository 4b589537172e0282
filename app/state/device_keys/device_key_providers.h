#pragma once

#include <memory>
#include <string>
#include <variant>

#include "core/providers/providers.h"
#include "data/agent_control/model_catalog_cache_store.h"
#include "domain/devices/device_keys.h"
#include "services/devices/device_key_authorized_keys.h"
#include "services/devices/device_key_storage.h"
#include "services/devices/semantic_key_cache.h"
#include "state/app_core/core_providers.h"

namespace vessa {

// The device keys as the secret store and the config store hold them.
std::shared_ptr<DeviceKeySecretStore> deviceKeySecrets(std::shared_ptr<const KeyStore> keys);
std::shared_ptr<DevicePublicKeyPreference> devicePublicKeyPreference(std::shared_ptr<ConfigStore> config);

// This device's SSH identity; a failed read or write of the keyring fails it.
extern const FutureProvider<DeviceKeyPair> deviceKeyProvider;

// The public key line; the preference copy answers while the keyring cannot.
extern const FutureProvider<std::string> devicePublicKeyProvider;

// The one DeviceSealKeyStore of the container.
extern const Provider<DeviceSealKeyStore> deviceSealKeyStoreProvider;

// Kept watched by the frame's service host; building them does no work.
extern const Provider<const std::monostate> deviceKeyRegistrarProvider;
extern const Provider<const std::monostate> authorizedKeysSyncProvider;

// The managed section of this user's authorized_keys; one writer per file.
extern const Provider<AuthorizedKeysFile> authorizedKeysFileProvider;

// The cache of other machines' semantic keys, kept in the secret store.
extern const Provider<SemanticKeyCache> semanticKeyCacheProvider;

// This computer's own semantic key file; tests give one in a home of their own.
extern const Provider<SemanticKeyFile> ownSemanticKeyFileProvider;

extern const Provider<ModelCatalogCacheStore> modelCatalogCacheStoreProvider;

}  // namespace vessa
