/*
 * Checks that consent to voice transcription is stored per account and asked for until it is
 * given. A provider container joins a client for the backend process to a preference file in a
 * temporary directory, and the tests sign accounts in and out through that client. After each
 * change they wait until both the user and the consent value have settled, then run the check with
 * a scripted dialog and count how often it appeared.
 */
#include "state/voice_input/voice_transcription_consent.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "config/backend_client/supabase_runtime.h"
#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "support/backend_process.h"
#include "support/loop_test.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

class VoiceTranscriptionConsentTest : public test::LoopTest {
 protected:
  void SetUp() override {
    matchRealWallClock();
    client_ = test::backendClientOf(driver_, backend_, "");
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_)),
        preferenceStoreProvider.overrideWithValue(preferences_)});
    // The listener does nothing; the held subscription keeps the consent provider observed while
    // accounts change.
    watch_ = container_->listen(voiceTranscriptionConsentProvider, [](const auto&, const auto&) {});
  }
  void TearDown() override { container_.reset(); }

  void signInAs(const std::string& email) {
    test::signInWithCode(driver_, backend_, *client_, email);
    // The user and the consent value arrive separately, so waiting for the user alone could read
    // consent that is still loading.
    ASSERT_TRUE(runUntil([&] { return userId() && consentLoaded(); }));
  }
  void signOut() {
    run(client_->signOut(SignOutScope::local));
    ASSERT_TRUE(runUntil([&] { return !userId() && consentLoaded(); }));
  }
  std::optional<std::string> userId() {
    const auto* user = container_->read(authUserProvider).valueOrNull();
    // Two cases mean no user: the provider has no value yet, or its value says that nobody is
    // signed in.
    if (user == nullptr || !*user) return std::nullopt;
    return (*user)->id;
  }
  bool consentLoaded() { return !container_->read(voiceTranscriptionConsentProvider).isLoading(); }
  std::optional<bool> consent() {
    const bool* value = container_->read(voiceTranscriptionConsentProvider).valueOrNull();
    return value != nullptr ? std::optional<bool>(*value) : std::nullopt;
  }

  // Runs the check with a dialog answered `answer`; counts the dialogs.
  bool ensure(bool answer, bool mounted = true) {
    auto askUser = [this, answer]() -> Task<bool> {
      ++dialogs_;
      co_return answer;
    };
    return run(ensureVoiceTranscriptionConsent(*container_, [mounted] { return mounted; }, askUser));
  }
  // Empty when nothing is stored under the account's key, which differs from a stored false.
  std::optional<bool> stored(const std::string& userId) {
    return run(preferences_->getBool(VoiceTranscriptionConsentStore::keyFor(userId)));
  }

  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  test::TempDir dir_;
  std::shared_ptr<PreferenceStore> preferences_ = std::make_shared<JsonFilePreferenceStore>(dir_ / "preferences.json");
  std::shared_ptr<SupabaseClient> client_;
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription watch_;
  int dialogs_ = 0;
};

TEST_F(VoiceTranscriptionConsentTest, consent_belongs_to_the_signed_in_account_and_is_asked_for_until_given) {
  signInAs("alice@example.com");
  const std::string alice = *userId();
  // With the asking screen gone, the check gives up before showing a dialog.
  EXPECT_FALSE(ensure(true, /*mounted=*/false));
  EXPECT_EQ(dialogs_, 0);
  EXPECT_FALSE(ensure(false));
  // A refusal is not stored, so the next check asks again.
  EXPECT_EQ(stored(alice), std::nullopt);
  EXPECT_TRUE(ensure(true));
  EXPECT_EQ(stored(alice), true);
  // Consent is already stored, so the dialog's false answer is never requested and the count stays
  // at two.
  EXPECT_TRUE(ensure(false));
  EXPECT_EQ(dialogs_, 2);

  signOut();
  EXPECT_EQ(consent(), false);
  // Without a user the dialog can be confirmed, but nothing is stored.
  EXPECT_FALSE(ensure(true));
  EXPECT_EQ(dialogs_, 3);

  signInAs("bob@example.com");
  EXPECT_EQ(consent(), false);
  EXPECT_FALSE(ensure(false));
  EXPECT_EQ(dialogs_, 4);

  signOut();
  signInAs("alice@example.com");
  // Signing out left the stored consent in place; it applies again once the same account returns,
  // without a third dialog for it.
  EXPECT_EQ(consent(), true);
  EXPECT_TRUE(ensure(false));
  EXPECT_EQ(dialogs_, 4);
}

TEST_F(VoiceTranscriptionConsentTest, withdrawn_consent_asks_again) {
  signInAs("carol@example.com");
  EXPECT_TRUE(ensure(true));
  // Withdrawing removes the stored entry instead of writing false, so the account is back to never
  // having been asked.
  run(container_->read(voiceTranscriptionConsentProvider.notifier())->set(false));
  EXPECT_EQ(consent(), false);
  EXPECT_EQ(stored(*userId()), std::nullopt);
  EXPECT_FALSE(ensure(false));
  EXPECT_EQ(dialogs_, 2);
}

}  // namespace
}  // namespace vessa
