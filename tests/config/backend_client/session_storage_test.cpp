/*
 * Exercises the storage of sign-in secrets across the desktop keyring, the fallback files and the
 * legacy copy in the preference file. The fixtures build secure stores over shared keyring,
 * fallback and preference objects, so a test can seed or inspect one place directly while the
 * storage under test works through the same objects. One derived fixture runs without a session
 * bus and the other with a private keyring, which decides where secrets can land. The remaining
 * tests cover error texts, the session key formed from a project URL and the auth options.
 */
#include "config/backend_client/session_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "data/keyring/key_store.h"
#include "data/preferences/preference_store.h"
#include "data/keyring/secret_file_fallback.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::LoopTest;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char sessionKey[] = "sb-abcd-auth-token";
// The token values are distinctive, so logs and error texts can be searched for "token-1" and
// "refresh-1".
constexpr char session[] = R"({"access_token":"token-1","refresh_token":"refresh-1"})";

class SessionStorageTest : public LoopTest {
 protected:
  SecureValueStore withFallback() const { return SecureValueStore(keyring_, fallback_, preferences_); }
  // With a null fallback the keyring is the one secure place left, so a keyring failure has
  // nowhere to be absorbed.
  SecureValueStore keyringOnly() const { return SecureValueStore(keyring_, nullptr, preferences_); }

  // Reads the preference file without going through SecureValueStore, so looking at the legacy
  // copy cannot itself migrate it.
  std::optional<std::string> legacy(const std::string& key) { return run(preferences_->getString(key)); }
  // The first field of the result marks a recorded deletion: a held value reads as {false, value},
  // a deleted one as {true, nullopt}.
  SecureReadResult staged(const std::string& key) { return run(fallback_->readSecure(key, keyring_)); }

  // Must stay above preferences_ and fallback_, because members are built in declaration order and
  // both initializers use this path.
  test::TempDir dir_;
  std::shared_ptr<PreferenceStore> preferences_ = std::make_shared<JsonFilePreferenceStore>(dir_ / "preferences.json");
  std::shared_ptr<LinuxSecretFallbackStore> fallback_ =
      std::make_shared<LinuxSecretFallbackStore>([base = dir_.path()] { return base; });
  std::shared_ptr<SecureKeyring> keyring_ = std::make_shared<SecretServiceKeyring>();
};

// Without a keyring the fallback files hold everything.
class SessionStorageWithoutKeyringTest : public SessionStorageTest {
 protected:
  // Built after the base fixture's members but before the test body, so the keyring calls a test
  // makes find no bus.
  test::NoSessionBus noBus_;
};

class SessionStorageWithKeyringTest : public SessionStorageTest {
 protected:
  test::PrivateKeyring keyringDaemon_;
};

// Only the preference file is seeded, so a session found in the fallback afterwards must have been
// moved there by initialize().
TEST_F(SessionStorageWithoutKeyringTest, legacy_session_moves_into_secure_storage_on_start) {
  run(preferences_->setString(sessionKey, session));
  SecureSupabaseSessionStorage storage(sessionKey, withFallback());

  run(storage.initialize());
  EXPECT_EQ(legacy(sessionKey), std::nullopt);
  EXPECT_EQ(staged(sessionKey), (SecureReadResult{false, session}));
  EXPECT_TRUE(run(storage.hasAccessToken()));
  // accessToken() hands back the whole stored session text, not the access_token field inside it.
  EXPECT_EQ(run(storage.accessToken()), session);
}

TEST_F(SessionStorageWithoutKeyringTest, deleted_session_reads_as_none_and_drops_a_stale_legacy_copy) {
  // Deleting a key that was never stored still leaves a deletion record. That record outranks the
  // legacy value, otherwise "stale" would sign the user back in.
  run(fallback_->deleteSecure(sessionKey, keyring_));
  run(preferences_->setString(sessionKey, "stale"));
  SecureSupabaseSessionStorage storage(sessionKey, withFallback());

  EXPECT_EQ(run(storage.accessToken()), std::nullopt);
  EXPECT_EQ(legacy(sessionKey), std::nullopt);
  EXPECT_EQ(staged(sessionKey), (SecureReadResult{true, std::nullopt})) << "the stale copy was not moved in";
}

