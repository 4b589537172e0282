/*
 * Checks how a colour scheme becomes the keyboard's palette and how a key's look and pressed state
 * pick colours from it. KbPalette::of derives fills, texts and blended pressed faces from the
 * scheme, and kbKeyColors then chooses a fill and text pair from that palette. The tests share one
 * hand-made scheme and change single roles of it where a fallback is wanted.
 */
#include "state/terminal/kb_palette.h"

#include <gtest/gtest.h>

#include <vector>

#include "theme/color_scheme.h"

namespace vessa {
namespace {

// Roles far apart, so that a colour taken from the wrong role shows.
ColorScheme handMadeScheme() {
  ColorScheme scheme;
  scheme.tertiaryContainer = 0xFF000000;
  scheme.onTertiaryContainer = 0xFFFFFFFF;
  scheme.tertiary = 0xFF103050;
  scheme.onTertiary = 0xFFF0E0D0;
  scheme.secondary = 0xFF205020;
  scheme.onSecondary = 0xFFE0FFE0;
  scheme.secondaryContainer = 0xFF0000FF;
  scheme.onSecondaryContainer = 0xFFFFFF00;
  scheme.primary = 0xFF800000;
  scheme.onPrimary = 0xFFFFEEEE;
  return scheme;
}

TEST(KbPalette, pressed_faces_lay_the_on_colour_at_fourteen_percent_over_the_fill) {
  const auto palette = KbPalette::of(handMadeScheme());
  EXPECT_EQ(palette.surface, 0u) << "transparent";
  // White at 14 % over black is 36 of 255 in each channel.
  EXPECT_EQ(palette.keyPressedFill, 0xFF242424u);
  // Yellow at 14 % over blue: red and green rise to 36, blue falls to 219.
  EXPECT_EQ(palette.accentPressedFill, 0xFF2424DBu);
}

TEST(KbPalette, a_scheme_without_tertiary_or_secondary_container_falls_back_to_secondary) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*strip)(ColorScheme&);
    Argb armedFill, armedText, accentFill, accentText;
  };
  // A role set to 0 counts as missing. Fill and text fall back as a pair: without tertiary the
  // armed text becomes onSecondary, 0xFFE0FFE0, although onTertiary is still set.
  const std::vector<Case> cases = {
      {"every role", [](ColorScheme&) {}, 0xFF103050, 0xFFF0E0D0, 0xFF0000FF, 0xFFFFFF00},
      {"no tertiary", [](ColorScheme& s) { s.tertiary = 0; }, 0xFF205020, 0xFFE0FFE0, 0xFF0000FF, 0xFFFFFF00},
      {"no secondary container", [](ColorScheme& s) { s.secondaryContainer = 0; }, 0xFF103050, 0xFFF0E0D0,
       0xFF205020, 0xFFE0FFE0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scheme = handMadeScheme();
    c.strip(scheme);
    const auto palette = KbPalette::of(scheme);
    EXPECT_EQ(palette.armedFill, c.armedFill);
    EXPECT_EQ(palette.armedText, c.armedText);
    EXPECT_EQ(palette.accentFill, c.accentFill);
    EXPECT_EQ(palette.accentText, c.accentText);
    // Locked keys take primary and onPrimary, which no case strips, so the expected values are the
    // same throughout.
    EXPECT_EQ(palette.lockedFill, 0xFF800000u);
    EXPECT_EQ(palette.lockedText, 0xFFFFEEEEu);
  }
}

TEST(KbPalette, each_look_has_its_face_and_label_and_pressed_keys_take_the_pressed_face) {
  const auto palette = KbPalette::of(handMadeScheme());
  struct Case {
    KbKeyLook look;
    bool pressed;
    KbKeyColors expected;
  };
  // Once pressed, armed and locked keys lose their own colours and look like a pressed normal key.
  // Accent keys have a pressed fill of their own, 0xFF2424DB, and keep their text colour.
  const std::vector<Case> cases = {
      {KbKeyLook::normal, false, {0xFF000000, 0xFFFFFFFF}},
      {KbKeyLook::normal, true, {0xFF242424, 0xFFFFFFFF}},
      {KbKeyLook::armed, false, {0xFF103050, 0xFFF0E0D0}},
      {KbKeyLook::armed, true, {0xFF242424, 0xFFFFFFFF}},
      {KbKeyLook::locked, false, {0xFF800000, 0xFFFFEEEE}},
      {KbKeyLook::locked, true, {0xFF242424, 0xFFFFFFFF}},
      {KbKeyLook::accent, false, {0xFF0000FF, 0xFFFFFF00}},
      {KbKeyLook::accent, true, {0xFF2424DB, 0xFFFFFF00}},
  };
  for (const auto& c : cases) {
    // Look and pressed state are packed into one number: a trace of n means look n / 2, and an odd
    // n means pressed.
    SCOPED_TRACE(static_cast<int>(c.look) * 2 + c.pressed);
    EXPECT_EQ(kbKeyColors(palette, c.look, c.pressed), c.expected);
  }
}

}  // namespace
}  // namespace vessa
