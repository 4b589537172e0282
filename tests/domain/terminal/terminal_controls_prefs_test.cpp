/*
 * Checks reading, clamping, changing and writing the stored terminal control settings: on/off and
 * pixel entries for claude and codex with the keyboard up or down, plus one cluster distance. Bad
 * input is replaced part by part, so one broken value does not discard its neighbours. The
 * expected values are built from a default object, so the tests compare whole settings.
 */
#include "domain/terminal/terminal_controls_prefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vessa {

// Lets the test framework show the encoded text when a comparison fails. It stands outside the
// unnamed namespace because the framework finds it by argument-dependent lookup in the namespace
// of the type.
void PrintTo(const TerminalControlsPrefs& prefs, std::ostream* out) { *out << prefs.encode(); }

namespace {

using Changes = TerminalControlsPrefs::Changes;

TEST(TerminalControlsPrefsTest, missing_or_malformed_parts_take_their_defaults) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    Changes expectedChanges;  // applied to the defaults
    std::optional<double> clusterBottom;
  };
  // A number outside 0 to 320 is clamped, so 500 becomes 320 and -5 becomes 0. A value of the
  // wrong type takes its default instead: the string "200" gives 96, and "yes" gives false.
  const std::vector<Case> cases = {
      {"no stored text", std::nullopt, {}},
      {"empty text", "", {}},
      {"an array", "[]", {}},
      {"not JSON", "{sink", {}},
      {"a sink that is not an object", R"({"sink":[],"clusterBottom":12})", {}, 12},
      {"one entry given, the rest default", R"({"sink":{"claude":{"kbUp":{"on":true,"px":120}}}})",
       {.claudeKbUp = {{true, 120}}}},
      {"pixels above the range", R"({"sink":{"claude":{"kbUp":{"on":true,"px":500}}}})",
       {.claudeKbUp = {{true, 320}}}},
      {"on not a boolean, pixels below the range", R"({"sink":{"claude":{"kbDown":{"on":"yes","px":-5}}}})",
       {.claudeKbDown = {{false, 0}}}},
      {"pixels a string", R"({"sink":{"claude":{"kbUp":{"on":true,"px":"200"}}}})", {.claudeKbUp = {{true, 96}}}},
      {"codex read as stored", R"({"sink":{"codex":{"kbDown":{"on":true,"px":10}}},"clusterBottom":"low"})",
       {.codexKbDown = {{true, 10}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto expected = TerminalControlsPrefs().copyWith(c.expectedChanges);
    if (c.clusterBottom) {
      // The four entries are carried over unchanged, so only the cluster distance differs from
      // what the changes produced.
      expected = TerminalControlsPrefs(expected.claudeKbUp(), expected.claudeKbDown(), expected.codexKbUp(),
                                       expected.codexKbDown(), *c.clusterBottom);
    }
    EXPECT_EQ(TerminalControlsPrefs::fromJson(c.text), expected);
  }
}

TEST(TerminalControlsPrefsTest, every_construction_keeps_pixels_finite_and_in_range) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // JSON text cannot carry these; a value built in memory can.
  Json stored = Json::object();
  stored["sink"]["claude"]["kbDown"] = Json{{"on", true}, {"px", infinity}};
  stored["clusterBottom"] = nan;
  // Reading a non-finite pixel value falls back to the default 96 and keeps `on`, whereas building
  // an entry directly, as below, turns it into 0.
  EXPECT_EQ(TerminalControlsPrefs::fromJsonValue(stored), TerminalControlsPrefs().withSink({true, 96}, false));
  EXPECT_EQ(TerminalSinkEntry(true, nan).px(), 0);
  EXPECT_EQ(TerminalSinkEntry(true, infinity).px(), 0);
  // Copying clamps as construction does, so a change cannot bring in a value beyond 320.
  EXPECT_EQ(TerminalSinkEntry(true, 96).copyWith({.px = 900}).px(), 320);
  EXPECT_EQ(TerminalSinkEntry(true, 96).copyWith({.on = false}), TerminalSinkEntry(false, 96));
  const TerminalControlsPrefs prefs({}, {}, {}, {}, nan);
  EXPECT_EQ(prefs.clusterBottom(), 40);
}

TEST(TerminalControlsPrefsTest, with_sink_replaces_the_claude_entry_of_that_keyboard_state_only) {
  const TerminalControlsPrefs defaults;
  // The second argument picks the keyboard state, true for up. The call returns a new object, so
  // `defaults` can serve again below for the comparison.
  const auto up = defaults.withSink({true, 150}, true);
  EXPECT_EQ(up.sinkFor(true), TerminalSinkEntry(true, 150));
  EXPECT_EQ(up.sinkFor(false), defaults.claudeKbDown());
  const auto down = defaults.withSink({true, 20}, false);
  EXPECT_EQ(down.sinkFor(false), TerminalSinkEntry(true, 20));
  EXPECT_EQ(down.claudeKbUp(), defaults.claudeKbUp());
  EXPECT_EQ(down.codexKbDown(), defaults.codexKbDown());
}

TEST(TerminalControlsPrefsTest, stored_form_reads_back_equal) {
  const TerminalControlsPrefs defaults;
  // Rows written by earlier builds hold exactly this text.
  EXPECT_EQ(defaults.encode(),
            R"({"sink":{"claude":{"kbUp":{"on":false,"px":96.0},"kbDown":{"on":false,"px":96.0}},)"
            R"("codex":{"kbUp":{"on":false,"px":64.0},"kbDown":{"on":false,"px":64.0}}},"clusterBottom":40.0})");
  EXPECT_EQ(TerminalControlsPrefs::fromJson(defaults.encode()), defaults);

  // Claude up, codex down and the cluster distance differ from the defaults here, so a part
  // dropped or swapped in writing or reading would show.
  const TerminalControlsPrefs moved({true, 150}, {false, 96}, {false, 64}, {true, 10}, 72);
  EXPECT_EQ(TerminalControlsPrefs::fromJson(moved.encode()), moved);
  EXPECT_NE(moved.hash(), defaults.hash());
}

}  // namespace
}  // namespace vessa