TEST_F(SessionStorageWithoutKeyringTest, persist_and_remove_leave_no_legacy_copy) {
  run(preferences_->setString(sessionKey, "old"));
  SecureSupabaseSessionStorage storage(sessionKey, withFallback());

  run(storage.persistSession(session));
  EXPECT_EQ(legacy(sessionKey), std::nullopt);
  EXPECT_EQ(run(storage.accessToken()), session);

  // Seeds a second legacy value after the first was cleared, so the check below shows that removal
  // clears it as well.
  run(preferences_->setString(sessionKey, "old again"));
  run(storage.removePersistedSession());
  EXPECT_EQ(legacy(sessionKey), std::nullopt);
  EXPECT_FALSE(run(storage.hasAccessToken()));
  // Removal leaves a deletion record rather than an absent entry, which keeps a later legacy copy
  // from being taken as the session.
  EXPECT_EQ(staged(sessionKey), (SecureReadResult{true, std::nullopt}));
}

// Three different caller keys are used for set, get and remove, and all of them must reach the
// single entry under pkceVerifierKey.
TEST_F(SessionStorageWithoutKeyringTest, pkce_storage_always_uses_the_verifier_key) {
  SecureSupabasePkceStorage storage(withFallback());
  run(storage.setItem("client-chosen-key", "verifier-1"));
  EXPECT_EQ(staged(pkceVerifierKey).value, "verifier-1");
  // The file name comes from the store's own naming function, so a file written under the caller's
  // key would be found here.
  EXPECT_FALSE(fs::exists(dir_ / "secrets" / LinuxSecretFallbackStore::fileNameFor("client-chosen-key")));
  EXPECT_EQ(run(storage.getItem("another-key")), "verifier-1");

  run(storage.removeItem("yet-another-key"));
  EXPECT_EQ(run(storage.getItem("client-chosen-key")), std::nullopt);
}

// With neither keyring nor fallback, a read can still be served from the legacy copy, but a write
// or delete has no secure place to act on and must throw.
TEST_F(SessionStorageWithoutKeyringTest, keyring_only_storage_reads_legacy_but_fails_writes_loudly) {
  test::LogCapture logs;
  run(preferences_->setString(sessionKey, session));
  auto store = keyringOnly();

  EXPECT_EQ(run(store.readAndMigrate(sessionKey)), session) << "a session that cannot move still serves this run";
  // The failed migration must leave the legacy value alone, as it is the last copy of the session.
  EXPECT_EQ(legacy(sessionKey), session);
  EXPECT_FALSE(logs.linesContaining(std::string("secure storage: keyring read failed for ") + sessionKey).empty());
  EXPECT_FALSE(logs.linesContaining(std::string("secure storage: legacy migration failed for ") + sessionKey).empty());

  for (auto* operation : {"write", "delete"}) {
    SCOPED_TRACE(operation);
    // The loop variable is a C string, so it is turned into std::string first; comparing pointers
    // would compare addresses, not text.
    auto error = std::string(operation) == "write" ? failureOf(store.writeAndRemoveLegacy(sessionKey, session))
                                                   : failureOf(store.deleteEverywhere(sessionKey));
    const auto* unavailable = errorAs<SecureStorageUnavailableException>(error);
    ASSERT_NE(unavailable, nullptr) << "expected SecureStorageUnavailableException, got " << describeError(error);
    EXPECT_EQ(unavailable->code(), keyringUnavailableCode);
    EXPECT_THAT(unavailable->what(), HasSubstr("SecureStorageUnavailableException: "));
  }
  // Covers the lines from the failed read, migration, write and delete: they may name the key but
  // not the tokens.
  for (const auto& line : logs.lines()) {
    EXPECT_THAT(line, Not(HasSubstr("token-1")));
    EXPECT_THAT(line, Not(HasSubstr("refresh-1")));
  }
}

