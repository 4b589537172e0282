/*
 * A VdSourceSelection is driven with a preference and a picture of the host, and the create
 * request it decides on is checked. applyPreference and reconcileWindows settle which window is
 * selected; createStep then combines that with the displays, viewport and bitrate and answers
 * send, unchanged, holdForWake or stop. The selection keeps state between calls (the last create,
 * the selected window, rounds without windows), so the later tests depend on the order of their
 * calls.
 */
#include "domain/virtual_display/vd_source_selection.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

using Outcome = VdCreateStep::Outcome;

// Displays are neither primary nor asleep unless a test says so, since both flags steer which
// display is mirrored and whether the create waits.
VdDisplay display(std::int64_t id, bool primary = false, bool asleep = false) {
  return VdDisplay{id, "Display", 1920, 1080, 1.0, primary, asleep};
}

VdWindow window(std::int64_t id, bool onScreen = true) { return VdWindow{id, "", onScreen, 800, 600}; }

// Leaves the name and windowCount at their defaults; these tests tell applications apart by bundle
// id and look at the windows themselves.
VdApplication app(std::string bundleId, std::vector<VdWindow> windows) {
  VdApplication application;
  application.bundleId = std::move(bundleId);
  application.windows = std::move(windows);
  return application;
}

// Without an id the preference names no particular display, and the cases below then expect the
// primary one.
VdSourcePreference mirror(std::optional<std::int64_t> displayId = std::nullopt) {
  return {"mirror", displayId, std::nullopt, VdVirtualAspect::threeTwo};
}
VdSourcePreference showApp(std::string bundleId) { return {"app", std::nullopt, bundleId, VdVirtualAspect::threeTwo}; }
VdSourcePreference virtualOf(VdVirtualAspect aspect) { return {"virtual", std::nullopt, std::nullopt, aspect}; }

// An awake, ordinary host: known not to be headless, not limited to its primary display, and
// without a viewport. The bitrate is the one the expected requests repeat.
VdCreateInputs host(std::vector<VdDisplay> displays, std::vector<VdApplication> applications = {}) {
  return VdCreateInputs{.headless = false,
                        .primaryOnly = false,
                        .displays = std::move(displays),
                        .applications = std::move(applications),
                        .viewport = std::nullopt,
                        .bitrate = 6'000'000};
}

