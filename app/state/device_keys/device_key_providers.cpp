#include "state/device_keys/device_key_providers.h"

namespace vessa {
namespace {

class KeyStoreSecrets final : public DeviceKeySecretStore {
 public:
  explicit KeyStoreSecrets(std::shared_ptr<const KeyStore> keys) : keys_(std::move(keys)) {}
  Task<std::optional<std::string>> read(std::string name) override { return keys_->read(std::move(name)); }
  Task<void> write(std::string name, std::string value) override {
    return keys_->write(std::move(name), std::move(value));
  }

 private:
  std::shared_ptr<const KeyStore> keys_;
};

class ConfigStorePublicKey final : public DevicePublicKeyPreference {
 public:
  explicit ConfigStorePublicKey(std::shared_ptr<ConfigStore> config) : config_(std::move(config)) {}
  Task<std::optional<std::string>> loadDevicePublicKey() override { return config_->loadDevicePublicKey(); }
  Task<void> saveDevicePublicKey(std::string line) override { return config_->saveDevicePublicKey(std::move(line)); }

 private:
  std::shared_ptr<ConfigStore> config_;
};

}  // namespace

std::shared_ptr<DeviceKeySecretStore> deviceKeySecrets(std::shared_ptr<const KeyStore> keys) {
  return std::make_shared<KeyStoreSecrets>(std::move(keys));
}

std::shared_ptr<DevicePublicKeyPreference> devicePublicKeyPreference(std::shared_ptr<ConfigStore> config) {
  return std::make_shared<ConfigStorePublicKey>(std::move(config));
}

const FutureProvider<DeviceKeyPair> deviceKeyProvider("deviceKey", [](Ref ref) -> Task<DeviceKeyPair> {
  auto secrets = deviceKeySecrets(ref.watch(keyStoreProvider));
  auto preference = devicePublicKeyPreference(ref.read(configStoreProvider));
  co_return co_await loadOrCreateDeviceKey(std::move(secrets), std::move(preference));
});
const FutureProvider<std::string> devicePublicKeyProvider("devicePublicKey", [](Ref ref) -> Task<std::string> {
  auto secrets = deviceKeySecrets(ref.watch(keyStoreProvider));
  auto preference = devicePublicKeyPreference(ref.watch(configStoreProvider));
  if (auto line = co_await readDevicePublicKey(std::move(secrets), std::move(preference))) co_return std::move(*line);
  // Only deviceKeyProvider creates the pair: two first reads at once would
  // otherwise store two keys and publish the half of the one not kept.
  const DeviceKeyPair pair = co_await ref.read(deviceKeyProvider.future());
  co_return pair.publicKey;
});
const Provider<DeviceSealKeyStore> deviceSealKeyStoreProvider("deviceSealKeyStore", [](Ref ref) {
  return std::make_shared<DeviceSealKeyStore>(deviceKeySecrets(ref.watch(keyStoreProvider)));
});
const Provider<const std::monostate> deviceKeyRegistrarProvider("deviceKeyRegistrar", [](Ref) {
  return std::make_shared<const std::monostate>();
});
const Provider<const std::monostate> authorizedKeysSyncProvider("authorizedKeysSync", [](Ref) {
  return std::make_shared<const std::monostate>();
});
const Provider<AuthorizedKeysFile> authorizedKeysFileProvider("authorizedKeysFile", [](Ref) {
  return std::make_shared<AuthorizedKeysFile>(defaultAuthorizedKeysFile());
});
const Provider<SemanticKeyCache> semanticKeyCacheProvider("semanticKeyCache", [](Ref ref) {
  std::shared_ptr<const KeyStore> keys = ref.watch(keyStoreProvider);
  return std::make_shared<SemanticKeyCache>([keys](std::string name) { return keys->read(std::move(name)); },
                                            [keys](std::string name, std::string value) {
                                              return keys->write(std::move(name), std::move(value));
                                            });
});
const Provider<SemanticKeyFile> ownSemanticKeyFileProvider(
    "ownSemanticKeyFile", [](Ref) { return std::make_shared<SemanticKeyFile>(SemanticKeyFile::forProcess()); });
const Provider<ModelCatalogCacheStore> modelCatalogCacheStoreProvider("modelCatalogCacheStore", [](Ref ref) {
  return std::make_shared<ModelCatalogCacheStore>(ref.watch(preferenceStoreProvider));
});

}  // namespace vessa
