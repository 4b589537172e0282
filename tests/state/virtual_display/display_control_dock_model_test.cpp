#include "state/virtual_display/display_control_dock_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

const AppLocalizations& english() {
  static const std::shared_ptr<const AppLocalizations> texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

VdSourcePreference mirrorOf(std::optional<std::int64_t> displayId) {
  VdSourcePreference preference;
  preference.displayId = displayId;
  return preference;
}

VdSourcePreference virtualOf(VdVirtualAspect aspect) {
  VdSourcePreference preference;
  preference.mode = "virtual";
  preference.virtualAspect = aspect;
  return preference;
}

VdSourcePreference appOf(std::string bundleId) {
  VdSourcePreference preference;
  preference.mode = "app";
  preference.bundleId = std::move(bundleId);
  return preference;
}

VdApplication editor(int windows) {
  VdApplication app;
  app.bundleId = "org.editor";
  app.name = "Editor";
  for (int i = 0; i < windows; ++i) app.windows.push_back(VdWindow{.id = 10 + i, .title = i == 0 ? "Notes" : "Draft"});
  return app;
}

DisplayDockInputs base() {
  DisplayDockInputs in;
  in.width = 800;
  in.compact = true;
  in.hostId = "mini";
  in.hostName = "Mini";
  in.selectedProjectHostId = "mini";
  in.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false}, VdDisplay{2, "Studio", 5120, 2880, 2.0}};
  return in;
}

