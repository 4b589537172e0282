/*
 * Checks the pure functions that turn the frame's inputs into what it shows and how it reacts.
 * deriveFrame condenses FrameInputs into flags such as wide or hostMission; listPaneContent and
 * detailPaneContent then choose the content of a pane from them. The tables fix the order of
 * precedence, so many rows meet two conditions at once to show which one wins. Back steps and
 * focus refusal are decided apart from this, each from its own inputs.
 */
#include "state/frame/frame_view_model.h"

#include <gtest/gtest.h>

#include <limits>

namespace vessa {
namespace {

// The settled state that tests depart from: hosts loaded, one registered, a wide window, no
// project selected. It must by itself lead to no special surface, or the cases built on it would
// prove nothing.
FrameInputs signedInWithHosts() {
  FrameInputs inputs;
  inputs.hostsLoaded = true;
  inputs.registeredHost = RegisteredHostState::present;
  inputs.windowWidth = 1280;
  return inputs;
}

// Projects differ in id and host alone, the two values the checks look at.
ProjectConfig project(std::string id, std::string hostId) {
  ProjectConfig config;
  config.id = std::move(id);
  config.name = "api";
  config.hostId = std::move(hostId);
  config.path = "/srv/api";
  return config;
}

TEST(FrameViewModel, hosts_resolve_and_the_account_surface_covers_sign_out_profile_and_host_mission) {
  struct Case {
    const char* name;
    bool signedOut, hostsLoaded, hostsEmpty;
    RegisteredHostState registered;
    bool profileOpen, hostMissionDesktop;
    bool syncing, empty, resolving, mission, accountSurface;
  };
  using enum RegisteredHostState;
  // An empty host list counts as empty once it has loaded; until then it is syncing, as the first
  // two rows show. Resolving covers both a list not loaded and a registered host still unknown.
  // The host mission needs an absent host, a desktop that cannot host, a signed-in user and a
  // closed profile.
  const Case cases[] = {
      {"loading", false, false, true, present, false, true, true, false, true, false, false},
      {"loaded empty", false, true, true, present, false, true, false, true, false, false, false},
      {"device list unknown", false, true, false, unknown, false, true, false, false, true, false, false},
      {"signed out", true, true, false, absent, false, false, false, false, false, false, true},
      {"profile", false, true, false, present, true, true, false, false, false, false, true},
      {"no host, desktop can host", false, true, false, absent, false, true, false, false, false, false, false},
      {"no host, cannot host", false, true, false, absent, false, false, false, false, false, true, true},
      {"no host, profile open", false, true, false, absent, true, false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    FrameInputs inputs;
    inputs.signedOut = c.signedOut;
    inputs.hostsLoaded = c.hostsLoaded;
    inputs.hostsEmpty = c.hostsEmpty;
    inputs.registeredHost = c.registered;
    inputs.profileOpen = c.profileOpen;
    inputs.hostMissionDesktop = c.hostMissionDesktop;
    const auto derived = deriveFrame(inputs);
    EXPECT_EQ(derived.hostsSyncing, c.syncing) << c.name;
    EXPECT_EQ(derived.hostsEmpty, c.empty) << c.name;
    EXPECT_EQ(derived.hostsResolving, c.resolving) << c.name;
    EXPECT_EQ(derived.hostMission, c.mission) << c.name;
    EXPECT_EQ(derived.accountSurface, c.accountSurface) << c.name;
  }
}

TEST(FrameViewModel, wide_from_750_and_the_focus_host_prefers_the_open_tab) {
  auto inputs = signedInWithHosts();
  // The limit itself is wide. Comparisons with NaN are false, so a width that is not a number
  // falls to narrow.
  const std::pair<double, bool> widths[] = {
      {750, true}, {749.9, false}, {std::numeric_limits<double>::quiet_NaN(), false}};
  for (auto [width, wide] : widths) {
    inputs.windowWidth = width;
    EXPECT_EQ(deriveFrame(inputs).wide, wide) << width;
  }
  EXPECT_EQ(deriveFrame(inputs).focusHost, std::nullopt);
  inputs.selectedProject = project("p1", "host-a");
  EXPECT_EQ(deriveFrame(inputs).focusHost, "host-a");
  // The selected project stays on "host-a", so this shows the tab's host winning over it and not
  // just filling a gap.
  inputs.currentTabHostId = "host-b";
  const auto derived = deriveFrame(inputs);
  EXPECT_EQ(derived.focusHost, "host-b");
  ASSERT_TRUE(derived.selectedEntry.has_value());
  EXPECT_EQ(derived.selectedEntry->project.id, "p1");
  // The entry is made from the selected project alone, before sessions are known for it.
  EXPECT_TRUE(derived.selectedEntry->sessions.empty());
}

TEST(FrameViewModel, the_list_pane_falls_from_account_surface_to_data_failure_to_placeholders) {
  struct Case {
    const char* name;
    FrameInputs inputs;
    ListPaneContent expected;
  };
  auto base = signedInWithHosts();
  // Each change works on a copy of base, so no case carries over into the next.
  auto with = [&](auto change) {
    auto inputs = base;
    change(inputs);
    return inputs;
  };
  const Case cases[] = {
      {"signed out", with([](auto& i) { i.signedOut = true; }), ListPaneContent::signIn},
      {"profile", with([](auto& i) { i.profileOpen = true; }), ListPaneContent::profile},
      {"host mission",
       with([](auto& i) {
         i.registeredHost = RegisteredHostState::absent;
         i.hostMissionDesktop = false;
       }),
       ListPaneContent::hostMission},
      {"data unavailable",
       with([](auto& i) {
         i.localDataUnavailable = true;
         // A project is selected as well, to show that the data failure hides its session list.
         i.selectedProject = project("p1", "h");
       }),
       ListPaneContent::localDataUnavailable},
      {"project", with([](auto& i) { i.selectedProject = project("p1", "h"); }), ListPaneContent::sessionList},
      {"access pending",
       with([](auto& i) {
         i.hostAccessPending = true;
         // With hosts not loaded the pane would say syncingAgents; pending access comes before
         // that.
         i.hostsLoaded = false;
       }),
       ListPaneContent::hostAccessPending},
      {"hosts loading", with([](auto& i) { i.hostsLoaded = false; }), ListPaneContent::syncingAgents},
      {"nothing selected", base, ListPaneContent::noProject},
      {"wide first load", with([](auto& i) { i.initialLoading = true; }), ListPaneContent::noProject},
      {"narrow first load",
       with([](auto& i) {
         i.initialLoading = true;
         // 700 lies below the limit of 750, so the frame is narrow. On a wide one the same first
         // load gives noProject.
         i.windowWidth = 700;
       }),
       ListPaneContent::syncingAgents},
      {"narrow first load, rail listed",
       with([](auto& i) {
         i.initialLoading = true;
         i.windowWidth = 700;
         // The flag is true by default, as the case before relies on. Once the rail lists
         // something, a narrow first load no longer shows syncing.
         i.navOrderEmpty = false;
       }),
       ListPaneContent::noProject},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listPaneContent(c.inputs, deriveFrame(c.inputs)), c.expected) << c.name;
  }
}

TEST(FrameViewModel, the_detail_pane_shows_the_account_surface_over_an_open_tab) {
  auto inputs = signedInWithHosts();
  EXPECT_EQ(detailPaneContent(deriveFrame(inputs), false), DetailPaneContent::empty);
  EXPECT_EQ(detailPaneContent(deriveFrame(inputs), true), DetailPaneContent::tab);
  // The tab is still open in the next call; the profile covers it.
  inputs.profileOpen = true;
  EXPECT_EQ(detailPaneContent(deriveFrame(inputs), true), DetailPaneContent::profile);
}

TEST(FrameViewModel, back_pops_drilldown_then_the_tab_then_the_strip_then_the_profile) {
  struct Case {
    BackInputs inputs;
    BackStep expected;
  };
  // Each row drops the condition that won in the row before, which lays the order bare. The strip
  // counts in a narrow frame only, so the last row passes it over. Closing the profile is what
  // remains when nothing else applies.
  const Case cases[] = {
      {{.tabOpen = true, .drilldownDepth = 2, .narrow = true, .stripOnDetail = true}, BackStep::popDrilldown},
      {{.tabOpen = true, .narrow = true, .stripOnDetail = true}, BackStep::deselectTab},
      {{.narrow = true, .stripOnDetail = true}, BackStep::stripToList},
      {{.narrow = true}, BackStep::closeProfile},
      {{.stripOnDetail = true}, BackStep::closeProfile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backStep(c.inputs), c.expected) << c.inputs.tabOpen << c.inputs.drilldownDepth << c.inputs.narrow;
  }
  EXPECT_TRUE(frameMayPop(false, false));
  EXPECT_FALSE(frameMayPop(true, false));
  EXPECT_FALSE(frameMayPop(false, true));
}

TEST(FrameViewModel, focus_is_refused_outside_popups_until_the_user_engages) {
  // Unnamed members keep their defaults, and mounted is true by default. Each line after this one
  // changes a single condition, and each change alone is enough to let the focus through.
  EXPECT_TRUE(focusChangeRefused({.hasFocus = true}));
  EXPECT_FALSE(focusChangeRefused({.hasFocus = true, .insidePopup = true}));
  EXPECT_FALSE(focusChangeRefused({.engaged = true, .hasFocus = true}));
  EXPECT_FALSE(focusChangeRefused({.mounted = false, .hasFocus = true}));
  EXPECT_FALSE(focusChangeRefused({}));
}

}  // namespace
}  // namespace vessa
