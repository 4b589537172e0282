/*
 * Drives the shell's model through real navigation, preference and relay providers and checks the
 * states it hands out. An action goes in through a provider notifier or a model method, the loop
 * runs until a predicate holds on the newest handed state, and the expectations read that state.
 * The model is built by the first call to model(), so whatever a test did earlier is in place when
 * start() runs. A second fixture swaps the preferences row for a silent stream, and the last test
 * calls shellOpBarFacts with no loop.
 */
#include "state/frame/app_shell_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "l10n/l10n_context.h"
#include "state/browser/browser_dock.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/files/file_dock.h"
#include "state/frame/add_project_flow.h"
#include "state/navigation/shell_nav.h"
#include "state/session_list/project_nav_providers.h"
#include "state/settings/device_preferences.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// A user who dismisses whatever the add-project flow shows.
class DismissingSurface final : public AddProjectSurface {
 public:
  bool mounted() const override { return true; }
  // Like the other answers here, it finishes without awaiting anything, so a flow that waits on
  // the surface is not held up.
  Task<RecentProjectsSheetResult> showRecentProjectsSheet(RecentProjectsSheetModel) override {
    co_return RecentProjectsSheetResult{};
  }
  Task<void> showNeedHost(std::function<void()>) override { co_return; }
  Task<std::optional<std::string>> showDialog(AddProjectDialogModel, AddProjectDialogHandlers) override {
    co_return std::nullopt;
  }
  Task<std::optional<std::string>> pickFolder(std::string, std::string) override { co_return std::nullopt; }
};

// The model over the real providers and database, with discovery told by
// the test; what it hands over is kept in order, and the work it leaves for
// an idle loop runs when the test says so.
class AppShellModelTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // The stream belongs to the fixture, so discovery reports nothing until a test adds to
    // discovered_.
    return {discoveryProvider.overrideWith([this](Ref) { return discovered_.stream(); })};
  }
  void TearDown() override {
    // The model holds callbacks that write to idle_ and handed_, which are declared after it and
    // so would be destroyed before it. Resetting it here ends it while they and the container
    // still exist.
    model_.reset();
    ProjectsTest::TearDown();
  }

  AppShellModel& model() {
    // Later calls return the same model, so start() runs once per test and signing in before or
    // after the first call decides which state it starts from.
    if (!model_) {
      model_ = std::make_unique<AppShellModel>(AppShellModelDeps{
          .container = *container_,
          .addProjects = std::make_shared<AddProjectFlow>(*container_, L10nContext{}.l10n(),
                                                          std::make_shared<DismissingSurface>()),
          .whenIdle = [this](std::function<void()> work) { idle_.push_back(std::move(work)); },
          .changed = [this](const std::shared_ptr<const AppShellState>& state) { handed_.push_back(state); },
          .lifecycleChanged = {},
      });
      model_->start();
    }
    return *model_;
  }
  // Needs at least one handed state, as back() on an empty vector is undefined; settled() checks
  // for that first. The reference outlives newer states, because handed_ shares ownership of each
  // one until it is cleared.
  const AppShellState& latest() { return *handed_.back(); }
  // Looks at the newest state alone, so the predicate must describe where the model comes to rest;
  // a state that was passed through and replaced between two looks is missed.
  bool settled(const std::function<bool(const AppShellState&)>& done) {
    return runUntil([&] { return !handed_.empty() && done(latest()); });
  }
  void runIdle() {
    // The list is swapped for an empty one before anything runs, so work queued by a callback
    // lands in the new list instead of growing the one being walked, and waits for the next
    // runIdle().
    for (auto& work : std::exchange(idle_, {})) work();
  }

  void signIn() {
    users_.add(AuthUser{"user-1"});
    // Waits for the provider to notice the user, since later steps depend on being signed in. A
    // failed assertion here leaves this helper, not the calling test.
    ASSERT_TRUE(runUntil([&] { return !*container_->read(authSignedOutProvider); }));
  }
  ProjectConfig project(const std::string& id, const std::string& profile) {
    // For "p1" this stores "App p1", "local" and "/w/p1"; that "local" is the host the relay test
    // later expects in focus.
    return run(database().upsertProject({id, "App " + id, "local", "/w/" + id, std::nullopt, std::nullopt},
                                        profile, false));
  }
  void select(const std::string& id) { run(container_->read(shellNavProvider.notifier())->selectProject(id)); }

  StreamController<std::vector<ProjectEntry>> discovered_;
  std::unique_ptr<AppShellModel> model_;
  std::vector<std::shared_ptr<const AppShellState>> handed_;
  std::vector<std::function<void()>> idle_;
};