TEST_F(SessionStorageWithoutKeyringTest, write_fails_when_the_legacy_copy_cannot_be_removed) {
  run(preferences_->setString(sessionKey, "old"));
  // The preference file can no longer be replaced.
  fs::remove(dir_ / "preferences.json");
  // The file had to be removed first, since a directory cannot be created over it. A non-empty
  // directory at that path then blocks both writing a file there and renaming one over it.
  fs::create_directories(dir_ / "preferences.json" / "blocker");
  SecureSupabaseSessionStorage storage(sessionKey, withFallback());

  // The fallback can still take the new session, yet the call must fail, because "old" could
  // otherwise remain as a legacy copy unnoticed.
  auto error = failureOf(storage.persistSession(session));
  EXPECT_THAT(describeError(error), Not(HasSubstr("token-1")));
}

TEST_F(SessionStorageWithKeyringTest, keyring_only_storage_treats_the_reset_sentinel_as_nothing) {
  // The sentinel is an ordinary keyring value to SecretServiceKeyring, so the store has to
  // recognize it and treat the key as empty. Migration then overwrites it with the legacy session.
  SecretServiceKeyring().write(sessionKey, std::string(keyringResetSentinel));
  run(preferences_->setString(sessionKey, "legacy-session"));
  auto store = keyringOnly();

  EXPECT_EQ(run(store.readAndMigrate(sessionKey)), "legacy-session");
  EXPECT_EQ(SecretServiceKeyring().read(sessionKey), "legacy-session");
  EXPECT_EQ(legacy(sessionKey), std::nullopt);

  run(store.writeAndRemoveLegacy(sessionKey, session));
  EXPECT_EQ(run(store.readAndMigrate(sessionKey)), session);
  run(store.deleteEverywhere(sessionKey));
  EXPECT_EQ(SecretServiceKeyring().read(sessionKey), std::nullopt);
  // Both places are empty by now: the legacy copy went with the migration and the keyring entry
  // with the delete.
  EXPECT_EQ(run(store.readAndMigrate(sessionKey)), std::nullopt);
}

TEST_F(SessionStorageWithKeyringTest, fallback_storage_promotes_the_session_into_the_keyring) {
  SecureSupabaseSessionStorage storage(sessionKey, withFallback());
  run(storage.persistSession(session));
  EXPECT_EQ(SecretServiceKeyring().read(sessionKey), session);
  EXPECT_EQ(run(storage.accessToken()), session);
  // Having a fallback configured does not count as using it; once the keyring holds the session,
  // no secret may be left in the files.
  EXPECT_FALSE(run(linuxSecretFallbackInUse(fallback_)));
}

TEST_F(SessionStorageWithKeyringTest, a_session_in_a_locked_keyring_fails_its_read_unless_a_legacy_copy_serves) {
  SecureSupabaseSessionStorage storage(sessionKey, withFallback());
  run(storage.persistSession(session));
  // Locking after the write leaves the session present but unreadable. That must surface as an
  // error, since an empty result would look like a signed-out user.
  keyringDaemon_.lockDefaultCollection();

  const auto error = failureOf(storage.accessToken());
  const auto* keyring = errorAs<SecureStorageUnavailableException>(error);
  ASSERT_NE(keyring, nullptr) << "a locked keyring must not read as no session: " << describeError(error);
  EXPECT_EQ(keyring->code(), keyringLockedCode);
  EXPECT_THAT(describeError(error), Not(HasSubstr("token-1")));

  // The keyring is still locked here, so the legacy copy is what turns the failing read into a
  // successful one.
  run(preferences_->setString(sessionKey, "legacy-session"));
  EXPECT_EQ(run(storage.accessToken()), "legacy-session");
}

