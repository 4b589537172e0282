/*
 * Checks how older layout settings, stored per device and per project, are read as a focus and
 * then reset to both. layoutSetupFocus and razuLayoutChips are tested as plain functions.
 * chooseRazuLayout and retireLegacyMode write to a real database, and the result is read back
 * through the providers. Those reads lag behind the writes, so the tests wait for the expected
 * value before they check what must have stayed the same.
 */
#include "state/frame/razu_layout_setup.h"

#include <gtest/gtest.h>

#include "l10n/l10n_context.h"
#include "state/navigation/shell_nav.h"
#include "state/settings/device_preferences.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

TEST(RazuLayoutSetup, a_legacy_default_counts_as_the_focus_it_stood_for) {
  struct Case {
    RazuLayoutMode layoutDefault;
    bool detailFocus, listFocus;
    RazuFocus expected;
  };
  // The focus flags are looked at before the older default: listOnly with detailFocus set gives
  // detail, and the default decides when both flags are off. With both flags on, detail wins over
  // list.
  const Case cases[] = {
      {RazuLayoutMode::both, false, false, RazuFocus::none},
      {RazuLayoutMode::terminalOnly, false, false, RazuFocus::detail},
      {RazuLayoutMode::listOnly, false, false, RazuFocus::list},
      {RazuLayoutMode::both, true, false, RazuFocus::detail},
      {RazuLayoutMode::both, false, true, RazuFocus::list},
      // Detail wins, as it does in the razu itself.
      {RazuLayoutMode::listOnly, true, false, RazuFocus::detail},
      {RazuLayoutMode::both, true, true, RazuFocus::detail},
  };
  for (const auto& c : cases) {
    DevicePrefs prefs;
    prefs.razuLayoutDefault = c.layoutDefault;
    prefs.detailFocus = c.detailFocus;
    prefs.listFocus = c.listFocus;
    EXPECT_EQ(layoutSetupFocus(prefs), c.expected)
        << static_cast<int>(c.layoutDefault) << c.detailFocus << c.listFocus;
  }
  const auto texts = L10nContext().l10n();
  // The chip that matches the given focus is the selected one, here the second of three.
  const auto chips = razuLayoutChips(*texts, RazuFocus::detail);
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[0].label, "Both");
  EXPECT_EQ(chips[0].icon, std::nullopt);
  EXPECT_EQ(chips[1].label, "Detail focus");
  EXPECT_EQ(chips[2].label, "List focus");
  EXPECT_FALSE(chips[0].selected);
  EXPECT_TRUE(chips[1].selected);
  EXPECT_FALSE(chips[2].selected);
}

// The writes over a real database, as the sheet and the focus exits make them.
class RazuLayoutRetirementTest : public test::ProjectsTest<> {
 protected:
  // The base SetUp has to run first, since the watches and the wait below use what it prepares.
  // The tests read loaded preferences, so the row must have arrived before a body starts.
  void SetUp() override {
    ProjectsTest::SetUp();
    watched(devicePreferencesProvider);
    watched(shellNavProvider);
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }));
  }
  DevicePrefs prefs() { return *container_->read(devicePreferencesProvider); }
  // Returns once the provider shows the new mode, so a following call on the container can't still
  // see the old default.
  void storeDefault(const char* mode) {
    run(database().setRazuLayoutDefault(mode));
    ASSERT_TRUE(runUntil([&] { return valueName(prefs().razuLayoutDefault) == mode; }));
  }
  // Stores a project and waits until the provider shows it with, or for nullopt without, a layout.
  // The returned config was taken before the layout was written, so read the layout through
  // layoutOf and use the config for its id.
  ProjectConfig project(const char* name, std::optional<const char*> layout) {
    auto stored = store(name, "local", std::string("/w/") + name);
    if (layout) run(database().setProjectRazuLayout(stored.id, std::string(*layout)));
    EXPECT_TRUE(runUntil([&] {
      auto now = current(stored.id);
      return now && (layout ? now->razuLayout.has_value() : !now->razuLayout.has_value());
    }));
    return stored;
  }
  // Lets pending work finish, then looks the project up again by id. The project must still exist,
  // because the result is dereferenced unchecked.
  std::optional<RazuLayoutMode> layoutOf(const ProjectConfig& project) {
    runUntilIdle();
    return current(project.id)->razuLayout;
  }
  // Waits for the navigation to show the new project, as retireLegacyMode depends on which one is
  // selected.
  void select(const ProjectConfig& chosen) {
    run(container_->read(shellNavProvider.notifier())->selectProject(chosen.id));
    ASSERT_TRUE(runUntil([&] { return container_->read(shellNavProvider)->activeProjectId == chosen.id; }));
  }
};

