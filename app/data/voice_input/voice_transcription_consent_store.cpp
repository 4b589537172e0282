/*
 * Turns a user's consent into one boolean preference. Both load and save first remove the legacy
 * flag, then stop if there is no user id, and otherwise work on the key that keyFor builds.
 */
#include "data/voice_input/voice_transcription_consent_store.h"

#include "data/preferences/preference_store.h"

namespace vessa {

namespace {

using Preferences = std::shared_ptr<PreferenceStore>;

// The coroutines take the store by value so a task outlives the object.
Task<bool> loadFrom(Preferences preferences, std::optional<std::string> userId) {
  // Awaited, so if storing the removal fails, the load fails too and no consent is reported.
  co_await preferences->remove(std::string(VoiceTranscriptionConsentStore::legacyKey));
  if (!userId || userId->empty()) co_return false;
  const std::optional<bool> stored = co_await preferences->getBool(VoiceTranscriptionConsentStore::keyFor(*userId));
  co_return stored.value_or(false);
}

Task<void> saveTo(Preferences preferences, std::optional<std::string> userId, bool value) {
  co_await preferences->remove(std::string(VoiceTranscriptionConsentStore::legacyKey));
  if (!userId || userId->empty()) co_return;
  const std::string key = VoiceTranscriptionConsentStore::keyFor(*userId);
  if (value) {
    co_await preferences->setBool(key, true);
  } else {
    co_await preferences->remove(key);
  }
}

}  // namespace

VoiceTranscriptionConsentStore::VoiceTranscriptionConsentStore(std::shared_ptr<PreferenceStore> preferences)
    : preferences_(std::move(preferences)) {}

// User "u1" under version 1 gives "voice_transcription_qwen_consent_user_u1_disclosure_v1".
// Raising the version changes every key, so earlier answers are no longer found and load gives
// false.
std::string VoiceTranscriptionConsentStore::keyFor(std::string_view userId) {
  return "voice_transcription_qwen_consent_user_" + std::string(userId) + "_disclosure_v" +
         std::to_string(disclosureVersion);
}

Task<bool> VoiceTranscriptionConsentStore::load(std::optional<std::string> userId) const {
  return loadFrom(preferences_, std::move(userId));
}

Task<void> VoiceTranscriptionConsentStore::save(std::optional<std::string> userId, bool value) const {
  return saveTo(preferences_, std::move(userId), value);
}

}  // namespace vessa
