/*
 * Exercises the device key pair, its public line and the seal key against a keyring held in memory
 * and a real JSON preference file. Every store object a test opens works on the same keyring_ map
 * and the same file under dir_, so loading again through new objects plays the part of a second
 * process. Failures are set with the flags in KeyringContents, and its write counter shows whether
 * a path stored anything. Tasks are driven to their end with run, or started together and then
 * awaited when the overlap is the point.
 */
#include "services/devices/device_key_storage.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "data/preferences/preference_store.h"
#include "domain/devices/device_key_proof.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// Blank or empty text must return early: find_first_not_of gives npos there, and substr with that
// start would throw. For " ab\n" first is 1 and the last kept character is at 2, so the length is
// 2 - 1 + 1 = 2.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The keyring side, held in memory so that a test can make it unreachable;
// the map outlives the store objects as a keyring outlives a process.
struct KeyringContents {
  std::map<std::string, std::string> values;
  bool unreachable = false;
  bool refusesWrites = false;
  // Counts successful writes only, since a refused one throws before the increment. An unchanged
  // count therefore means nothing was stored in between.
  int writes = 0;
};

class MemorySecretStore final : public DeviceKeySecretStore {
 public:
  explicit MemorySecretStore(std::shared_ptr<KeyringContents> contents) : contents_(std::move(contents)) {}

  Task<std::optional<std::string>> read(std::string name) override {
    // The co_return below makes this a coroutine, so the exception passes through the task instead
    // of leaving the plain call.
    if (contents_->unreachable) throw PlatformError("SecretServiceUnavailable", "keyring unreachable");
    auto it = contents_->values.find(name);
    if (it == contents_->values.end()) co_return std::nullopt;
    co_return it->second;
  }

  Task<void> write(std::string name, std::string value) override {
    // refusesWrites on its own leaves read working. That lets a test get past the lookup of an
    // absent key and fail at the moment of storing it.
    if (contents_->unreachable || contents_->refusesWrites) {
      throw PlatformError("SecretServiceUnavailable", "keyring refused the write");
    }
    ++contents_->writes;
    contents_->values[name] = std::move(value);
    co_return;
  }

 private:
  std::shared_ptr<KeyringContents> contents_;
};

// The preference copy on a real preference file.
class FilePublicKeyPreference final : public DevicePublicKeyPreference {
 public:
  explicit FilePublicKeyPreference(std::filesystem::path file) : store_(std::move(file)) {}

  Task<std::optional<std::string>> loadDevicePublicKey() override {
    auto stored = co_await store_.getString("device_public_key_v1");
    // A value of white space counts as no value, which is what sends readDevicePublicKey on to the
    // keyring.
    if (!stored || trimmed(*stored).empty()) co_return std::nullopt;
    co_return trimmed(*stored);
  }
  Task<void> saveDevicePublicKey(std::string line) override {
    co_await store_.setString("device_public_key_v1", trimmed(line));
  }
  // The raw pair skips the trimming of load and save, so tests can plant padded text and see the
  // exact bytes that were stored.
  Task<std::optional<std::string>> rawValue() { return store_.getString("device_public_key_v1"); }
  Task<void> setRawValue(std::string value) { return store_.setString("device_public_key_v1", std::move(value)); }

 private:
  JsonFilePreferenceStore store_;
};

class DeviceKeyStorageTest : public test::LoopTest {
 protected:
  // A store pair as a fresh process would open it.
  std::shared_ptr<MemorySecretStore> secrets() { return std::make_shared<MemorySecretStore>(keyring_); }
  // Each call opens a new store object on the same file, so a value can only carry over by having
  // reached that file.
  std::shared_ptr<FilePublicKeyPreference> preference() {
    return std::make_shared<FilePublicKeyPreference>(dir_ / "preferences.json");
  }

  test::TempDir dir_;
  // Held by shared_ptr because each secret store keeps its own reference to the same contents.
  // Flags changed here take effect in stores that are already open.
  std::shared_ptr<KeyringContents> keyring_ = std::make_shared<KeyringContents>();
};

