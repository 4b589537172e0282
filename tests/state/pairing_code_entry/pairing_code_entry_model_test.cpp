/*
 * Checks when the code entry may be submitted, when it submits without a tap, and what its model
 * shows while busy. The rules are plain functions of the text and the busy flag, so no widget is
 * needed.
 */
#include "state/pairing_code_entry/pairing_code_entry_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

TEST(PairingCodeEntryModelTest, six_or_nine_characters_submit_and_only_nine_submit_by_themselves) {
  struct Case {
    const char* text;
    bool busy;
    bool canSubmit;
    bool byItself;
  };
  // Surrounding blanks do not count, so " 123456 " is six characters. Six wait for the button,
  // since they may be the start of a nine-character code; being busy blocks a submit of any valid
  // text.
  const Case cases[] = {
      {"12345", false, false, false},    {"123456", false, true, false}, {" 123456 ", false, true, false},
      {"12345678", false, false, false}, {"123456789", false, true, true}, {"123456", true, false, false},
  };
  for (const auto& [text, busy, canSubmit, byItself] : cases) {
    EXPECT_EQ(pairingCodeEntryCanSubmit(text, busy), canSubmit) << text << " busy " << busy;
    EXPECT_EQ(pairingCodeEntrySubmitsByItself(text), byItself) << text;
  }
}

TEST(PairingCodeEntryModelTest, the_entry_reads_its_english_texts_and_shows_progress_while_busy) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  // Six characters would be enough, so it is the busy flag that turns canSubmit off. The error is
  // passed through and stays visible beside the progress.
  const auto model = pairingCodeEntryModel("123456", true, std::string("That code expired."), *english);
  EXPECT_EQ(model.heading, "Enter the code from your phone");
  EXPECT_EQ(model.subheading, "On your phone: open Vessa Link and tap Show pairing code.");
  EXPECT_EQ(model.hint, "6-digit code");
  EXPECT_EQ(model.connectLabel, "Connect");
  EXPECT_TRUE(model.showsProgress);
  EXPECT_FALSE(model.canSubmit);
  EXPECT_EQ(model.error, "That code expired.");
}

}  // namespace
}  // namespace vessa
