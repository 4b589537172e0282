/*
 * Checks how consent to voice transcription is kept per user in the shared preferences. A save of
 * true sets a flag under a key built from the user id, and a save of false removes it, so absence
 * is the only form of "no". Without a user id nothing is stored and a load gives false. Both
 * loading and saving also delete the legacy flag, whose value is never used as consent.
 */
#include "data/voice_input/voice_transcription_consent_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "data/preferences/preference_store.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class VoiceTranscriptionConsentStoreTest : public test::LoopTest {
 protected:
  test::TempDir dir_;
  // Shared with store_, so tests can look at the raw keys and plant the legacy flag.
  std::shared_ptr<PreferenceStore> preferences_ =
      std::make_shared<JsonFilePreferenceStore>(dir_ / "preferences.json");
  VoiceTranscriptionConsentStore store_{preferences_};
};

TEST_F(VoiceTranscriptionConsentStoreTest, each_user_has_a_flag_of_the_disclosure_and_false_is_its_absence) {
  EXPECT_EQ(VoiceTranscriptionConsentStore::keyFor("u-1"), "voice_transcription_qwen_consent_user_u-1_disclosure_v1");
  EXPECT_FALSE(run(store_.load("alice")));
  run(store_.save("alice", true));
  EXPECT_TRUE(run(store_.load("alice")));
  EXPECT_FALSE(run(store_.load("bob")));
  EXPECT_EQ(run(preferences_->getBool(VoiceTranscriptionConsentStore::keyFor("alice"))), true);

  run(store_.save("alice", false));
  EXPECT_FALSE(run(store_.load("alice")));
  // Looks through the keys, because load() gives false for a stored false as well and could not
  // show that the entry is gone.
  const auto keys = run(preferences_->keys());
  EXPECT_EQ(std::count(keys.begin(), keys.end(), VoiceTranscriptionConsentStore::keyFor("alice")), 0);
}

TEST_F(VoiceTranscriptionConsentStoreTest, without_a_user_nothing_counts_and_nothing_is_stored) {
  // A missing id and an empty one are treated alike; otherwise the empty one would get a key
  // shared by everyone without an id.
  for (const std::optional<std::string>& nobody : {std::optional<std::string>(), std::optional<std::string>("")}) {
    run(store_.save(nobody, true));
    EXPECT_FALSE(run(store_.load(nobody)));
  }
  EXPECT_TRUE(run(preferences_->keys()).empty());
}

TEST_F(VoiceTranscriptionConsentStoreTest, the_legacy_flag_is_removed_on_load_and_never_counts) {
  run(preferences_->setBool(std::string(VoiceTranscriptionConsentStore::legacyKey), true));
  EXPECT_FALSE(run(store_.load("alice")));
  EXPECT_EQ(run(preferences_->getBool(std::string(VoiceTranscriptionConsentStore::legacyKey))), std::nullopt);

  // Planted again because the load above removed it. This save has no user and nothing to store,
  // and must still clear the flag.
  run(preferences_->setBool(std::string(VoiceTranscriptionConsentStore::legacyKey), true));
  run(store_.save(std::nullopt, false));
  EXPECT_EQ(run(preferences_->getBool(std::string(VoiceTranscriptionConsentStore::legacyKey))), std::nullopt);
}

}  // namespace
}  // namespace vessa