TEST_F(DeviceKeyStorageTest, empty_keyring_gets_a_pair_that_the_next_process_reads_back) {
  const auto created = run(loadOrCreateDeviceKey(secrets(), preference()));
  EXPECT_EQ(keyring_->values.at("vessalink-device"), created.privatePem);
  EXPECT_EQ(keyring_->values.at("vessalink-device-pub"), created.publicKey);
  EXPECT_EQ(run(preference()->rawValue()), created.publicKey);
  // "ssh-ed25519 " is 12 characters long, so the key field starts at index 12 and ends before the
  // next space. Verifying a fresh signature against that field proves that the two stored halves
  // belong together, which comparing texts could not.
  const auto blob = base64Decode(created.publicKey.substr(12, created.publicKey.find(' ', 12) - 12)).value();
  EXPECT_TRUE(verifyDeviceKeySignature("m", blob, signDeviceKeyMessage("m", created.privatePem)));

  const auto writesBefore = keyring_->writes;
  const auto reread = run(loadOrCreateDeviceKey(secrets(), preference()));
  EXPECT_EQ(reread, created);
  // Loading an existing pair must leave the keyring alone; a higher count would mean the pair had
  // been stored again.
  EXPECT_EQ(keyring_->writes, writesBefore);
}

TEST_F(DeviceKeyStorageTest, a_lone_surviving_half_is_replaced_by_a_new_pair) {
  const auto old = generateEd25519KeyPair();
  for (const char* survivor : {"vessalink-device", "vessalink-device-pub"}) {
    SCOPED_TRACE(survivor);
    // The keyring is emptied for each survivor, but the preference file is not: the second pass
    // starts with the public line of the first pass still in it, and that line has to be replaced
    // too.
    keyring_->values.clear();
    keyring_->values[survivor] = std::string(survivor) == "vessalink-device" ? old.privatePem : old.publicKey;
    const auto pair = run(loadOrCreateDeviceKey(secrets(), preference()));
    EXPECT_NE(pair.publicKey, old.publicKey);
    EXPECT_EQ(keyring_->values.at("vessalink-device"), pair.privatePem);
    EXPECT_EQ(keyring_->values.at("vessalink-device-pub"), pair.publicKey);
    EXPECT_EQ(run(preference()->rawValue()), pair.publicKey);
  }
}

TEST_F(DeviceKeyStorageTest, stored_pair_refreshes_the_preference_copy_trimmed) {
  const auto stored = generateEd25519KeyPair();
  keyring_->values["vessalink-device"] = stored.privatePem;
  // The newline is planted so that the last check can tell a trimmed copy from a plain one. The
  // stale line set below must give way to the keyring's line, because the keyring decides which
  // pair is current.
  keyring_->values["vessalink-device-pub"] = stored.publicKey + "\n";
  run(preference()->setRawValue("ssh-ed25519 AAAAstale vessalink-device"));
  const auto pair = run(loadOrCreateDeviceKey(secrets(), preference()));
  EXPECT_EQ(pair.privatePem, stored.privatePem);
  EXPECT_EQ(run(preference()->rawValue()), stored.publicKey);
}

TEST_F(DeviceKeyStorageTest, unreachable_keyring_fails_the_key_and_stores_nothing) {
  keyring_->unreachable = true;
  EXPECT_THROW(run(loadOrCreateDeviceKey(secrets(), preference())), PlatformError);
  EXPECT_EQ(run(preference()->rawValue()), std::nullopt);
  // The second half covers a later failure: the read now works and finds nothing, so the exception
  // comes from the write. The preference must still be empty, or it would show a public line whose
  // private half was never stored.
  keyring_->unreachable = false;
  keyring_->refusesWrites = true;
  EXPECT_THROW(run(loadOrCreateDeviceKey(secrets(), preference())), PlatformError);
  EXPECT_EQ(run(preference()->rawValue()), std::nullopt);
}

TEST_F(DeviceKeyStorageTest, public_line_comes_from_the_preference_even_with_the_keyring_unreachable) {
  run(preference()->setRawValue("  ssh-ed25519 AAAAcopy vessalink-device \n"));
  // Any read of the keyring would now throw, so the expected line can only have come from the
  // preference.
  keyring_->unreachable = true;
  EXPECT_EQ(run(readDevicePublicKey(secrets(), preference())), "ssh-ed25519 AAAAcopy vessalink-device");
}

