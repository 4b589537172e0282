#pragma once

// What the keyboard section of the settings shows, apart from GTK: the input
// languages, the key feedback switches and the cloud voice consent.

#include <optional>
#include <string>

#include "core/async/async_value.h"
#include "domain/settings/kb_settings.h"

namespace vessa {

class AppLocalizations;

// Which of the keyboard settings a switch stands for.
enum class KeyboardSwitch { chinese, japanese, longPressAccents, haptics, keySound };

struct KeyboardSwitchRow {
  KeyboardSwitch which = KeyboardSwitch::chinese;
  // The accessible id of the row; its switch is "<key>-switch".
  std::string key;
  std::string title;
  std::string subtitle;
  bool value = false;
  // Off for a switch the user cannot change here; it still shows its value.
  bool enabled = true;

  bool operator==(const KeyboardSwitchRow&) const = default;
};

enum class VoiceConsentState { loading, unavailable, allowed, notAllowed };
VoiceConsentState voiceConsentState(const AsyncValue<bool>& consent);

struct KeyboardDetailModel {
  std::string inputLanguagesHeading;
  // Why the two input languages cannot be switched here.
  std::string inputLanguagesNote;
  KeyboardSwitchRow chinese;
  KeyboardSwitchRow japanese;
  std::string feedbackHeading;
  KeyboardSwitchRow accents;
  KeyboardSwitchRow haptics;
  KeyboardSwitchRow keySounds;
  std::string voiceHeading;
  std::string consentTitle;
  std::string consentSubtitle;
  // Only while consent is known to be given.
  std::optional<std::string> withdrawLabel;

  bool operator==(const KeyboardDetailModel&) const = default;
};

// This platform has no Chinese or Japanese input method, so those two
// switches show the stored choice without letting it change.
KeyboardDetailModel keyboardDetailModel(const AppLocalizations& texts, const KbSettings& settings,
                                        VoiceConsentState consent);

}  // namespace vessa