TEST(DisplayControlDockModelTest, the_chip_names_the_shown_source_and_says_what_a_press_does) {
  struct Case {
    const char* name;
    std::function<void(DisplayDockInputs&)> arrange;
    std::string label;
    std::string tooltip;
    bool opensPicker;
  };
  const Case cases[] = {
      {"the primary display", [](auto& in) { in.preference = mirrorOf(std::nullopt); }, "Primary",
       "Display source: Primary. Select to choose another source.", true},
      {"a listed display", [](auto& in) { in.preference = mirrorOf(2); }, "Studio",
       "Display source: Studio. Select to choose another source.", true},
      {"a display the host no longer lists", [](auto& in) { in.preference = mirrorOf(9); }, "Display",
       "Display source: Display. Select to choose another source.", true},
      {"the virtual display", [](auto& in) { in.preference = virtualOf(VdVirtualAspect::sixteenTen); },
       "Virtual · 16:10", "Display source: Virtual · 16:10. Select to choose another source.", true},
      {"a host that only offers its primary display, whatever is stored",
       [](auto& in) {
         in.primaryOnly = true;
         in.preference = virtualOf(VdVirtualAspect::threeTwo);
       },
       "Primary", "Display source: Primary. Sign in on the primary display to unlock other sources.", false},
      {"an app whose session fell back to mirroring shows the display",
       [](auto& in) {
         in.preference = appOf("org.editor");
         in.preference.displayId = 2;
         in.createMode = "mirror";
         in.applications = {editor(2)};
       },
       "Studio", "Display source: Studio. Select to choose another source.", true},
      {"an app with one window shows its name",
       [](auto& in) {
         in.preference = appOf("org.editor");
         in.applications = {editor(1)};
         in.selectedWindowId = 10;
       },
       "Editor", "Display source: Editor. Select to choose another source.", true},
      {"an app with two windows adds the shown window's title",
       [](auto& in) {
         in.preference = appOf("org.editor");
         in.applications = {editor(2)};
         in.selectedWindowId = 11;
       },
       "Editor · Draft", "Display source: Editor · Draft. Select to choose another source.", true},
      {"an app the session does not list is named by its bundle id",
       [](auto& in) { in.preference = appOf("org.viewer"); }, "org.viewer",
       "Display source: org.viewer. Select to choose another source.", true},
      {"another project's host leads with this host's name",
       [](auto& in) {
         in.selectedProjectHostId = "tower";
         in.preference = mirrorOf(2);
       },
       "Mini · Studio", "Display source: Mini · Studio. Select to choose another source.", true},
      {"no project selected: no host name",
       [](auto& in) {
         in.selectedProjectHostId.reset();
         in.preference = mirrorOf(2);
       },
       "Studio", "Display source: Studio. Select to choose another source.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = base();
    c.arrange(in);
    const auto chip = displayDockView(in, english()).chip;
    EXPECT_EQ(chip.label, c.label);
    EXPECT_EQ(chip.tooltip, c.tooltip);
    EXPECT_EQ(chip.opensPicker, c.opensPicker);
  }
}

TEST(DisplayControlDockModelTest, the_buttons_follow_the_mode_and_close_names_what_it_stops) {
  struct Case {
    const char* name;
    std::function<void(DisplayDockInputs&)> arrange;
    std::vector<std::string> tooltips;
  };
  const Case cases[] = {
      {"windowed, mirroring", [](auto&) {},
       {"Keyboard is hidden. Select to show.", "Full-screen mode is off. Select to enter.",
        "Theatre mode is off. Select to enter.", "Stop mirroring the display"}},
      {"theatre, keyboard shown, virtual",
       [](auto& in) {
         in.theatre = true;
         in.keyboardVisible = true;
         in.preference = virtualOf(VdVirtualAspect::fourThree);
       },
       {"Keyboard is shown. Select to hide.", "Full-screen mode is off. Select to enter.",
        "Theatre mode is on. Select to exit.", "Close the virtual display"}},
      {"full screen has no theatre button; an app",
       [](auto& in) {
         in.fullScreen = true;
         in.preference = appOf("org.editor");
       },
       {"Keyboard is hidden. Select to show.", "Full-screen mode is on. Select to exit.",
        "Stop mirroring the app window"}},
      {"primary only closes a mirror whatever is stored",
       [](auto& in) {
         in.primaryOnly = true;
         in.preference = appOf("org.editor");
       },
       {"Keyboard is hidden. Select to show.", "Full-screen mode is off. Select to enter.",
        "Theatre mode is off. Select to enter.", "Stop mirroring the display"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = base();
    c.arrange(in);
    const auto view = displayDockView(in, english());
    std::vector<std::string> tooltips;
    for (const auto& button : view.buttons) tooltips.push_back(button.tooltip);
    EXPECT_EQ(tooltips, c.tooltips);
    EXPECT_EQ(view.buttons.front().selected, in.keyboardVisible) << "the keyboard button is lit while shown";
    EXPECT_EQ(view.buttons.front().icon, in.keyboardVisible ? KitIcon::keyboardArrowDown : KitIcon::keyboard);
  }
}

TEST(DisplayControlDockModelTest, the_chip_gets_the_width_the_buttons_leave_and_drops_its_label_under_100) {
  struct Case {
    double width;
    bool compact;
    bool fullScreen;
    double chipLimit;
    double labelLimit;
    bool hidden;
  };
  // Windowed: four 36 slots; full screen: three 48 slots (no theatre).
  const Case cases[] = {
      {400, true, false, 256, 196, false},  {243, true, false, 99, 39, true},  {244, true, false, 100, 40, false},
      {150, true, false, 54, 0, true},      {900, true, false, 300, 240, false}, {500, false, true, 300, 240, false},
      {243, false, true, 99, 39, true},     {260, false, true, 116, 56, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << (c.fullScreen ? " full screen" : " windowed"));
    auto in = base();
    in.width = c.width;
    in.compact = c.compact;
    in.fullScreen = c.fullScreen;
    const auto view = displayDockView(in, english());
    EXPECT_DOUBLE_EQ(view.chip.widthLimit, c.chipLimit);
    EXPECT_DOUBLE_EQ(view.chip.labelWidthLimit, c.labelLimit);
    EXPECT_EQ(view.chip.hideLabel, c.hidden);
    EXPECT_DOUBLE_EQ(view.minHeight, c.compact ? 36 : 48);
  }
}

}  // namespace
}  // namespace vessa