TEST(SecureStorageUnavailableException, platform_error_keeps_its_code_and_joins_message_and_details) {
  struct Case {
    std::string message, details, expected;
  };
  // The newline joins two non-empty parts; when either part is empty, the other stands alone
  // without a stray line break.
  const std::vector<Case> cases = {
      {"Cannot create an item in a locked collection", "Secret Service store",
       "Cannot create an item in a locked collection\nSecret Service store"},
      {"only a message", "", "only a message"},
      {"", "only details", "only details"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto error =
        SecureStorageUnavailableException::fromPlatformException(PlatformError("KeyringLocked", c.message, c.details));
    EXPECT_EQ(error.code(), "KeyringLocked");
    EXPECT_EQ(error.message(), c.expected);
    EXPECT_EQ(std::string(error.what()), "SecureStorageUnavailableException: " + c.expected);
  }
}

TEST(SecureStorageUnavailableException, user_message_is_chosen_by_code_and_shows_the_first_line_of_details) {
  const std::string unavailable =
      "No desktop keyring service is running, so sign-in secrets can't be saved. Install and start GNOME Keyring "
      "(e.g. `gnome-keyring-daemon --start --components=secrets`, and add it to your compositor's autostart), "
      "then try again.";
  const std::string missing =
      "Your desktop keyring has no default collection yet. Open Vessa Link > Setup and use 'Set up secure "
      "storage' to create one, then try again.";
  const std::string locked =
      "Can't access your desktop keyring, so sign-in secrets can't be saved. Unlock your keyring and try again. "
      "(On Linux with passwordless auto-login, the login keyring stays locked \u2014 set a keyring password or "
      "unlock it manually.)";
  struct Case {
    std::string code, message, expected;
  };
  // Codes without a text of their own, such as VerificationFailed and SomethingElse, get the
  // locked text. The details line keeps the trimmed first line of the message, so "  Collection is
  // locked \nSecret Service store" shows as "Collection is locked". An empty message leaves the
  // code, a colon and a space.
  const std::vector<Case> cases = {
      {"SecretServiceUnavailable", "The name is not activatable",
       unavailable + "\nDetails: SecretServiceUnavailable: The name is not activatable"},
      {"KeyringMissing", "No such object", missing + "\nDetails: KeyringMissing: No such object"},
      {"KeyringLocked", "  Collection is locked \nSecret Service store",
       locked + "\nDetails: KeyringLocked: Collection is locked"},
      {"VerificationFailed", "Secure storage verification failed.",
       locked + "\nDetails: VerificationFailed: Secure storage verification failed."},
      {"SomethingElse", "", locked + "\nDetails: SomethingElse: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(secureStorageUnavailableMessageFor(SecureStorageUnavailableException(c.code, c.message)), c.expected);
  }
}

TEST(SupabaseSessionKey, is_formed_from_the_first_label_of_the_project_host) {
  // Only the host counts: port, path and query are ignored, and a host without dots such as
  // localhost is its own first label.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://abcd.supabase.co", "sb-abcd-auth-token"},
      {"https://abcd.supabase.co:8443/rest/v1?x=1", "sb-abcd-auth-token"},
      {"http://localhost:54321", "sb-localhost-auth-token"},
  };
  for (const auto& [url, key] : cases) EXPECT_EQ(supabaseSessionKey(url), key) << url;
  for (const auto* url : {"", "not a url", "file:///tmp/x"}) {
    EXPECT_THROW(supabaseSessionKey(url), ArgumentError) << url;
  }
}

TEST(SupabaseAuthStorageOptions, use_pkce_with_refresh_and_the_secure_storages) {
  // The path does not exist, so the options must be built without needing the preference file.
  auto preferences = std::make_shared<JsonFilePreferenceStore>("/nonexistent/never-opened.json");
  auto options = supabaseAuthStorageOptions("https://abcd.supabase.co", preferences);
  EXPECT_EQ(options.authFlowType, AuthFlowType::pkce);
  EXPECT_TRUE(options.autoRefreshToken);
  ASSERT_NE(options.localStorage, nullptr);
  EXPECT_EQ(options.localStorage->sessionKey(), sessionKey);
  EXPECT_NE(options.pkceAsyncStorage, nullptr);
}

}  // namespace
}  // namespace vessa
