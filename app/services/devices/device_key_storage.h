#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "domain/devices/device_keys.h"

namespace vessa {

// Names of the device keys in the secret store, which keeps each under the
// keyring key "host_key_" followed by the name.
inline constexpr char kDeviceKeyName[] = "vessalink-device";
inline constexpr char kDevicePublicKeyName[] = "vessalink-device-pub";
inline constexpr char kDeviceSealKeyName[] = "device-seal-private-v1";

// Whether `name` is one of the device keys' names. Host secrets share the
// store, so a host named so would read the device's own key.
inline bool isDeviceKeyName(std::string_view name) {
  return name == kDeviceKeyName || name == kDevicePublicKeyName || name == kDeviceSealKeyName;
}

// The part of the secret store (KeyStore) the device keys use.
class DeviceKeySecretStore {
 public:
  virtual ~DeviceKeySecretStore() = default;
  virtual Task<std::optional<std::string>> read(std::string name) = 0;
  virtual Task<void> write(std::string name, std::string value) = 0;
};

// The part of the config store (ConfigStore) the device keys use: the trimmed
// copy of the public line under the preference key device_public_key_v1,
// which readers get without asking the keyring.
class DevicePublicKeyPreference {
 public:
  virtual ~DevicePublicKeyPreference() = default;
  // None when absent or empty after trimming.
  virtual Task<std::optional<std::string>> loadDevicePublicKey() = 0;
  // Stores the line trimmed.
  virtual Task<void> saveDevicePublicKey(std::string line) = 0;
};

// This device's SSH identity: the stored pair, or a new one stored under both
// names when either half is missing (a lone surviving half is overwritten).
// Either way the public line is copied to the preference. Keyring failures
// reach the caller.
Task<DeviceKeyPair> loadOrCreateDeviceKey(std::shared_ptr<DeviceKeySecretStore> secrets,
                                          std::shared_ptr<DevicePublicKeyPreference> preference);

// The stored public line: the preference copy first, so that it answers while
// the keyring is unreachable; then the keyring's line, copied to the
// preference. None when neither holds one: the caller then takes the line of
// the one pair loadOrCreateDeviceKey makes, as a second creator would store a
// key whose public half another reader had already handed out.
Task<std::optional<std::string>> readDevicePublicKey(std::shared_ptr<DeviceKeySecretStore> secrets,
                                                     std::shared_ptr<DevicePublicKeyPreference> preference);

struct StoredDeviceSealKey {
  DeviceSealKeyPair keyPair;
  // Kept in the keyring, not only in memory.
  bool persisted = false;

  bool operator==(const StoredDeviceSealKey&) const = default;
};

// This device's X25519 seal key, read or created once and then cached for the
// store's lifetime. Only a completed load fills the cache, so a failed read,
// write or restore is retried by the next call; a stored key that does not
// decode fails every call and is never replaced. Main loop only.
class DeviceSealKeyStore {
 public:
  explicit DeviceSealKeyStore(std::shared_ptr<DeviceKeySecretStore> secrets);

  // Calls made while a load runs share it, so two first calls cannot store
  // two different keys.
  Task<StoredDeviceSealKey> loadOrCreate();

 private:
  struct State;
  static Task<StoredDeviceSealKey> loadOnce(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace vessa