// The host's situation outranks the preference. A headless host turns even mirror(4) into a
// virtual display, and a primary-only host turns a virtual preference into a mirror of its primary
// display.
TEST(VdSourceSelection, the_create_request_follows_the_hosts_situation) {
  struct Case {
    const char* name;
    VdSourcePreference preference;
    VdCreateInputs inputs;
    Outcome outcome;
    Json request;  // checked when sent
  };
  auto headless = host({});
  // The display list stays empty here, yet the step must send, whereas a host that is not headless
  // and has no displays stops.
  headless.headless = true;
  auto primaryOnly = host({display(3), display(4, true)});
  primaryOnly.primaryOnly = true;
  auto unknown = host({display(1)});
  // This host does have an awake display, so the expected stop can come just from the missing
  // headless answer.
  unknown.headless = std::nullopt;
  auto sized = host({display(1)});
  // Half of 2560 x 1440 is 1280 x 720, which 16:10 narrows to 1152 x 720. The request carries that
  // size along with the full viewport in pixels.
  sized.viewport = std::pair{2560.0, 1440.0};
  // Sleep is judged by what the mode needs: a mirror waits when its own display sleeps although
  // display 2 is awake, while the virtual case here waits with both asleep. The headless case has
  // no viewport, so its size is the 3:2 default of 1440 x 960.
  const Case cases[] = {
      {"before the host says whether it is headless", mirror(), unknown, Outcome::stop, {}},
      {"a headless host always gets a virtual display", mirror(4), headless, Outcome::send,
       Json{{"op", "create"}, {"mode", "virtual"}, {"w", 1440}, {"h", 960}, {"scale", 2}, {"fps", 30},
            {"bitrate", 6'000'000}}},
      {"a primary-only host mirrors its primary display", virtualOf(VdVirtualAspect::sixteenNine), primaryOnly,
       Outcome::send,
       Json{{"op", "create"}, {"mode", "mirror"}, {"displayId", 4}, {"fps", 30}, {"bitrate", 6'000'000}}},
      {"the preferred display", mirror(2), host({display(1, true), display(2)}), Outcome::send,
       Json{{"op", "create"}, {"mode", "mirror"}, {"displayId", 2}, {"fps", 30}, {"bitrate", 6'000'000}}},
      {"no display to mirror", mirror(), host({}), Outcome::stop, {}},
      {"the mirrored display sleeps", mirror(), host({display(1, true, true), display(2)}), Outcome::holdForWake, {}},
      {"every display sleeps for a virtual one", virtualOf(VdVirtualAspect::threeTwo),
       host({display(1, true, true), display(2, false, true)}), Outcome::holdForWake, {}},
      {"an application that is not running yet is mirrored", showApp("org.editor"),
       host({display(1, true)}, {app("org.other", {window(9)})}), Outcome::send,
       Json{{"op", "create"}, {"mode", "mirror"}, {"displayId", 1}, {"fps", 30}, {"bitrate", 6'000'000}}},
      {"a running application with its first window", showApp("org.editor"),
       host({display(1, true)}, {app("org.editor", {window(5), window(6)})}), Outcome::send,
       Json{{"op", "create"}, {"mode", "app"}, {"displayId", 1}, {"bundleId", "org.editor"}, {"windowId", 5},
            {"fps", 30}, {"bitrate", 6'000'000}}},
      {"the viewport rides along and sizes a virtual display", virtualOf(VdVirtualAspect::sixteenTen), sized,
       Outcome::send,
       Json{{"op", "create"}, {"mode", "virtual"}, {"w", 1152}, {"h", 720}, {"scale", 2}, {"fps", 30},
            {"bitrate", 6'000'000}, {"viewportW", 2560}, {"viewportH", 1440}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new selection, because createStep compares against the last request and
    // could otherwise answer unchanged.
    VdSourceSelection selection(mirror(), nullptr);
    // The applications are passed along with the preference so that an app preference can pick its
    // first window before the create is built.
    selection.applyPreference(c.preference, c.inputs.applications);
    (void)selection.reconcileWindows(c.inputs.applications, c.inputs.primaryOnly, false);
    const auto step = selection.createStep(c.inputs);
    EXPECT_EQ(step.outcome, c.outcome);
    if (c.outcome == Outcome::send) {
      EXPECT_EQ(step.request, c.request);
      EXPECT_EQ(step.text, toJsonText(c.request)) << "members keep their order";
    }
  }
}

// createStep remembers a request as soon as it answers send; no separate confirmation is needed
// before the second call answers unchanged.
TEST(VdSourceSelection, an_unchanged_host_gets_one_create_and_any_forgetting_sends_again) {
  VdSourceSelection selection(mirror(), nullptr);
  const auto inputs = host({display(1, true)});
  EXPECT_EQ(selection.createStep(inputs).outcome, Outcome::send);
  EXPECT_EQ(selection.createStep(inputs).outcome, Outcome::unchanged) << "the second displays reply sends nothing";
  selection.forgetLastCreate();
  EXPECT_EQ(selection.createStep(inputs).outcome, Outcome::send);

  // Rewrites the bitrate in the remembered create. Inputs with 3'000'000 then match it, and going
  // back to 6'000'000 counts as a difference and is sent.
  selection.bitrateChanged(3'000'000);
  auto slower = inputs;
  slower.bitrate = 3'000'000;
  EXPECT_EQ(selection.createStep(slower).outcome, Outcome::unchanged) << "the accepted bitrate is what was sent";
  EXPECT_EQ(selection.createStep(inputs).outcome, Outcome::send);
}

TEST(VdSourceSelection, a_display_the_host_lost_mirrors_the_primary_and_resets_the_stored_choice_once) {
  // Display 7 is not among the host's displays 1 and 2, so the stored choice cannot be met.
  VdSourceSelection selection(VdSourcePreference{"mirror", 7, std::nullopt, VdVirtualAspect::sixteenNine}, nullptr);
  const auto inputs = host({display(1), display(2, true)});
  const auto first = selection.createStep(inputs);
  ASSERT_EQ(first.outcome, Outcome::send);
  EXPECT_EQ(first.request["displayId"], 2);
  ASSERT_TRUE(first.resetPreference.has_value());
  // The reset clears the display id and keeps the rest, here the sixteenNine aspect.
  EXPECT_EQ(*first.resetPreference, (VdSourcePreference{"mirror", std::nullopt, std::nullopt, VdVirtualAspect::sixteenNine}));
  // The same inputs would otherwise answer unchanged. Forgetting the create does not bring the
  // reset back, because that is remembered separately.
  selection.forgetLastCreate();
  const auto later = selection.createStep(inputs);
  EXPECT_EQ(later.request["displayId"], 2);
  EXPECT_FALSE(later.resetPreference.has_value()) << "later replies do not reset it again";
}

// Each round changes the window list, lets reconcileWindows update the selection, and only then
// asks for a create, since createStep takes the window id from the selection.
TEST(VdSourceSelection, a_window_that_appears_on_screen_is_selected_and_created_an_off_screen_one_is_not) {
  VdSourceSelection selection(showApp("org.editor"), nullptr);
  auto inputs = host({display(1, true)}, {app("org.editor", {window(5)})});
  // False means the capture has not lost its windows; it does not say whether the selection moved.
  EXPECT_FALSE(selection.reconcileWindows(inputs.applications, false, false));
  ASSERT_EQ(selection.createStep(inputs).request["windowId"], 5);

  inputs.applications = {app("org.editor", {window(5), window(6, false)})};
  selection.reconcileWindows(inputs.applications, false, false);
  EXPECT_EQ(selection.selectedWindowId(), 5);
  EXPECT_EQ(selection.createStep(inputs).outcome, Outcome::unchanged);

  // Window 6 is still off screen and no longer new. Window 8 is both new and on screen, so it
  // takes the selection from window 5, which is still there.
  inputs.applications = {app("org.editor", {window(5), window(6, false), window(8)})};
  selection.reconcileWindows(inputs.applications, false, false);
  EXPECT_EQ(selection.selectedWindowId(), 8);
  const auto step = selection.createStep(inputs);
  ASSERT_EQ(step.outcome, Outcome::send);
  EXPECT_EQ(step.request["windowId"], 8);

  // Both 5 and 8 are gone. The fallback takes the first window left even though it is off screen,
  // unlike the rule for newly appeared windows.
  inputs.applications = {app("org.editor", {window(6, false)})};
  selection.reconcileWindows(inputs.applications, false, false);
  EXPECT_EQ(selection.selectedWindowId(), 6) << "a selected window that went away gives way to the first one";
}

TEST(VdSourceSelection, choosing_windows_and_applications) {
  const std::vector<VdApplication> apps{app("org.editor", {window(5), window(6)}), app("org.term", {window(9)})};
  // The callback supplies the window the host asks for. It is consulted at construction and again
  // when a new application is applied.
  VdSourceSelection selection(showApp("org.editor"), [] { return std::optional<std::int64_t>(6); });
  EXPECT_EQ(selection.selectedWindowId(), 6) << "the host's requested window from the start";
  // The answer is not whether the selection changed: window 9 is selected by this call although it
  // returns false, because it belongs to org.term while org.editor is the preferred application.
  EXPECT_FALSE(selection.selectWindow(9, apps)) << "another application's window waits for its application";
  EXPECT_EQ(selection.selectedWindowId(), 9);
  EXPECT_FALSE(selection.selectWindow(9, apps));
  // Window 5 belongs to the preferred application and differs from the selected 9, so this choice
  // takes effect at once.
  EXPECT_TRUE(selection.selectWindow(5, apps));

  EXPECT_FALSE(selection.applyPreference(showApp("org.editor"), apps)) << "the same preference changes nothing";
  EXPECT_TRUE(selection.applyPreference(showApp("org.term"), apps));
  // The requested window wins even though 6 is listed under org.editor and not under org.term.
  EXPECT_EQ(selection.selectedWindowId(), 6) << "a new application takes the requested window";

  VdSourceSelection unrequested(mirror(), nullptr);
  unrequested.applyPreference(showApp("org.term"), apps);
  EXPECT_EQ(unrequested.selectedWindowId(), 9) << "without a request, the application's first window";
  // Leaving app mode clears the selected window, so no window id lingers from the earlier
  // application.
  unrequested.applyPreference(virtualOf(VdVirtualAspect::fourThree), apps);
  EXPECT_EQ(unrequested.selectedWindowId(), std::nullopt);
}

// reconcileWindows counts consecutive calls in which the preferred application has no windows and
// returns true when the allowance is used up. A fresh app create raises that allowance from two
// rounds to eight, and an error already on show keeps it from reporting at all.
TEST(VdSourceSelection, an_application_without_windows_ends_the_capture_after_two_rounds_or_eight_after_its_create) {
  struct Case {
    const char* name;
    bool justCreated;
    bool errorShown;
    int roundsUntilGone;  // 0: never within ten rounds
  };
  const Case cases[] = {
      {"two rounds without windows", false, false, 2},
      {"eight rounds right after its create", true, false, 8},
      {"an error already shown", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VdSourceSelection selection(showApp("org.editor"), nullptr);
    if (c.justCreated) selection.createSent("app");
    // The other application has a window on purpose: it must not keep the capture of org.editor
    // alive.
    const std::vector<VdApplication> empty{app("org.editor", {}), app("org.term", {window(9)})};
    int gone = 0;
    // Stops at the first true, so gone holds the exact round. Ten rounds leave room beyond the
    // longest allowance of eight.
    for (int round = 1; round <= 10 && gone == 0; ++round) {
      if (selection.reconcileWindows(empty, false, c.errorShown)) gone = round;
    }
    EXPECT_EQ(gone, c.roundsUntilGone);
  }
  VdSourceSelection primaryOnly(showApp("org.editor"), nullptr);
  // Five rounds are well past the two that would end the capture on an ordinary host.
  for (int round = 0; round < 5; ++round) {
    EXPECT_FALSE(primaryOnly.reconcileWindows({app("org.editor", {})}, true, false)) << "primary-only hosts list no windows";
  }
}

}  // namespace
}  // namespace vessa
