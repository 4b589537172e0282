/*
 * Keeps sign-in secrets in the desktop keyring, or in the fallback store over it, and empties the
 * plain preference store of older copies. The session and PKCE storages are thin fronts that each
 * fix a key and hand the work to a value store. A read looks in secure storage first and then at
 * the legacy copy, which it moves in. A write stores the secret before the plain copy goes, while
 * a delete removes the plain copy first. Direct keyring calls run on the worker pool, and their
 * errors come back as exceptions of the awaiting task.
 */
#include "config/backend_client/session_storage.h"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "data/keyring/key_store.h"
#include "data/preferences/preference_store.h"
#include "data/keyring/secret_file_fallback.h"

namespace vessa {
namespace {

constexpr char area[] = "secure storage";

// The job owns its share of the keyring and its own key, so both outlive the caller while a worker
// thread is using them.
Task<std::optional<std::string>> readKeyring(std::shared_ptr<SecureKeyring> keyring, std::string key) {
  auto job = [keyring = std::move(keyring), key = std::move(key)] { return readPresent(*keyring, key); };
  co_return co_await WorkerPool::shared().run(std::move(job));
}

// A plain copy left behind would defeat the keyring, so a store that keeps
// the key after the remove fails the operation.
Task<void> removeLegacy(std::shared_ptr<PreferenceStore> preferences, std::string key) {
  co_await preferences->remove(key);
  auto keys = co_await preferences->keys();
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) throw StateError("Legacy storage deletion failed.");
}

// Store and key are taken by value: the coroutine frame owns them while it is suspended, even if
// the storage object that started it is gone.
Task<void> readDroppingValue(SecureValueStore store, std::string key) { co_await store.readAndMigrate(std::move(key)); }

Task<bool> readsSomething(SecureValueStore store, std::string key) {
  auto value = co_await store.readAndMigrate(std::move(key));
  co_return value.has_value();
}

// Keeps a multi-line keyring error to one line for the form: " locked \r\nmore" becomes "locked".
// Text without a line feed is used whole.
std::string firstLineTrimmed(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  constexpr std::string_view blank = " \t\r\n\v\f";
  auto begin = text.find_first_not_of(blank);
  // A blank first line gives an empty string, even when later lines hold text.
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(blank);
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

SecureStorageUnavailableException::SecureStorageUnavailableException(std::string code, std::string message)
    : AppError(std::move(message)), code_(std::move(code)) {}

SecureStorageUnavailableException SecureStorageUnavailableException::fromPlatformException(const PlatformError& error) {
  std::string message = error.message();
  if (!error.details().empty()) {
    // The line feed goes in only between two parts, so details without a message do not start with
    // an empty line.
    if (!message.empty()) message += '\n';
    message += error.details();
  }
  return SecureStorageUnavailableException(error.code(), std::move(message));
}

// Chooses the advice by error code. A code other than the two named here, a failed verification
// among them, gets the advice about a locked keyring.
std::string secureStorageUnavailableMessageFor(const SecureStorageUnavailableException& error) {
  std::string text;
  if (error.code() == keyringUnavailableCode) {
    text =
        "No desktop keyring service is running, so sign-in secrets can't be saved. Install and start GNOME "
        "Keyring (e.g. `gnome-keyring-daemon --start --components=secrets`, and add it to your compositor's "
        "autostart), then try again.";
  } else if (error.code() == keyringMissingCode) {
    text =
        "Your desktop keyring has no default collection yet. Open Vessa Link > Setup and use 'Set up secure "
        "storage' to create one, then try again.";
  } else {
    text =
        "Can't access your desktop keyring, so sign-in secrets can't be saved. Unlock your keyring and try "
        "again. (On Linux with passwordless auto-login, the login keyring stays locked \u2014 set a keyring "
        "password or unlock it manually.)";
  }
  return text + "\nDetails: " + error.code() + ": " + firstLineTrimmed(error.message());
}

// The key depends on the host alone, so scheme, port and path may change without losing the
// session. Host "abc.example.com" gives "sb-abc-auth-token"; a host without a dot is used whole,
// so "localhost" gives "sb-localhost-auth-token".
std::string supabaseSessionKey(std::string_view projectUrl) {
  // GLib needs a null-terminated string, which a string_view does not promise.
  std::string url(projectUrl);
  const GUriPtr uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  std::string host;
  if (uri != nullptr) {
    if (const char* name = g_uri_get_host(uri.get())) host = name;
  }
  if (host.empty()) throw ArgumentError("the backend project URL names no host: " + url);
  return "sb-" + host.substr(0, host.find('.')) + "-auth-token";
}

SecureValueStore::SecureValueStore(std::shared_ptr<SecureKeyring> keyring,
                                   std::shared_ptr<LinuxSecretFallbackStore> fallback,
                                   std::shared_ptr<PreferenceStore> preferences)
    : keyring_(std::move(keyring)), fallback_(std::move(fallback)), preferences_(std::move(preferences)) {
  // Checked once here because the coroutines below use both pointers without testing them. A null
  // fallback is allowed and tested at each use.
  if (!keyring_ || !preferences_) throw ArgumentError("secure storage needs a keyring and a preference store");
}

Task<std::optional<std::string>> SecureValueStore::readAndMigrate(std::string key) const {
  // Passing *this by value copies the three shared pointers into the coroutine, so the task does
  // not depend on this object's lifetime.
  return readAndMigrateIn(*this, std::move(key));
}

Task<void> SecureValueStore::writeAndRemoveLegacy(std::string key, std::string value) const {
  return writeAndRemoveLegacyIn(*this, std::move(key), std::move(value));
}

Task<void> SecureValueStore::deleteEverywhere(std::string key) const {
  return deleteEverywhereIn(*this, std::move(key));
}

// Tries secure storage, then the legacy copy, then decides between "nothing stored" and "stored
// but unreadable". The inner try covers only the secure read, so its failure still lets the legacy
// copy be looked up; the outer one turns other failures into nothing.
Task<std::optional<std::string>> SecureValueStore::readAndMigrateIn(SecureValueStore self, std::string key) {
  // Both errors are kept until after the try blocks. The unreadable case has to be thrown outside
  // the outer try, or its catch would turn it into an empty result.
  std::exception_ptr failure;
  std::exception_ptr unreadable;
  try {
    std::optional<std::string> secure;
    bool deleted = false;
    try {
      if (self.fallback_) {
        auto result = co_await self.fallback_->readSecure(key, self.keyring_);
        deleted = result.deleted;
        secure = std::move(result.value);
      } else {
        secure = co_await readKeyring(self.keyring_, key);
      }
    } catch (...) {
      // Read as nothing, so a legacy copy can still serve this run.
      const std::exception_ptr error = std::current_exception();
      logFailure(area, "keyring read failed for " + key, error);
      if (errorAs<KeyringValueUnreadable>(error) != nullptr) unreadable = error;
    }
    // The fallback store reports the key as deleted. A legacy copy left in place would be moved in
    // by a later read and bring the deleted secret back.
    if (deleted) {
      co_await removeLegacy(self.preferences_, key);
      co_return std::nullopt;
    }
    // The secure value wins over a legacy copy, which is dropped without being compared.
    if (secure) {
      co_await removeLegacy(self.preferences_, key);
      co_return secure;
    }
    auto legacy = co_await self.preferences_->getString(key);
    if (legacy) {
      try {
        // A copy of the value is handed over, since `legacy` is still returned below when the move
        // fails.
        co_await writeAndRemoveLegacyIn(self, key, *legacy);
      } catch (...) {
        // The value still serves this run; the next read tries the move again.
        logFailure(area, "legacy migration failed for " + key, std::current_exception());
      }
      co_return legacy;
    }
    // Here neither place gave a value. Without an unreadable entry this is a plain absence, not an
    // error.
    if (!unreadable) co_return std::nullopt;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    logFailure(area, "read failed for " + key, failure);
    co_return std::nullopt;
  }
  // Stored but out of reach: nothing would read as a sign-out.
  throw SecureStorageUnavailableException::fromPlatformException(*errorAs<KeyringValueUnreadable>(unreadable));
}

// Stores the value and confirms it before the plain copy goes. When storing throws, the removal at
// the end is not reached, so the legacy copy survives.
Task<void> SecureValueStore::writeAndRemoveLegacyIn(SecureValueStore self, std::string key, std::string value) {
  if (self.fallback_) {
    co_await self.fallback_->writeSecure(key, std::move(value), self.keyring_);
  } else {
    // The key is copied, not moved, because the removal after the job needs it again.
    auto job = [keyring = self.keyring_, key, value = std::move(value)] {
      try {
        keyring->write(key, value);
        // Reads the value back, so a keyring that accepts a write without keeping it counts as a
        // failure.
        if (readPresent(*keyring, key) != value) throw StateError("Secure storage verification failed.");
      } catch (const PlatformError& error) {
        throw SecureStorageUnavailableException::fromPlatformException(error);
      } catch (const StateError& error) {
        // A failed check gets its own code, so callers handle one exception type whether the
        // keyring reported an error or lost the value.
        throw SecureStorageUnavailableException(SecureStorageUnavailableException::verificationFailedCode,
                                                error.message());
      }
    };
    co_await WorkerPool::shared().run(std::move(job));
  }
  co_await removeLegacy(self.preferences_, std::move(key));
}

// Removes the plain copy first. In the other order, a failure between the two steps would leave a
// legacy copy for the next read to move back into secure storage.
Task<void> SecureValueStore::deleteEverywhereIn(SecureValueStore self, std::string key) {
  co_await removeLegacy(self.preferences_, key);
  if (self.fallback_) {
    co_await self.fallback_->deleteSecure(std::move(key), self.keyring_);
    co_return;
  }
  auto job = [keyring = self.keyring_, key = std::move(key)] {
    try {
      keyring->remove(key);
      // Confirms that the key is gone. This error leaves as a StateError; only the keyring's own
      // errors are converted.
      if (readPresent(*keyring, key)) throw StateError("Secure storage deletion failed.");
    } catch (const PlatformError& error) {
      throw SecureStorageUnavailableException::fromPlatformException(error);
    }
  };
  co_await WorkerPool::shared().run(std::move(job));
}

SecureSupabaseSessionStorage::SecureSupabaseSessionStorage(std::string sessionKey, SecureValueStore store)
    : sessionKey_(std::move(sessionKey)), store_(std::move(store)) {}

// The value is dropped, but a secret that is stored and unreadable still fails this call.
Task<void> SecureSupabaseSessionStorage::initialize() const { return readDroppingValue(store_, sessionKey_); }

Task<bool> SecureSupabaseSessionStorage::hasAccessToken() const { return readsSomething(store_, sessionKey_); }

Task<std::optional<std::string>> SecureSupabaseSessionStorage::accessToken() const {
  return store_.readAndMigrate(sessionKey_);
}

Task<void> SecureSupabaseSessionStorage::persistSession(std::string persistSessionString) const {
  return store_.writeAndRemoveLegacy(sessionKey_, std::move(persistSessionString));
}

Task<void> SecureSupabaseSessionStorage::removePersistedSession() const { return store_.deleteEverywhere(sessionKey_); }

SecureSupabasePkceStorage::SecureSupabasePkceStorage(SecureValueStore store) : store_(std::move(store)) {}

// Here and in the two methods below the key parameter is left unnamed, since pkceVerifierKey is
// used in its place.
Task<std::optional<std::string>> SecureSupabasePkceStorage::getItem(std::string) const {
  return store_.readAndMigrate(pkceVerifierKey);
}

Task<void> SecureSupabasePkceStorage::setItem(std::string, std::string value) const {
  return store_.writeAndRemoveLegacy(pkceVerifierKey, std::move(value));
}

Task<void> SecureSupabasePkceStorage::removeItem(std::string) const { return store_.deleteEverywhere(pkceVerifierKey); }

SupabaseAuthStorageOptions supabaseAuthStorageOptions(std::string_view projectUrl,
                                                      std::shared_ptr<PreferenceStore> preferences) {
  // Called twice below, so each storage has a value store of its own; both share the same
  // preference store.
  auto freshStore = [&] { return SecureValueStore(defaultSecureKeyring(), defaultLinuxSecretFallback(), preferences); };
  SupabaseAuthStorageOptions options;
  options.localStorage =
      std::make_shared<const SecureSupabaseSessionStorage>(supabaseSessionKey(projectUrl), freshStore());
  options.pkceAsyncStorage = std::make_shared<const SecureSupabasePkceStorage>(freshStore());
  return options;
}

}  // namespace vessa
