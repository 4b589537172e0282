/*
 * Checks the keyboard settings page as plain values: stored flags become switches, and the loading
 * state of the voice consent becomes a row with an optional withdraw label. Consent passes through
 * two steps, first from an asynchronous value to a state and then from that state to texts, and
 * the tests follow both.
 */
#include "state/settings_pane/keyboard_detail_model.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/english_texts.h"

namespace vessa {
namespace {

// Each switch as "key: title / subtitle = on|off", with " (fixed)" for one
// the user cannot change.
std::vector<std::string> switches(const KeyboardDetailModel& model) {
  std::vector<std::string> out;
  for (const auto* row : {&model.chinese, &model.japanese, &model.accents, &model.haptics, &model.keySounds}) {
    out.push_back(row->key + ": " + row->title + " / " + row->subtitle + " = " + (row->value ? "on" : "off") +
                  (row->enabled ? "" : " (fixed)"));
  }
  return out;
}

TEST(KeyboardDetailModel, shows_each_stored_setting_and_keeps_the_input_languages_fixed_on_this_platform) {
  struct Case {
    const char* name;
    KbSettings settings;
    std::vector<std::string> switches;
  };
  // The second case turns round all five defaults, so a switch wired to the wrong flag or to a
  // constant fails in one of the two. The Chinese and Japanese rows still show their stored value
  // while fixed: Chinese reads "on (fixed)" and then "off (fixed)".
  const Case cases[] = {
      {"defaults",
       {},
       {"keyboard-chinese: Chinese (Pinyin) / luna_pinyin = on (fixed)",
        "keyboard-japanese: Japanese (Romaji) / jaroomaji and mozc = off (fixed)",
        "keyboard-accents: Accented characters / Enter accents from letters in English mode. = on",
        "keyboard-haptics: Haptic feedback / Vibrate when you press a key = on",
        "keyboard-key-sounds: Key sounds / Play a sound when you press a key = off"}},
      {"every flag turned the other way",
       {.haptics = false, .keySound = true, .longPressAccents = false, .chineseEnabled = false, .japaneseEnabled = true},
       {"keyboard-chinese: Chinese (Pinyin) / luna_pinyin = off (fixed)",
        "keyboard-japanese: Japanese (Romaji) / jaroomaji and mozc = on (fixed)",
        "keyboard-accents: Accented characters / Enter accents from letters in English mode. = off",
        "keyboard-haptics: Haptic feedback / Vibrate when you press a key = off",
        "keyboard-key-sounds: Key sounds / Play a sound when you press a key = on"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The consent state is held constant here because the switches and headings do not depend on
    // it.
    const auto model = keyboardDetailModel(*test::english, c.settings, VoiceConsentState::notAllowed);
    EXPECT_EQ(switches(model), c.switches);
    EXPECT_EQ(model.inputLanguagesNote, "Chinese and Japanese input are unavailable on this platform.");
    EXPECT_EQ(model.inputLanguagesHeading, "Input languages");
    EXPECT_EQ(model.feedbackHeading, "Feedback");
    EXPECT_EQ(model.voiceHeading, "Voice transcription");
  }
}

TEST(KeyboardDetailModel, the_consent_row_says_what_is_known_and_offers_withdrawal_only_while_consent_is_given) {
  const auto failed = std::make_exception_ptr(std::runtime_error("preferences unreadable"));
  // A reload that still carries the earlier true must keep reading as allowed, so the withdraw
  // label does not vanish while the setting is read again.
  const auto reloading = AsyncValue<bool>::loading().withPrevious(AsyncValue<bool>::data(true));
  struct Case {
    const char* name;
    AsyncValue<bool> consent;
    VoiceConsentState state;
    std::string subtitle;
    std::optional<std::string> withdraw;
  };
  // An unreadable setting has its own state and is not shown as a refusal. The withdraw label is
  // present only in the allowed state, so loading, refusal and failure expect no value instead of
  // an empty text.
  const Case cases[] = {
      {"given", AsyncValue<bool>::data(true), VoiceConsentState::allowed,
       "Allowed. Select to see what is sent and who processes it.", "Withdraw consent"},
      {"not given", AsyncValue<bool>::data(false), VoiceConsentState::notAllowed,
       "Not allowed. You choose before any audio is sent.", std::nullopt},
      {"loading", AsyncValue<bool>::loading(), VoiceConsentState::loading, "Loading consent setting…", std::nullopt},
      {"unreadable", AsyncValue<bool>::error(failed), VoiceConsentState::unavailable, "Consent setting unavailable",
       std::nullopt},
      {"reloading after a given consent", reloading, VoiceConsentState::allowed,
       "Allowed. Select to see what is sent and who processes it.", "Withdraw consent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(voiceConsentState(c.consent), c.state);
    // Uses the converted state and not the expected one from the table, so the whole path from the
    // stored value to the texts is covered.
    const auto model = keyboardDetailModel(*test::english, KbSettings{}, voiceConsentState(c.consent));
    EXPECT_EQ(model.consentTitle, "Cloud voice transcription");
    EXPECT_EQ(model.consentSubtitle, c.subtitle);
    EXPECT_EQ(model.withdrawLabel, c.withdraw);
  }
}

}  // namespace
}  // namespace vessa
