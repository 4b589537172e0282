#pragma once

#include <memory>
#include <string>
#include <variant>

#include "core/providers.h"
#include "data/agent_control/model_catalog_cache_store.h"
#include "domain/devices/device_keys.h"
#include "services/devices/device_key_authorized_keys.h"
#include "services/devices/device_key_storage.h"
#include "services/devices/semantic_key_cache.h"
#include "state/app/core_providers.h"

namespace vessa {

// The device keys as the secret store and the config store hold them.
std::shared_ptr<DeviceKeySecretStore> deviceKeySecrets(std::shared_ptr<const KeyStore> keys);
std::shared_ptr<DevicePublicKeyPreference> devicePublicKeyPreference(std::shared_ptr<ConfigStore> config);

// This device's SSH identity; a failed read or write of the keyring fails it.
inline const FutureProvider<DeviceKeyPair> deviceKeyProvider("deviceKey", [](Ref ref) -> Task<DeviceKeyPair> {
  auto secrets = deviceKeySecrets(ref.watch(keyStoreProvider));
  auto preference = devicePublicKeyPreference(ref.read(configStoreProvider));
  co_return co_await loadOrCreateDeviceKey(std::move(secrets), std::move(preference));
});

// The public key line; the preference copy answers while the keyring cannot.
inline const FutureProvider<std::string> devicePublicKeyProvider("devicePublicKey", [](Ref ref) -> Task<std::string> {
  auto secrets = deviceKeySecrets(ref.watch(keyStoreProvider));
  auto preference = devicePublicKeyPreference(ref.watch(configStoreProvider));
  co_return co_await loadDevicePublicKey(std::move(secrets), std::move(preference));
});

// The one DeviceSealKeyStore of the container.
inline const Provider<DeviceSealKeyStore> deviceSealKeyStoreProvider("deviceSealKeyStore", [](Ref ref) {
  return std::make_shared<DeviceSealKeyStore>(deviceKeySecrets(ref.watch(keyStoreProvider)));
});

// Kept watched by the frame's service host; building them does no work.
inline const Provider<const std::monostate> deviceKeyRegistrarProvider("deviceKeyRegistrar", [](Ref) {
  return std::make_shared<const std::monostate>();
});
inline const Provider<const std::monostate> authorizedKeysSyncProvider("authorizedKeysSync", [](Ref) {
  return std::make_shared<const std::monostate>();
});

// The managed section of this user's authorized_keys; one writer per file.
inline const Provider<AuthorizedKeysFile> authorizedKeysFileProvider("authorizedKeysFile", [](Ref) {
  return std::make_shared<AuthorizedKeysFile>(defaultAuthorizedKeysFile());
});

// The cache of other machines' semantic keys, kept in the secret store.
inline const Provider<SemanticKeyCache> semanticKeyCacheProvider("semanticKeyCache", [](Ref ref) {
  std::shared_ptr<const KeyStore> keys = ref.watch(keyStoreProvider);
  return std::make_shared<SemanticKeyCache>([keys](std::string name) { return keys->read(std::move(name)); },
                                            [keys](std::string name, std::string value) {
                                              return keys->write(std::move(name), std::move(value));
                                            });
});

// This computer's own semantic key file; tests give one in a home of their own.
inline const Provider<SemanticKeyFile> ownSemanticKeyFileProvider(
    "ownSemanticKeyFile", [](Ref) { return std::make_shared<SemanticKeyFile>(SemanticKeyFile::forProcess()); });

inline const Provider<ModelCatalogCacheStore> modelCatalogCacheStoreProvider("modelCatalogCacheStore", [](Ref ref) {
  return std::make_shared<ModelCatalogCacheStore>(ref.watch(preferenceStoreProvider));
});

}  // namespace vessa
