#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/async/task.h"
#include "data/preferences/preference_store.h"
#include "domain/theme/appearance_boot_snapshot.h"
#include "domain/settings/kb_settings.h"
#include "domain/navigation/nav_boot_snapshot.h"
#include "domain/launcher/new_session_defaults.h"

namespace vessa {

// The application's small non-secret values in the preference store, one
// versioned key each. Holds nothing but the store; failures of the store
// reach the caller. Main loop only.
class ConfigStore {
 public:
  static constexpr std::string_view navBootKey = "nav_boot_v1";
  static constexpr std::string_view appearanceBootKey = "appearance_boot_v1";
  static constexpr std::string_view newSessionDefaultsKey = "new_session_defaults_v1";
  static constexpr std::string_view kbSettingsKey = "kb_settings_v1";
  static constexpr std::string_view devicePublicKeyKey = "device_public_key_v1";
  static constexpr std::string_view voiceKeepEndingPunctuationKey = "voice_keep_ending_punctuation_v1";
  static constexpr std::string_view enhancedInputDetectionHostsKey = "enhanced_input_detection_hosts_v1";
  static constexpr std::string_view enhancedInputDetectionHookVersionKey = "enhanced_input_detection_hook_version_v1";
  // The enhanced input detection hook this build installs.
  static constexpr std::int64_t enhancedInputDetectionHookVersion = 3;

  explicit ConfigStore(std::shared_ptr<PreferenceStore> preferences);

  Task<void> saveNavBoot(NavBootSnapshot snapshot) const;
  // Never fails on stored content: bad text decodes to the default snapshot.
  Task<NavBootSnapshot> loadNavBoot() const;
  Task<void> saveAppearanceBoot(AppearanceBootSnapshot snapshot) const;
  Task<AppearanceBootSnapshot> loadAppearanceBoot() const;

  Task<void> saveNewSessionDefaults(NewSessionDefaults defaults) const;
  // The default value when absent; FormatError for text that is not JSON,
  // InvalidDataError for JSON of another shape.
  Task<NewSessionDefaults> loadNewSessionDefaults() const;
  Task<bool> hasNewSessionDefaults() const;
  Task<void> clearNewSessionDefaults() const;

  Task<void> saveKbSettings(KbSettings settings) const;
  // The defaults when absent; fails on bad text as loadNewSessionDefaults.
  Task<KbSettings> loadKbSettings() const;

  // Stored trimmed of surrounding white space.
  Task<void> saveDevicePublicKey(std::string line) const;
  // Nothing when absent or blank.
  Task<std::optional<std::string>> loadDevicePublicKey() const;

  Task<void> saveVoiceKeepEndingPunctuation(bool keep) const;
  Task<bool> loadVoiceKeepEndingPunctuation() const;

  // Written as a list in sorted order.
  Task<void> saveEnhancedInputDetectionHosts(std::set<std::string> hostIds) const;
  Task<std::set<std::string>> loadEnhancedInputDetectionHosts() const;
  // Records enhancedInputDetectionHookVersion as installed.
  Task<void> saveEnhancedInputDetectionHookVersion() const;
  // 0 when no hook was recorded.
  Task<std::int64_t> loadEnhancedInputDetectionHookVersion() const;

 private:
  std::shared_ptr<PreferenceStore> preferences_;
};

// Fills the gaps of the account's defaults (`stored`) from this device's
// unsent ones (`seed`): an empty recentKinds takes the seed's, and an empty
// text takes the seed's non-empty one, except for kind and piFlavor.
NewSessionDefaults mergeLegacySeed(const NewSessionDefaults& stored, const NewSessionDefaults& seed);

}  // namespace vessa
