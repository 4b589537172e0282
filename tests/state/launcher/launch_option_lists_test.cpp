/*
 * Checks how the launcher builds its option lists and labels from three sources: the built-in
 * options, the values probed from the CLI and the value currently chosen. Probed values narrow the
 * built-in list, and the current value is added back when missing, so a stored choice never
 * vanishes from its own picker.
 */
#include "state/launcher/launch_option_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

std::vector<std::string> valuesOf(const std::vector<LaunchOption>& options) {
  std::vector<std::string> values;
  for (const auto& option : options) values.push_back(option.value);
  return values;
}

class LaunchOptionListsTest : public ::testing::Test {
 protected:
  const AppLocalizations& texts() const { return *english_; }
  std::shared_ptr<const AppLocalizations> english_ = lookupAppLocalizations(AppLocale{"en"});
};

// With nothing probed, the whole built-in list stays. Otherwise built-in entries the probe lacks
// are dropped, except the empty default, and unknown values get a label made from their text:
// "seatbelt-extra" becomes "Seatbelt Extra".
TEST_F(LaunchOptionListsTest, probed_values_narrow_the_built_in_list_and_the_current_value_stays_selectable) {
  struct Case {
    const char* name;
    std::vector<LaunchOption> builtIn;
    std::vector<std::string> probed;
    std::string current;
    std::vector<std::string> values;
    std::string lastLabel;
  };
  const std::vector<Case> cases = {
      {"Claude, nothing probed: the default goes last", claudePermissionOptions(texts()), {}, "auto",
       {"auto", "acceptEdits", "plan", "dontAsk", "manual", "bypassPermissions", ""}, "CLI default"},
      {"Codex sandbox with a value the list lacks", codexSandboxOptions(texts()), {"workspace-write", "seatbelt-extra"},
       "", {"", "workspace-write", "seatbelt-extra"}, "Seatbelt Extra"},
      {"a current Grok mode no one knows", grokPermissionOptions(texts()), {"default", "auto"}, " yolo ",
       {"default", "auto", "yolo"}, "Yolo"},
      {"a reported empty value adds nothing", codexApprovalOptions(texts()), {"never", ""}, "never", {"", "never"},
       "Never ask"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = dynamicFromProbe(c.probed, c.builtIn, c.current);
    EXPECT_EQ(valuesOf(options), c.values);
    // The last option is the telling one: it is either the default or the value that had to be
    // added.
    EXPECT_EQ(options.back().label, c.lastLabel);
  }
}

// Here the added value is trimmed but keeps its own text as label, so " cached " becomes "cached"
// and not "Cached".
TEST_F(LaunchOptionListsTest, a_missing_current_value_is_added_as_it_stands_and_a_blank_one_adds_nothing) {
  const auto options = searchOptions(texts());
  EXPECT_EQ(withSelectedOption(options, "  "), options);
  EXPECT_EQ(withSelectedOption(options, "on"), options);
  EXPECT_EQ(withSelectedOption(options, " cached ").back(), (LaunchOption{"cached", "cached"}));
  EXPECT_EQ(piChipLabel(texts(), PiFlavor::omp), "Pi · OMP");
  EXPECT_EQ(piChipLabel(texts(), PiFlavor::pi), "Pi");
  EXPECT_EQ(valuesOf(antigravityPermissionOptions(texts())),
            (std::vector<std::string>{"default", "accept-edits", "plan", "skip-permissions"}));
}

// The effort is shown in lower case after the model. If only one of the two is set, the label says
// the CLI decides the other; if neither is, it shortens to "CLI defaults".
TEST_F(LaunchOptionListsTest, the_model_pill_names_what_the_cli_decides_by_itself) {
  struct Case {
    std::string effort, word, model, expected;
  };
  const std::vector<Case> cases = {
      {"HIGH", "reasoning", "GPT-5", "GPT-5 (high)"},
      {"", "thinking", " ", "CLI defaults"},
      {"low", "reasoning", "", "CLI default model (low)"},
      {"", "thinking", "Opus 4.5", "Opus 4.5 (CLI default thinking)"},
  };
  for (const auto& c : cases) EXPECT_EQ(modelConfigLabel(c.effort, c.word, texts(), c.model), c.expected) << c.expected;
}

}  // namespace
}  // namespace vessa
