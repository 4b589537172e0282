#include "l10n/english_kept_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

// State code keeps some failures in English; the view finds the message a
// text came from and words it in German, keeping what the host or program
// put into it.
TEST(EnglishKeptTexts, an_english_failure_is_worded_in_the_view_language_and_any_other_text_is_not) {
  const auto german = lookupAppLocalizations(AppLocale{"de"});
  constexpr FixedText known[] = {&AppLocalizations::appsWindowNotClosed, &AppLocalizations::sessionHostNotConnected};
  const std::string notClosed(englishAppLocalizations().appsWindowNotClosed());
  EXPECT_EQ(rewordedFromEnglish(*german, notClosed, known), std::string(german->appsWindowNotClosed()));
  EXPECT_EQ(rewordedFromEnglish(*german, notClosed + ".", known), std::nullopt);
  EXPECT_EQ(rewordedFromEnglish(*german, "permission denied (publickey)", known), std::nullopt);

  struct Case {
    std::string message;
    std::optional<std::string> worded;
  };
  const auto phase = &AppLocalizations::editorHostConnectionUnavailable;
  const Case cases[] = {
      // The argument between the lead and the tail is kept as it came.
      {englishAppLocalizations().editorHostConnectionUnavailable("connecting"),
       german->editorHostConnectionUnavailable("connecting")},
      {englishAppLocalizations().editorHostConnectionUnavailable("a (b)"),
       german->editorHostConnectionUnavailable("a (b)")},
      // The lead without its tail, or the tail alone, is another text.
      {"Host connection unavailable (phase: connecting", std::nullopt},
      {"connecting)", std::nullopt},
  };
  for (const auto& [message, worded] : cases) {
    EXPECT_EQ(rewordedFromEnglish(*german, message, phase), worded) << message;
  }
  EXPECT_NE(german->editorHostConnectionUnavailable("x"), englishAppLocalizations().editorHostConnectionUnavailable("x"));
}

}  // namespace
}  // namespace vessa
