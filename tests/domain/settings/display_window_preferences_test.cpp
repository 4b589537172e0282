#include "domain/settings/display_window_preferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vessa {

void PrintTo(const DisplayWindowPrefs& prefs, std::ostream* out) { *out << prefs.encode(); }

namespace {

TEST(DisplayWindowPrefsTest, text_that_cannot_hold_a_window_reads_as_no_record) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"absent", std::nullopt},
      {"not JSON", "{mode"},
      {"not an object", R"(["mini"])"},
      {"zero width", R"({"miniWidth":0})"},
      {"negative width", R"({"miniWidth":-5})"},
      {"width as text", R"({"miniWidth":"wide"})"},
      {"position as text", R"({"theatreTop":"10"})"},
      {"controls as a boolean", R"({"fullScreenControlsY":true})"},
      {"audio as text", R"({"audioEnabled":"true"})"},
      {"host audio as a number", R"({"muteHostAudio":0})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DisplayWindowPrefs::decode(text), std::nullopt);
  }
}

TEST(DisplayWindowPrefsTest, readable_text_falls_back_field_by_field) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(DisplayWindowPrefs&)> expectedChange;  // applied to the defaults
  };
  const std::vector<Case> cases = {
      {"an empty object is the default window", "{}", [](DisplayWindowPrefs&) {}},
      {"full screen is no window mode to return to", R"({"mode":"fullScreen","lastWindowMode":"fullScreen"})",
       [](DisplayWindowPrefs& p) { p.mode = DisplayViewMode::fullScreen; }},
      {"unknown and misplaced names take the defaults", R"({"mode":"huge","lastWindowMode":7,"twoFingerMode":"both"})",
       [](DisplayWindowPrefs&) {}},
      {"only the JSON value true turns a toggle on", R"({"quickAccessEnabled":"true","coverScreenEnabled":true})",
       [](DisplayWindowPrefs& p) { p.coverScreenEnabled = true; }},
      {"audio flags default to on, also when null", R"({"audioEnabled":null,"muteHostAudio":false})",
       [](DisplayWindowPrefs& p) { p.muteHostAudio = false; }},
      {"an empty host is no host", R"({"openHostId":""})", [](DisplayWindowPrefs&) {}},
      {"a host that is not text is no host", R"({"openHostId":12})", [](DisplayWindowPrefs&) {}},
      {"controls are clamped", R"({"fullScreenControlsX":3,"fullScreenControlsY":-1.5})",
       [](DisplayWindowPrefs& p) {
         p.fullScreenControlsX = 1;
         p.fullScreenControlsY = -1;
       }},
      {"positions are taken without a range check",
       R"({"miniLeft":-40,"miniTop":12.5,"theatreLeft":9000,"theatreTop":null,)"
       R"("miniWidth":300,"twoFingerMode":"remote"})",
       [](DisplayWindowPrefs& p) {
         p.miniLeft = -40;
         p.miniTop = 12.5;
         p.theatreLeft = 9000;
         p.miniWidth = 300;
         p.twoFingerMode = DisplayTwoFingerMode::remote;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayWindowPrefs expected;
    c.expectedChange(expected);
    EXPECT_EQ(DisplayWindowPrefs::decode(c.text), expected);
  }
}

TEST(DisplayWindowPrefsTest, numbers_that_are_not_finite_count_as_missing) {
  Json value = {{"miniLeft", std::numeric_limits<double>::infinity()},
                {"miniWidth", std::numeric_limits<double>::quiet_NaN()},
                {"fullScreenControlsY", -std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(DisplayWindowPrefs::fromJson(value), DisplayWindowPrefs{});
}

TEST(DisplayWindowPrefsTest, stored_form_has_every_key_in_order_and_reads_back_equal) {
  DisplayWindowPrefs defaults;
  EXPECT_EQ(defaults.encode(),
            R"({"mode":"mini","lastWindowMode":"mini","miniLeft":null,"miniTop":null,"miniWidth":420.0,)"
            R"("theatreLeft":null,"theatreTop":null,"fullScreenControlsX":0.0,"fullScreenControlsY":1.0,)"
            R"("twoFingerMode":"viewport","quickAccessEnabled":false,"coverScreenEnabled":false,)"
            R"("audioEnabled":true,"muteHostAudio":true,"openHostId":null})");

  DisplayWindowPrefs placed{.mode = DisplayViewMode::theatre,
                            .lastWindowMode = DisplayViewMode::theatre,
                            .miniLeft = 10,
                            .miniTop = 20.5,
                            .miniWidth = 512,
                            .theatreLeft = -3,
                            .theatreTop = 4,
                            .fullScreenControlsX = -0.25,
                            .fullScreenControlsY = 0.5,
                            .twoFingerMode = DisplayTwoFingerMode::remote,
                            .quickAccessEnabled = true,
                            .coverScreenEnabled = true,
                            .audioEnabled = false,
                            .muteHostAudio = false,
                            .openHostId = "host-a"};
  auto read = DisplayWindowPrefs::decode(placed.encode());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, placed);
  EXPECT_EQ(read->hash(), placed.hash());
  EXPECT_NE(placed, placed.copyWith({.muteHostAudio = true}));
}

TEST(DisplayWindowPrefsTest, copy_with_changes_only_the_toggles_and_can_clear_the_host) {
  DisplayWindowPrefs open{.mode = DisplayViewMode::theatre, .miniLeft = 5, .openHostId = "host-a"};

  auto toggled = open.copyWith({.quickAccessEnabled = true, .audioEnabled = false});
  auto expected = open;
  expected.quickAccessEnabled = true;
  expected.audioEnabled = false;
  EXPECT_EQ(toggled, expected);

  auto closed = open.copyWith({.clearOpenHostId = true});
  EXPECT_EQ(closed.openHostId, std::nullopt);
  EXPECT_EQ(closed.mode, DisplayViewMode::theatre);
  EXPECT_EQ(open.copyWith({}), open) << "nothing given keeps everything, the host included";
}

}  // namespace
}  // namespace vessa