TEST_F(AppShellModelTest, the_rail_is_told_of_no_selection_while_the_account_surface_is_up) {
  // Started before signing in, so the first wait meets the signed-out state.
  model();
  ASSERT_TRUE(settled([](const AppShellState& state) { return state.derived.accountSurface; }));
  EXPECT_TRUE(latest().rail.signedOut);
  EXPECT_TRUE(latest().rail.profileSelected) << "signed out, the account surface is all there is";

  signIn();
  project("p1", "user-1");
  select("p1");
  watched(projectNavHostLabelsProvider);
  // Selection and order must match in one and the same state, so the expectations below do not
  // read a rail that is half updated.
  ASSERT_TRUE(settled([](const AppShellState& state) {
    return state.rail.selectedId == "p1" && state.rail.order.ids == std::vector<std::string>{"p1"};
  }));
  EXPECT_FALSE(latest().rail.profileSelected);
  EXPECT_FALSE(latest().rail.signedOut);
  EXPECT_EQ(latest().rail.hostLabels, *container_->read(projectNavHostLabelsProvider));
  // Copied, because latest() refers to another state once the profile opens. The open profile
  // takes the selection away but must leave the order as it was.
  const auto order = latest().rail.order;

  run(container_->read(shellNavProvider.notifier())->openProfile());
  ASSERT_TRUE(settled([](const AppShellState& state) { return state.rail.profileSelected; }));
  EXPECT_EQ(latest().rail.selectedId, std::nullopt);
  EXPECT_EQ(latest().rail.order, order);
}

