#include "domain/terminal/terminal_controls_prefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vessa {

void PrintTo(const TerminalControlsPrefs& prefs, std::ostream* out) { *out << prefs.encode(); }

namespace {

TEST(TerminalControlsPrefsTest, missing_or_malformed_parts_take_their_defaults) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::function<void(TerminalControlsPrefs&)> expectedChange;  // applied to the defaults
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, [](TerminalControlsPrefs&) {}},
      {"not JSON", "{sink", [](TerminalControlsPrefs&) {}},
      {"not an object", "[1]", [](TerminalControlsPrefs&) {}},
      {"a sink that is not an object", R"({"sink":[],"clusterBottom":12})",
       [](TerminalControlsPrefs& p) { p.clusterBottom = 12; }},
      {"one entry given, the rest default", R"({"sink":{"claude":{"kbUp":{"on":true,"px":120}}}})",
       [](TerminalControlsPrefs& p) { p.claude.kbUp = {true, 120}; }},
      {"pixels are clamped", R"({"sink":{"claude":{"kbDown":{"px":999}},"codex":{"kbUp":{"px":-4}}}})",
       [](TerminalControlsPrefs& p) {
         p.claude.kbDown.px = 320;
         p.codex.kbUp.px = 0;
       }},
      {"wrong kinds fall back one value at a time",
       R"({"sink":{"codex":{"kbDown":{"on":"yes","px":"10"},"kbUp":{"on":true}}},"clusterBottom":"low"})",
       [](TerminalControlsPrefs& p) { p.codex.kbUp.on = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalControlsPrefs expected;
    c.expectedChange(expected);
    EXPECT_EQ(TerminalControlsPrefs::fromJson(c.text), expected);
  }
}

TEST(TerminalControlsPrefsTest, stored_form_reads_back_equal) {
  TerminalControlsPrefs defaults;
  EXPECT_EQ(defaults.encode(),
            R"({"sink":{"claude":{"kbUp":{"on":false,"px":96.0},"kbDown":{"on":false,"px":96.0}},)"
            R"("codex":{"kbUp":{"on":false,"px":64.0},"kbDown":{"on":false,"px":64.0}}},"clusterBottom":40.0})");

  TerminalControlsPrefs moved;
  moved.claude.kbUp = {true, 150};
  moved.codex.kbDown = {true, 10};
  moved.clusterBottom = 72;
  EXPECT_EQ(TerminalControlsPrefs::fromJson(moved.encode()), moved);
  EXPECT_NE(moved.hash(), defaults.hash());
}

}  // namespace
}  // namespace vessa