TEST_F(DeviceKeyStorageTest, public_line_falls_back_to_the_stored_line_and_never_creates_a_pair) {
  // Three spaces trim to nothing, so the lookup goes on to the keyring. The line found there is
  // returned trimmed and also copied into the preference, while the absent private half stays
  // absent.
  run(preference()->setRawValue("   "));
  keyring_->values["vessalink-device-pub"] = " ssh-ed25519 AAAAstored vessalink-device\r\n";
  EXPECT_EQ(run(readDevicePublicKey(secrets(), preference())), "ssh-ed25519 AAAAstored vessalink-device");
  EXPECT_EQ(run(preference()->rawValue()), "ssh-ed25519 AAAAstored vessalink-device");
  EXPECT_EQ(keyring_->values.count("vessalink-device"), 0u);

  run(preference()->setRawValue(""));
  // With both copies blank there is no line to give. The result is nullopt, and neither a write
  // nor a private key may follow from merely asking.
  keyring_->values["vessalink-device-pub"] = "  ";
  const auto writesBefore = keyring_->writes;
  EXPECT_EQ(run(readDevicePublicKey(secrets(), preference())), std::nullopt);
  EXPECT_EQ(keyring_->writes, writesBefore);
  EXPECT_EQ(keyring_->values.count("vessalink-device"), 0u);
}

TEST_F(DeviceKeyStorageTest, seal_key_is_created_once_and_restored_by_the_next_process) {
  DeviceSealKeyStore store(secrets());
  // Two first calls at once must not store two different keys.
  auto first = store.loadOrCreate().start();
  // Started before the first is awaited, so both calls are under way on one store. The single
  // write counted below shows that they shared one key.
  auto second = store.loadOrCreate().start();
  const auto a = await(first);
  const auto b = await(second);
  const auto c = run(store.loadOrCreate());
  EXPECT_EQ(a.keyPair.keyId(), b.keyPair.keyId());
  EXPECT_EQ(a.keyPair.keyId(), c.keyPair.keyId());
  EXPECT_TRUE(a.persisted);
  EXPECT_EQ(keyring_->writes, 1);
  EXPECT_EQ(keyring_->values.at("device-seal-private-v1"), a.keyPair.privateKeyBase64());
  // An X25519 private key is 32 bytes; the stored text is the base64 of exactly that many.
  EXPECT_EQ(base64Decode(keyring_->values.at("device-seal-private-v1"))->size(), 32u);

  DeviceSealKeyStore nextProcess(secrets());
  EXPECT_EQ(run(nextProcess.loadOrCreate()), a);
  EXPECT_EQ(keyring_->writes, 1);
}

TEST_F(DeviceKeyStorageTest, a_stored_seal_key_of_31_bytes_fails_every_call_and_is_kept) {
  // The text has 44 characters, two of them padding, so it decodes to 44 / 4 * 3 - 2 = 31 bytes,
  // one short of a key.
  const std::string stored = "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LA==";
  keyring_->values["device-seal-private-v1"] = stored;
  DeviceSealKeyStore store(secrets());
  // The second call shows that the first failure neither left a usable key in the store object nor
  // put a new one in the keyring.
  for (int call = 0; call < 2; ++call) {
    try {
      run(store.loadOrCreate());
      ADD_FAILURE() << "loaded a 31-byte key";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), "Invalid X25519 private key length");
      // The error may name the problem but must not carry the stored key text, since error texts
      // tend to end up in logs.
      EXPECT_EQ(std::string(error.what()).find(stored), std::string::npos);
    }
  }
  EXPECT_EQ(keyring_->values.at("device-seal-private-v1"), stored);
  EXPECT_EQ(keyring_->writes, 0);
}

TEST_F(DeviceKeyStorageTest, a_failed_seal_key_write_is_retried_by_the_next_call) {
  DeviceSealKeyStore store(secrets());
  keyring_->refusesWrites = true;
  EXPECT_THROW(run(store.loadOrCreate()), PlatformError);
  // The same store object is used again on purpose: it must not hold on to the failed attempt, nor
  // hand out a key that was never stored.
  keyring_->refusesWrites = false;
  const auto loaded = run(store.loadOrCreate());
  EXPECT_TRUE(loaded.persisted);
  EXPECT_EQ(keyring_->values.at("device-seal-private-v1"), loaded.keyPair.privateKeyBase64());
}

}  // namespace
}  // namespace vessa
