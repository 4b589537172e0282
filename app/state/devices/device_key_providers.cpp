#include "state/devices/device_key_providers.h"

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

}  // namespace vessa