TEST_F(RazuLayoutRetirementTest, both_from_a_legacy_detail_default_resets_it_and_leaves_detail_focus) {
  storeDefault("terminalOnly");
  ASSERT_EQ(layoutSetupFocus(prefs()), RazuFocus::detail);
  // The last argument is the focus in force before the choice, here the detail focus that came
  // from the default alone.
  run(chooseRazuLayout(*container_, RazuLayoutChoice::both, RazuFocus::detail));
  ASSERT_TRUE(runUntil([&] { return prefs().razuLayoutDefault == RazuLayoutMode::both; }));
  EXPECT_FALSE(prefs().detailFocus);
  EXPECT_EQ(layoutSetupFocus(prefs()), RazuFocus::none);
}

TEST_F(RazuLayoutRetirementTest, any_chip_resets_every_legacy_project_and_choosing_list_focus_again_keeps_it) {
  const auto listOnly = project("lists", "listOnly");
  const auto detailOnly = project("details", "terminalOnly");
  const auto plain = project("plain", std::nullopt);
  const auto both = project("both", "both");
  select(plain);

  run(chooseRazuLayout(*container_, RazuLayoutChoice::listFocus, RazuFocus::none));
  // Waiting on one reset project is enough, because layoutOf lets the loop go idle before the
  // others are read.
  ASSERT_TRUE(runUntil([&] { return prefs().listFocus && layoutOf(listOnly) == RazuLayoutMode::both; }));
  EXPECT_EQ(layoutOf(listOnly), RazuLayoutMode::both) << "not the selected project, reset all the same";
  EXPECT_EQ(layoutOf(detailOnly), RazuLayoutMode::both);
  EXPECT_EQ(layoutOf(plain), std::nullopt) << "a project without a layout stays without";
  EXPECT_EQ(layoutOf(both), RazuLayoutMode::both);

  // The focus in force is now list, so this picks the chip that is already selected. It must leave
  // the focus on and not toggle it off.
  run(chooseRazuLayout(*container_, RazuLayoutChoice::listFocus, RazuFocus::list));
  runUntilIdle();
  EXPECT_TRUE(prefs().listFocus);
  EXPECT_FALSE(prefs().detailFocus);
}

TEST_F(RazuLayoutRetirementTest, leaving_a_focus_retires_only_its_mode_and_only_for_the_selected_project) {
  const auto selected = project("selected", "terminalOnly");
  const auto other = project("other", "terminalOnly");
  const auto listed = project("listed", "listOnly");
  select(selected);
  // The default holds the other mode on purpose: retiring terminalOnly must pass over it, and
  // retiring listOnly below must reset it.
  storeDefault("listOnly");

  run(retireLegacyMode(*container_, RazuLayoutMode::terminalOnly));
  ASSERT_TRUE(runUntil([&] { return layoutOf(selected) == RazuLayoutMode::both; }));
  EXPECT_EQ(layoutOf(other), RazuLayoutMode::terminalOnly);
  EXPECT_EQ(layoutOf(listed), RazuLayoutMode::listOnly);
  EXPECT_EQ(prefs().razuLayoutDefault, RazuLayoutMode::listOnly) << "the other mode's default stays";

  // The selected project is already at both, so this call has just the device default to reset.
  // The listed project has the matching mode but is not selected, and keeps it.
  run(retireLegacyMode(*container_, RazuLayoutMode::listOnly));
  ASSERT_TRUE(runUntil([&] { return prefs().razuLayoutDefault == RazuLayoutMode::both; }));
  EXPECT_EQ(layoutOf(listed), RazuLayoutMode::listOnly) << "not the selected project";
}

// Signed in, the account's projects are still loading.
class RazuLayoutWithoutProjectsTest : public RazuLayoutRetirementTest {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // Nothing is added to this stream, so projectsProvider stays without a value for the whole
    // test.
    return {projectsProvider.overrideWith([this](Ref) { return loading_.stream(); })};
  }
  StreamController<std::vector<ProjectConfig>> loading_;
};

TEST_F(RazuLayoutWithoutProjectsTest, the_sheet_still_resets_the_device_default) {
  storeDefault("listOnly");
  ASSERT_FALSE(container_->read(projectsProvider).hasValue());
  // The reset of the default and the new focus must both go through without waiting for the
  // project list, which would not arrive.
  run(chooseRazuLayout(*container_, RazuLayoutChoice::detailFocus, RazuFocus::list));
  ASSERT_TRUE(runUntil([&] { return prefs().razuLayoutDefault == RazuLayoutMode::both; }));
  ASSERT_TRUE(runUntil([&] { return prefs().detailFocus; }));
  EXPECT_FALSE(prefs().listFocus);
}

}  // namespace
}  // namespace vessa
