#include "services/devices/device_key_storage.h"
#include "core/text/ascii_text.h"

#include <string_view>
#include <utility>

#include "core/async/future.h"

namespace vessa {
namespace {

std::string trimmed(std::string_view text) { return std::string(trimAsciiSpace(text)); }

}  // namespace

Task<DeviceKeyPair> loadOrCreateDeviceKey(std::shared_ptr<DeviceKeySecretStore> secrets,
                                          std::shared_ptr<DevicePublicKeyPreference> preference) {
  auto privatePem = co_await secrets->read(kDeviceKeyName);
  auto publicKey = co_await secrets->read(kDevicePublicKeyName);
  if (privatePem && publicKey) {
    co_await preference->saveDevicePublicKey(*publicKey);
    co_return DeviceKeyPair{std::move(*privatePem), std::move(*publicKey)};
  }
  auto pair = generateEd25519KeyPair();
  co_await secrets->write(kDeviceKeyName, pair.privatePem);
  co_await secrets->write(kDevicePublicKeyName, pair.publicKey);
  co_await preference->saveDevicePublicKey(pair.publicKey);
  co_return pair;
}

Task<std::optional<std::string>> readDevicePublicKey(std::shared_ptr<DeviceKeySecretStore> secrets,
                                                     std::shared_ptr<DevicePublicKeyPreference> preference) {
  if (auto copy = co_await preference->loadDevicePublicKey()) co_return std::move(*copy);
  if (auto stored = co_await secrets->read(kDevicePublicKeyName)) {
    auto line = trimmed(*stored);
    if (!line.empty()) {
      co_await preference->saveDevicePublicKey(line);
      co_return line;
    }
  }
  co_return std::nullopt;
}

struct DeviceSealKeyStore::State {
  std::shared_ptr<DeviceKeySecretStore> secrets;
  std::optional<DeviceSealKeyPair> cached;
  bool persisted = false;
  Future<StoredDeviceSealKey> loading;
};

DeviceSealKeyStore::DeviceSealKeyStore(std::shared_ptr<DeviceKeySecretStore> secrets)
    : state_(std::make_shared<State>()) {
  state_->secrets = std::move(secrets);
}

Task<StoredDeviceSealKey> DeviceSealKeyStore::loadOrCreate() {
  auto state = state_;
  if (state->cached) co_return StoredDeviceSealKey{*state->cached, state->persisted};
  if (!state->loading.valid() || state->loading.isCompleted()) state->loading = loadOnce(state).start();
  auto loading = state->loading;
  co_return co_await loading;
}

Task<StoredDeviceSealKey> DeviceSealKeyStore::loadOnce(std::shared_ptr<State> state) {
  auto stored = co_await state->secrets->read(kDeviceSealKeyName);
  std::optional<DeviceSealKeyPair> pair;
  if (stored) {
    pair = DeviceSealKeyPair::fromPrivateKeyBase64(*stored);
  } else {
    pair = DeviceSealKeyPair::generate();
    co_await state->secrets->write(kDeviceSealKeyName, pair->privateKeyBase64());
  }
  state->cached = pair;
  state->persisted = true;
  co_return StoredDeviceSealKey{*pair, true};
}

}  // namespace vessa
