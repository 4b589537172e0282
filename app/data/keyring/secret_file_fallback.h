#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "core/async/task.h"
#include "data/keyring/key_store.h"

namespace vessa {

// A failure of the secret files; the message names the path, never content.
class SecretStorageFileError : public AppError {
 public:
  SecretStorageFileError(std::string_view problem, std::filesystem::path path, int osError = 0);
  std::string_view kind() const noexcept override { return "file-system"; }
  const std::filesystem::path& path() const noexcept { return path_; }
  int osError() const noexcept { return osError_; }

 protected:
  std::string_view prefix() const noexcept override { return "File system error"; }

 private:
  std::filesystem::path path_;
  int osError_;
};

// What a fallback read found: a tombstone (deleted), or the value from the
// staged file or the keyring (none when neither has one).
struct SecureReadResult {
  bool deleted = false;
  std::optional<std::string> value;
  bool operator==(const SecureReadResult&) const = default;
};

// Stages every secret in a private per-key file under <base>/secrets before
// promoting it into the keyring, so secrets survive a keyring that is
// missing, locked or refusing. A per-key file holds {} (the keyring is the
// truth), {key: value} (staged, not yet promoted) or {key: null} (deleted).
// Every operation runs on one process-wide queue, in order, under an
// exclusive lock on <base>/secrets/.lock shared with other processes; files
// are opened without following links and replaced through a private
// temporary file that is flushed and renamed.
class LinuxSecretFallbackStore {
 public:
  using BaseDirectory = std::function<std::filesystem::path()>;

  static constexpr char directoryName[] = "secrets";
  static constexpr char lockFileName[] = ".lock";
  static constexpr char legacyFileName[] = "session_secrets.json";

  // `baseDirectory` is asked on the main loop at the start of each operation.
  explicit LinuxSecretFallbackStore(BaseDirectory baseDirectory);

  // A staged value or tombstone answers first (and is promoted again); a
  // file that cannot be read gives way to a keyring that has the key. A key
  // its file says was moved into the keyring fails as KeyringValueUnreadable
  // while the keyring cannot give it; a key never stored here reads as
  // absent when the keyring does not answer.
  Task<SecureReadResult> readSecure(std::string key, std::shared_ptr<SecureKeyring> keyring) const;
  // Fails only when the file cannot be written and verified; a keyring that
  // refuses leaves the value staged.
  Task<void> writeSecure(std::string key, std::string value, std::shared_ptr<SecureKeyring> keyring) const;
  // Leaves a tombstone that hides whatever the keyring still holds.
  Task<void> deleteSecure(std::string key, std::shared_ptr<SecureKeyring> keyring) const;
  // Whether some secret lives in the files rather than in the keyring.
  Task<bool> hasStoredSecrets() const;

  // "key-" + lower-case SHA-256 hex of the key + ".json".
  static std::string fileNameFor(std::string_view key);

 private:
  BaseDirectory baseDirectory_;
};

// The process's fallback store over the application-support directory.
std::shared_ptr<LinuxSecretFallbackStore> defaultLinuxSecretFallback();

// Whether secrets are held in the file fallback (for keyring diagnostics).
Task<bool> linuxSecretFallbackInUse();
Task<bool> linuxSecretFallbackInUse(std::shared_ptr<const LinuxSecretFallbackStore> fallback);

}  // namespace vessa
