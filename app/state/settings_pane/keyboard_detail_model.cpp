#include "state/settings_pane/keyboard_detail_model.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

KeyboardSwitchRow switchRow(KeyboardSwitch which, std::string key, std::string_view title, std::string_view subtitle,
                            bool value, bool enabled) {
  return {which, std::move(key), std::string(title), std::string(subtitle), value, enabled};
}

std::string consentSubtitle(const AppLocalizations& texts, VoiceConsentState consent) {
  switch (consent) {
    case VoiceConsentState::allowed:
      return std::string(texts.profileAllowedSelectSeeWhat());
    case VoiceConsentState::notAllowed:
      return std::string(texts.profileNotAllowedChooseBefore());
    case VoiceConsentState::loading:
      return std::string(texts.profileLoadingConsentSetting());
    case VoiceConsentState::unavailable:
      return std::string(texts.profileConsentSettingUnavailable());
  }
  return std::string(texts.profileConsentSettingUnavailable());
}

}  // namespace

VoiceConsentState voiceConsentState(const AsyncValue<bool>& consent) {
  // A reload keeps showing the answer it had rather than flicker to loading.
  if (const auto* given = consent.valueOrNull(); given != nullptr && !consent.hasError()) {
    return *given ? VoiceConsentState::allowed : VoiceConsentState::notAllowed;
  }
  if (consent.hasError()) return VoiceConsentState::unavailable;
  return VoiceConsentState::loading;
}

KeyboardDetailModel keyboardDetailModel(const AppLocalizations& texts, const KbSettings& settings,
                                        VoiceConsentState consent) {
  constexpr bool inputLanguagesChangeable = false;
  KeyboardDetailModel model;
  model.inputLanguagesHeading = std::string(texts.profileInputLanguages());
  model.inputLanguagesNote = std::string(texts.profileChineseJapaneseInputUnavailable());
  model.chinese = switchRow(KeyboardSwitch::chinese, "keyboard-chinese", texts.profileChinesePinyin(),
                            texts.profileLunaPinyin(), settings.chineseEnabled, inputLanguagesChangeable);
  model.japanese = switchRow(KeyboardSwitch::japanese, "keyboard-japanese", texts.profileJapaneseRomaji(),
                             texts.profileJaroomajiMozc(), settings.japaneseEnabled, inputLanguagesChangeable);
  model.feedbackHeading = std::string(texts.profileFeedback());
  model.accents = switchRow(KeyboardSwitch::longPressAccents, "keyboard-accents", texts.profileAccentedCharacters(),
                            texts.profileEnterAccentsLettersEnglish(), settings.longPressAccents, true);
  model.haptics = switchRow(KeyboardSwitch::haptics, "keyboard-haptics", texts.profileHapticFeedback(),
                            texts.profileVibrateWhenPressKey(), settings.haptics, true);
  model.keySounds = switchRow(KeyboardSwitch::keySound, "keyboard-key-sounds", texts.profileKeySounds(),
                              texts.profilePlaySoundWhenPress(), settings.keySound, true);
  model.voiceHeading = std::string(texts.profileVoiceTranscription());
  model.consentTitle = std::string(texts.profileCloudVoiceTranscription());
  model.consentSubtitle = consentSubtitle(texts, consent);
  if (consent == VoiceConsentState::allowed) model.withdrawLabel = std::string(texts.profileWithdrawConsent());
  return model;
}

}  // namespace vessa