TEST_F(AppShellModelTest, the_widths_and_focus_modes_the_shell_writes_come_back_in_the_next_value) {
  signIn();
  model();
  struct Case {
    const char* what;
    std::function<void(AppShellModel&)> act;
    std::function<bool(const AppShellState&)> shows;
  };
  // The cases run in order on one model and build on each other: each "out of" case leaves the
  // focus mode that the case before it entered.
  const Case cases[] = {
      {"the divider's drop", [](auto& m) { m.storeRazuLeftWidth(240); },
       [](const auto& s) { return s.preferences->razuLeftWidth == 240.0 && !s.choice.eitherFocus(); }},
      {"the rail's drop", [](auto& m) { m.storeNavRailWidth(120); },
       [](const auto& s) { return s.preferences->navRailWidth == 120.0; }},
      {"detail focus", [](auto& m) { m.enterDetailFocus(300); },
       [](const auto& s) { return s.choice.detailOnly && !s.choice.listOnly; }},
      {"out of detail focus", [](auto& m) { m.exitDetailFocus(); },
       [](const auto& s) { return !s.choice.eitherFocus() && !s.preferences->detailFocus; }},
      {"list focus", [](auto& m) { m.enterListFocus(500); },
       [](const auto& s) { return s.choice.listOnly && !s.choice.detailOnly; }},
      // The list comes back within the razu it was last laid out in.
      {"out of list focus", [](auto& m) { m.exitListFocus(900); },
       [](const auto& s) { return !s.choice.eitherFocus() && !s.preferences->listFocus; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.act(model());
    EXPECT_TRUE(settled(c.shows));
    EXPECT_EQ(latest().change, AppShellChange::frame);
  }
}

TEST_F(AppShellModelTest, a_dock_change_redraws_only_the_operation_bar) {
  signIn();
  model();
  // Lets the change to signed in arrive first, so it is not taken for an effect of the first case.
  ASSERT_TRUE(settled([](const AppShellState& state) { return !state.inputs.signedOut; }));
  struct Case {
    const char* what;
    std::function<void()> act;
    AppShellChange change;
  };
  const Case cases[] = {
      {"the file dock's sheet",
       [&] {
         FileDockRequest request;
         request.geometry = FileDockGeometry::sheet;
         request.hostId = "local";
         request.projectId = "p-docked";
         request.rootPath = "/srv/docked";
         container_->read(fileDockProvider.notifier())->present(RootOrigin{"p-docked"}, std::move(request));
       },
       AppShellChange::opBar},
      {"the profile", [&] { run(container_->read(shellNavProvider.notifier())->openProfile()); },
       AppShellChange::frame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pending work is drained before the list is cleared; in the other order a late change from
    // the previous case would be counted against this one.
    runUntilIdle();
    handed_.clear();
    c.act();
    runUntilIdle();
    // With nothing handed, the loop below would pass without checking anything.
    ASSERT_FALSE(handed_.empty());
    for (const auto& state : handed_) EXPECT_EQ(state->change, c.change);
  }
}

TEST_F(AppShellModelTest, back_closes_the_profile_unless_the_narrow_strip_shows_its_detail) {
  signIn();
  model();
  struct Case {
    const char* what;
    bool profileOpen;
    bool narrow;
    bool stripOnDetail;
    std::optional<BackStep> step;
  };
  // The strip's position counts only when narrow: the wide row has the strip on the detail and
  // still closes the profile. With the profile closed there is no step, even though both flags are
  // set.
  const Case cases[] = {
      {"nothing to go back from", false, true, true, std::nullopt},
      {"the narrow strip on the detail", true, true, true, BackStep::stripToList},
      {"the narrow strip on the list", true, true, false, BackStep::closeProfile},
      {"wide", true, false, true, BackStep::closeProfile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto nav = container_->read(shellNavProvider.notifier());
    // Set afresh for each case, because the one before may have closed the profile or, as with
    // stripToList, left it open.
    run(c.profileOpen ? nav->openProfile() : nav->closeProfile());
    ASSERT_TRUE(settled([&](const AppShellState& state) { return state.inputs.profileOpen == c.profileOpen; }));

    EXPECT_EQ(model().back(c.narrow, c.stripOnDetail), c.step);
    const bool closes = c.step == BackStep::closeProfile;
    // With the strip going back to its list, true && !false keeps the profile open; with
    // closeProfile, true && !true expects it closed.
    EXPECT_TRUE(settled([&](const AppShellState& state) { return state.inputs.profileOpen == (c.profileOpen && !closes); }));
  }
}

TEST_F(AppShellModelTest, the_relay_is_switched_on_once_for_the_host_in_focus_when_the_loop_is_idle) {
  signIn();
  const auto app = project("p1", "user-1");
  discovered_.add({ProjectEntry{.project = app}});
  select("p1");
  model();
  ASSERT_TRUE(settled([](const AppShellState& state) { return state.derived.focusHost == "local"; }));
  // The activation was passed to whenIdle, which here merely stores it in idle_, so the host is
  // not switched on yet.
  EXPECT_FALSE(container_->read(relayUsageActivationProvider)->contains("local")) << "not while the frame draws";

  runIdle();
  EXPECT_TRUE(container_->read(relayUsageActivationProvider)->contains("local"));
  // runIdle() emptied the list, so anything found in it after the loop has run would be a second
  // request.
  runUntilIdle();
  EXPECT_TRUE(idle_.empty()) << "a host already switched on is not asked for again";
}

// The preferences' row never answers, as when the database is slow to open.
class AppShellModelGateTest : public AppShellModelTest {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // The base overrides are kept, so discovery stays in the test's hands here too.
    auto overrides = AppShellModelTest::extraOverrides();
    overrides.push_back(devicePreferencesRowProvider.overrideWith([this](Ref) { return row_.stream(); }));
    return overrides;
  }
  StreamController<std::optional<DevicePreference>> row_;
};

TEST_F(AppShellModelGateTest, the_razu_shows_after_2_s_while_the_preferences_do_not_answer) {
  signIn();
  // Projects are loaded before the model exists, which leaves the preferences as the one thing the
  // gate still waits for.
  ASSERT_TRUE(runUntil([&] { return container_->read(projectsProvider).hasValue(); }));
  model();
  // Read with no wait in between, so start() must have handed a state before model() returned.
  ASSERT_TRUE(latest().projectsSettled);
  EXPECT_FALSE(latest().preferencesSettled);
  EXPECT_FALSE(latest().razuContentShown);
  advance(milliseconds(1900));
  EXPECT_FALSE(latest().razuContentShown);
  // Marks where the last 100 ms begin: 1900 + 100 reaches the 2 s limit, and only states handed
  // from here on may satisfy the search below.
  const auto before = handed_.size();
  advance(milliseconds(100));
  // Other providers may settle in the same moment and hand a frame change
  // after it; the gate's own change must be among them.
  EXPECT_TRUE(std::any_of(handed_.begin() + static_cast<long>(before), handed_.end(),
                          [](const auto& state) { return state->change == AppShellChange::razuGate; }));
  EXPECT_TRUE(latest().razuContentShown);
}

TEST(AppShellOpBarFacts, the_open_display_is_named_after_its_listed_host) {
  AppShellState state;
  state.preferences = std::make_shared<const DevicePrefs>();
  HostConfig box;
  box.id = "box";
  box.name = "Build box";
  state.hosts = {box};
  struct Case {
    std::optional<std::string> displayHostId;
    std::optional<std::string> expectedId;
    std::string expectedName;
  };
  // A closed display gives no id and an empty name, a listed host gives its name, and a host
  // missing from the list is shown by its id.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"box", "box", "Build box"},
      {"gone", "gone", "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.displayHostId.value_or("(closed)"));
    DisplayWindowState display;
    display.hostId = c.displayHostId;
    const auto facts = shellOpBarFacts(state, true, display);
    EXPECT_EQ(facts.displayHostId, c.expectedId);
    EXPECT_EQ(facts.displayHostName, c.expectedName);
    EXPECT_TRUE(facts.wide);
  }
}

}  // namespace
}  // namespace vessa
