/*
 * Checks how far the terminal is sunk, when the keyboard counts as up, and how the input-assist
 * menu's values map back to modes. The sink table starts each row from one Claude terminal that
 * does sink and then changes it, so a differing result comes from that row's change.
 */
#include "state/frame_bars/terminal_sink.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/frame_bars/input_assist_menu.h"

namespace vessa {
namespace {

TerminalSinkInputs claudeTerminal() {
  TerminalSinkInputs inputs;
  inputs.hasTab = true;
  inputs.agent = AgentKind::claude;
  inputs.terminalView = true;
  inputs.attachCommand = true;
  // The first pair is the entry used with the keyboard up (40), the second the one used with it
  // down (120).
  inputs.controls = TerminalControlsPrefs({true, 40}, {true, 120}, {true, 200}, {true, 200});
  return inputs;
}

TEST(TerminalSink, only_an_attached_claude_terminal_sinks_by_its_entry_for_the_keyboard) {
  struct Row {
    const char* name;
    std::function<void(TerminalSinkInputs&)> change;
    TerminalSink expected;
  };
  // A drag's preview replaces the stored amount and sets the flag, so 250 gives {250, true}
  // instead of {120, false}. It counts only where the terminal may sink at all: with codex or
  // without a tab the same 250 gives {0, false}.
  const Row rows[] = {
      {"keyboard down", [](auto&) {}, {120, false}},
      {"keyboard up", [](auto& in) { in.keyboardUp = true; }, {40, false}},
      {"entry off", [](auto& in) { in.controls = in.controls.withSink({false, 120}, false); }, {0, false}},
      {"while dragging", [](auto& in) { in.preview = 250.0; }, {250, true}},
      {"codex never sinks", [](auto& in) { in.agent = AgentKind::codex; }, {0, false}},
      {"codex ignores a drag", [](auto& in) { in.agent = AgentKind::codex, in.preview = 250.0; }, {0, false}},
      {"account surface", [](auto& in) { in.accountSurface = true; }, {0, false}},
      {"chat view", [](auto& in) { in.terminalView = false; }, {0, false}},
      {"not attached", [](auto& in) { in.attachCommand = false; }, {0, false}},
      {"no tab", [](auto& in) { in.hasTab = false, in.preview = 250.0; }, {0, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto inputs = claudeTerminal();
    row.change(inputs);
    EXPECT_EQ(terminalSink(inputs), row.expected);
  }
}

TEST(TerminalSink, the_keyboard_counts_as_up_for_the_system_one_or_the_assist_keyboard) {
  // Either source is enough, but the assist panel counts just in keyboard mode; its keys mode with
  // a system value of 0 leaves the keyboard down.
  EXPECT_TRUE(terminalKeyboardUp(1, InputAssistMode::hidden));
  EXPECT_TRUE(terminalKeyboardUp(0, InputAssistMode::keyboard));
  EXPECT_FALSE(terminalKeyboardUp(0, InputAssistMode::keys));
}

TEST(InputAssistMenu, each_choice_closes_with_its_mode_and_anything_else_selects_nothing) {
  const auto english = lookupAppLocalizations(AppLocale{"en"});
  const auto choices = inputAssistMenuChoices(*english);
  ASSERT_EQ(choices.size(), 4u);
  EXPECT_EQ(choices[0].label, english->shellQuickKeys());
  EXPECT_EQ(choices[3].label, english->shellHide());
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.value);
    EXPECT_EQ(inputAssistMenuResult(choice.value), choice.mode);
  }
  EXPECT_EQ(inputAssistMenuResult(std::nullopt), std::nullopt);
  // A value that belongs to no choice gives the same empty result as no value at all.
  EXPECT_EQ(inputAssistMenuResult("confirmed"), std::nullopt);
}

}  // namespace
}  // namespace vessa
