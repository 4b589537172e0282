/*
 * Checks the wording shown for session activity in English: stored reasons are mapped to catalogue
 * texts where one differs and otherwise appear unchanged, and each tested brand has its own
 * thinking phrase.
 */
#include "state/discovery/session_activity_texts.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

const AppLocalizations& english() {
  // Static, so the returned reference stays valid after the call and the lookup happens once.
  static const auto texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

TEST(SessionActivityTexts, stored_reasons_read_through_the_catalogue) {
  // An absent reason stays absent. "Waiting on your answer" and "Compacting" come out reworded;
  // the rest must come out exactly as stored, including those that carry a command, path or
  // address.
  const struct {
    std::optional<std::string> stored;
    std::optional<std::string> shown;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"Thinking", "Thinking"},
      {"Waiting on your answer", "Waiting for your answer"},
      {"Compacting", "Compacting context"},
      {"Running npm test", "Running npm test"},
      {"Searching the web", "Searching the web"},
      {"Searching src/", "Searching src/"},
      {"Delegating: review", "Delegating: review"},
      {"Fetching https://x", "Fetching https://x"},
      {"Overloaded (529)", "Overloaded (529)"},
  };
  for (const auto& c : cases) EXPECT_EQ(localizedSessionActivityReason(english(), c.stored), c.shown);
}

TEST(SessionActivityTexts, thinking_phrase_per_brand) {
  EXPECT_EQ(agentThinkingPhrase(english(), AgentBrand::claude), "Claude is thinking…");
  EXPECT_EQ(agentThinkingPhrase(english(), AgentBrand::codex), "Codex is reasoning…");
  EXPECT_EQ(agentThinkingPhrase(english(), AgentBrand::zai), "Z.ai is thinking…");
  EXPECT_EQ(agentThinkingPhrase(english(), AgentBrand::antigravity), "Antigravity is thinking…");
}

}  // namespace
}  // namespace vessa
