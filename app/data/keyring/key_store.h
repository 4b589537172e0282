#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "core/async/task.h"

namespace vessa {

class LinuxSecretFallbackStore;

// A keyring that keeps text values under text keys. Every call blocks on the
// keyring's process, so callers run it on a worker, never on the main loop.
// Failures are PlatformError with the codes below.
class SecureKeyring {
 public:
  virtual ~SecureKeyring() = default;
  virtual std::optional<std::string> read(const std::string& key) = 0;
  virtual void write(const std::string& key, const std::string& value) = 0;
  // Removing a key that is not there succeeds.
  virtual void remove(const std::string& key) = 0;

  // Succeeds when the keyring can take values now: it answers, and its
  // default collection exists and is unlocked. Otherwise throws PlatformError
  // with the unavailable, missing or locked code. Asks the user nothing.
  // Both fail with the unavailable code on a keyring that cannot tell.
  virtual void checkKeyring();
  // Makes the default collection usable at the user's request: creates it or
  // unlocks it through the keyring's own prompt. Throws as checkKeyring when
  // it stays unusable (a dismissed prompt included).
  virtual void prepareKeyring();
};

// Codes of the keyring's PlatformError.
inline constexpr char keyringUnavailableCode[] = "SecretServiceUnavailable";
inline constexpr char keyringMissingCode[] = "KeyringMissing";
inline constexpr char keyringLockedCode[] = "KeyringLocked";
inline constexpr char keyringFailedCode[] = "SecretServiceFailed";

// The keyring holds the value but cannot give it now: its collection stays
// locked, or the keyring it was moved into does not answer. Reading it as
// nothing would treat what is stored as gone.
class KeyringValueUnreadable : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// The desktop's Secret Service through libsecret, storing into the default
// collection under the given schema name with one attribute, the key.
// Safe to share between workers: all calls of the process run one at a time.
// No call waits for good: one whose bus connection closes, or that is still
// waiting when stop() comes, is cancelled and fails with the unavailable code
// within about half a second. A keyring prompt the user dismisses is not
// shown again by this object: later writes fail at once with the code of the
// dismissed one. A read whose only matches are locked asks the keyring to
// unlock them (its own password prompt) and fails with KeyringValueUnreadable
// and the locked code when they stay locked. prepareKeyring forgets a
// dismissed prompt first, since the user asked for the prompt this time.
class SecretServiceKeyring final : public SecureKeyring {
 public:
  static constexpr char defaultSchemaName[] = "com.vessalink.VessaLink.Secret";

  explicit SecretServiceKeyring(std::string schemaName = defaultSchemaName);
  ~SecretServiceKeyring() override;
  SecretServiceKeyring(const SecretServiceKeyring&) = delete;
  SecretServiceKeyring& operator=(const SecretServiceKeyring&) = delete;

  std::optional<std::string> read(const std::string& key) override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  void checkKeyring() override;
  void prepareKeyring() override;

  // Cancels the call in flight and fails every later one at once. Any thread.
  void stop();

 private:
  struct Connection;
  template <class Operation>
  auto withService(const char* operationName, Operation operation);

  std::string schemaName_;
  std::unique_ptr<Connection> connection_;
  std::shared_ptr<std::atomic<bool>> stopped_;
  // The code of a prompt the user dismissed; guarded by the process's keyring call lock.
  std::optional<std::string> dismissedPromptCode_;
};

// The keyring with its default options, shared by the whole process.
std::shared_ptr<SecureKeyring> defaultSecureKeyring();

// For the application's shutdown: no worker is left waiting on the default
// keyring (a prompt nobody answers, a bus that hangs).
void stopDefaultSecureKeyring();

// A keyring value that stands for "nothing stored".
inline constexpr std::string_view keyringResetSentinel = "Data has been reset";

// A keyring read that takes the reset sentinel for nothing. Blocking.
std::optional<std::string> readPresent(SecureKeyring& keyring, const std::string& key);

// Where features keep their secrets. Names are stored under the keyring key
// "host_key_" + name. With a fallback store (always, on Linux) every call goes
// through its private per-key files, which promote into the keyring whenever
// it answers; without one, the keyring holds two entry classes (current and
// legacy) and reads move legacy entries into the current class.
class KeyStore {
 public:
  static constexpr char keyPrefix[] = "host_key_";

  // The process's fallback store over the default keyring.
  KeyStore();
  KeyStore(std::shared_ptr<LinuxSecretFallbackStore> fallback, std::shared_ptr<SecureKeyring> keyring);
  static KeyStore withoutFallback(std::shared_ptr<SecureKeyring> current, std::shared_ptr<SecureKeyring> legacy);

  Task<std::optional<std::string>> read(std::string name) const;
  Task<void> write(std::string name, std::string value) const;
  Task<void> remove(std::string name) const;

  static std::string keyFor(std::string_view name) { return std::string(keyPrefix).append(name); }

 private:
  KeyStore(std::shared_ptr<LinuxSecretFallbackStore> fallback, std::shared_ptr<SecureKeyring> keyring,
           std::shared_ptr<SecureKeyring> legacyKeyring);

  std::shared_ptr<LinuxSecretFallbackStore> fallback_;
  std::shared_ptr<SecureKeyring> keyring_;
  std::shared_ptr<SecureKeyring> legacyKeyring_;
};

}  // namespace vessa
