#pragma once

// Whether a user agreed on this device to send dictated audio to the speech
// service: one flag per user and disclosure, so a new disclosure asks again.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.h"

namespace vessa {

class PreferenceStore;

class VoiceTranscriptionConsentStore {
 public:
  static constexpr int disclosureVersion = 1;
  // One flag for every user, from an earlier release; removed, never read.
  static constexpr std::string_view legacyKey = "voice_transcription_qwen_consent_v1";

  explicit VoiceTranscriptionConsentStore(std::shared_ptr<PreferenceStore> preferences);

  static std::string keyFor(std::string_view userId);

  // False without a user id and when nothing is stored.
  Task<bool> load(std::optional<std::string> userId) const;
  // True is stored as true, false as the key's absence; nothing without a
  // user id.
  Task<void> save(std::optional<std::string> userId, bool value) const;

 private:
  std::shared_ptr<PreferenceStore> preferences_;
};

}  // namespace vessa
