#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "core/async/task.h"

namespace vessa {

class LinuxSecretFallbackStore;
class PreferenceStore;
class SecureKeyring;

// The keyring could not keep a sign-in secret. Its text form is
// "SecureStorageUnavailableException: " followed by the message.
class SecureStorageUnavailableException : public AppError {
 public:
  static constexpr char verificationFailedCode[] = "VerificationFailed";

  SecureStorageUnavailableException(std::string code, std::string message);
  // The code of the keyring's error; its message and details joined by a line feed.
  static SecureStorageUnavailableException fromPlatformException(const PlatformError& error);

  std::string_view kind() const noexcept override { return "secure-storage-unavailable"; }
  const std::string& code() const noexcept { return code_; }

 protected:
  std::string_view prefix() const noexcept override { return "SecureStorageUnavailableException"; }

 private:
  std::string code_;
};

// What the sign-in form shows: advice by code, then "\nDetails: <code>: " and
// the first line of the message.
std::string secureStorageUnavailableMessageFor(const SecureStorageUnavailableException& error);

inline constexpr char pkceVerifierKey[] = "supabase.auth.token-code-verifier";

// "sb-" + the first label of the project URL's host name + "-auth-token".
// ArgumentError when the URL names no host.
std::string supabaseSessionKey(std::string_view projectUrl);

// One secret in the keyring (through the Linux fallback store when there is
// one), with a legacy plain copy in the preference store that is moved in on
// read and removed on every write and delete. Main loop only.
class SecureValueStore {
 public:
  // `fallback` may be null: then the keyring alone holds the value.
  SecureValueStore(std::shared_ptr<SecureKeyring> keyring, std::shared_ptr<LinuxSecretFallbackStore> fallback,
                   std::shared_ptr<PreferenceStore> preferences);

  // A failure is logged and reads as nothing, but for a value the keyring
  // holds and cannot give now (locked): with no legacy copy to serve, that
  // fails with SecureStorageUnavailableException, so it never reads as gone.
  Task<std::optional<std::string>> readAndMigrate(std::string key) const;
  Task<void> writeAndRemoveLegacy(std::string key, std::string value) const;
  Task<void> deleteEverywhere(std::string key) const;

 private:
  static Task<std::optional<std::string>> readAndMigrateIn(SecureValueStore self, std::string key);
  static Task<void> writeAndRemoveLegacyIn(SecureValueStore self, std::string key, std::string value);
  static Task<void> deleteEverywhereIn(SecureValueStore self, std::string key);

  std::shared_ptr<SecureKeyring> keyring_;
  std::shared_ptr<LinuxSecretFallbackStore> fallback_;
  std::shared_ptr<PreferenceStore> preferences_;
};

// The backend client's storage of the signed-in session (one JSON text).
class SecureSupabaseSessionStorage {
 public:
  SecureSupabaseSessionStorage(std::string sessionKey, SecureValueStore store);

  // Reads once so that a legacy session moves into the keyring at start.
  Task<void> initialize() const;
  Task<bool> hasAccessToken() const;
  Task<std::optional<std::string>> accessToken() const;
  Task<void> persistSession(std::string persistSessionString) const;
  Task<void> removePersistedSession() const;

  const std::string& sessionKey() const { return sessionKey_; }

 private:
  std::string sessionKey_;
  SecureValueStore store_;
};

// The backend client's storage of the PKCE code verifier. The key the client
// passes is ignored: there is one verifier, under pkceVerifierKey.
class SecureSupabasePkceStorage {
 public:
  explicit SecureSupabasePkceStorage(SecureValueStore store);

  Task<std::optional<std::string>> getItem(std::string key) const;
  Task<void> setItem(std::string key, std::string value) const;
  Task<void> removeItem(std::string key) const;

 private:
  SecureValueStore store_;
};

enum class AuthFlowType { implicit, pkce };

struct SupabaseAuthStorageOptions {
  AuthFlowType authFlowType = AuthFlowType::pkce;
  bool autoRefreshToken = true;
  std::shared_ptr<const SecureSupabaseSessionStorage> localStorage;
  std::shared_ptr<const SecureSupabasePkceStorage> pkceAsyncStorage;
};

// PKCE flow with token refresh, both storages over the default keyring and
// the process's fallback store.
SupabaseAuthStorageOptions supabaseAuthStorageOptions(std::string_view projectUrl,
                                                      std::shared_ptr<PreferenceStore> preferences);

}  // namespace vessa
