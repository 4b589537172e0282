#include "state/device_keys/device_key_providers.h"

#include <gtest/gtest.h>

#include "data/keyring/secret_file_fallback.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// A private keyring on its own D-Bus session holds the secrets.
class DeviceKeyProvidersTest : public test::LoopTest {
 protected:
  std::vector<ProviderOverride> overrides() {
    PathRoots roots;
    roots.applicationSupport = directory_ / "support";
    roots.home = directory_.path();
    auto paths = std::make_shared<const PathProvider>(PathProvider::withRoots(roots));
    auto fallbackDirectory = directory_ / "support";
    auto keys = std::make_shared<const KeyStore>(
        std::make_shared<LinuxSecretFallbackStore>([fallbackDirectory] { return fallbackDirectory; }),
        std::make_shared<SecretServiceKeyring>());
    return {pathProviderProvider.overrideWithValue(paths), keyStoreProvider.overrideWithValue(keys)};
  }

  test::PrivateKeyring keyring_;
  test::TempDir directory_;
};

TEST_F(DeviceKeyProvidersTest, first_read_creates_the_key_and_a_new_container_reads_the_same_pair) {
  DeviceKeyPair first{"", ""};
  {
    ProviderContainer container(overrides());
    first = await(container.read(deviceKeyProvider.future()));
    EXPECT_EQ(first.publicKey.rfind("ssh-ed25519 ", 0), 0u);
    auto config = container.read(configStoreProvider);
    EXPECT_EQ(run(config->loadDevicePublicKey()), first.publicKey) << "the public line is copied to the preference";
    runUntil([&] { return loop().externalWork() == 0; });
  }
  ProviderContainer again(overrides());
  auto second = await(again.read(deviceKeyProvider.future()));
  EXPECT_EQ(second, first);
  EXPECT_EQ(await(again.read(devicePublicKeyProvider.future())), first.publicKey);
  runUntil([&] { return loop().externalWork() == 0; });
}

TEST_F(DeviceKeyProvidersTest, the_public_line_read_beside_the_pair_at_first_start_is_the_kept_one) {
  ProviderContainer container(overrides());
  // Both first reads at once, as the device report and the connector make them.
  auto publicLine = container.read(devicePublicKeyProvider.future());
  auto pair = container.read(deviceKeyProvider.future());
  const auto line = await(publicLine);
  const auto kept = await(pair);
  EXPECT_EQ(line, kept.publicKey);
  runUntil([&] { return loop().externalWork() == 0; });

  ProviderContainer again(overrides());
  EXPECT_EQ(await(again.read(deviceKeyProvider.future())), kept) << "the keyring holds the pair handed out";
  runUntil([&] { return loop().externalWork() == 0; });
}

TEST_F(DeviceKeyProvidersTest, seal_key_store_is_one_per_container_and_keeps_its_key) {
  ProviderContainer container(overrides());
  auto store = container.read(deviceSealKeyStoreProvider);
  EXPECT_EQ(container.read(deviceSealKeyStoreProvider), store);
  auto loaded = run(store->loadOrCreate());
  EXPECT_TRUE(loaded.persisted);
  EXPECT_EQ(run(store->loadOrCreate()).keyPair.publicKey(), loaded.keyPair.publicKey());
  runUntil([&] { return loop().externalWork() == 0; });
}

TEST_F(DeviceKeyProvidersTest, without_a_keyring_the_key_is_made_in_a_private_file_and_moves_in_when_one_comes) {
  keyring_.stopKeyring();
  DeviceKeyPair first{"", ""};
  {
    ProviderContainer container(overrides());
    first = await(container.read(deviceKeyProvider.future()));
    EXPECT_EQ(first.publicKey.rfind("ssh-ed25519 ", 0), 0u);
    runUntil([&] { return loop().externalWork() == 0; });
  }
  const auto secrets = directory_ / "support" / LinuxSecretFallbackStore::directoryName;
  EXPECT_EQ(std::filesystem::status(secrets).permissions(), std::filesystem::perms::owner_all);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(secrets)) {
    if (entry.path().filename() == LinuxSecretFallbackStore::lockFileName) continue;
    ++files;
    EXPECT_EQ(entry.status().permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << entry.path();
  }
  EXPECT_GT(files, 0) << "the key is kept in a file of its own";

  keyring_.startKeyring();
  ProviderContainer again(overrides());
  EXPECT_EQ(await(again.read(deviceKeyProvider.future())), first);
  auto fallback = std::make_shared<LinuxSecretFallbackStore>([base = directory_ / "support"] { return base; });
  EXPECT_FALSE(run(linuxSecretFallbackInUse(fallback))) << "the keyring took the key";
  runUntil([&] { return loop().externalWork() == 0; });
}

}  // namespace
}  // namespace vessa
