/*
 * Checks the folder picker's state without listing a directory: a picker is built from a host id
 * and a path, moved with goTo or toggleHidden, and asked for its buttons, its listing scope and
 * the result of an action. Those answers have to agree, since they derive from the same host, path
 * and hidden flag. Button texts are compared in English, so a changed translation string also
 * fails here.
 */
#include "state/files/project_folder_picker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/english_texts.h"

namespace vessa {
namespace {

using Action = ProjectFolderPickerAction;

// Drops texts and flags, so a test can compare which buttons are offered and in what order.
std::vector<Action> actionsOf(const ProjectFolderPicker& picker) {
  std::vector<Action> actions;
  for (const auto& button : picker.buttons(*test::english)) actions.push_back(button.action);
  return actions;
}

TEST(ProjectFolderPicker, the_parent_button_shows_below_the_root_and_leads_one_level_up) {
  struct Case {
    std::string path;
    bool offersParent;
    std::string parent;
  };
  // The parent of /tmp is "/": cutting at the last slash would leave an empty path, so the root
  // needs its own case. Quotes, spaces and $HOME are ordinary characters of a name and must come
  // through unchanged.
  const std::vector<Case> cases = {
      {"/", false, "/"},
      {"/tmp", true, "/"},
      {"/home/me/work", true, "/home/me"},
      {"/home/it's \"x\" $HOME", true, "/home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ProjectFolderPicker picker("box", c.path);
    EXPECT_EQ(picker.path(), c.path);
    EXPECT_EQ(picker.canGoUp(), c.offersParent);
    const auto actions = actionsOf(picker);
    // The emptiness check comes first because front() on an empty vector is undefined.
    EXPECT_EQ(!actions.empty() && actions.front() == Action::parentFolder, c.offersParent);
    // The root offers no parent, so there is no button text or move to check.
    if (!c.offersParent) continue;
    EXPECT_EQ(picker.buttons(*test::english).front().text, "Open parent folder");
    picker.goTo(picker.parentPath());
    EXPECT_EQ(picker.path(), c.parent);
  }

  // One level below the root, the parent is the root, which has none.
  ProjectFolderPicker picker("box", "/tmp");
  picker.goTo(picker.parentPath());
  EXPECT_EQ(actionsOf(picker), (std::vector<Action>{Action::createFolder, Action::hiddenEntries, Action::select}));
}

TEST(ProjectFolderPicker, going_to_a_folder_keeps_one_leading_slash_of_two) {
  struct Case {
    std::string target;
    std::string path;
  };
  // "//" must become "/" and not the empty string, and a double slash further in is left as it is.
  const std::vector<Case> cases = {
      {"//tmp", "/tmp"},
      {"//", "/"},
      {"/tmp", "/tmp"},
      {"/", "/"},
      // Only the first character goes.
      {"///tmp", "//tmp"},
      {"/a//b", "/a//b"},
  };
  for (const auto& c : cases) {
    // Starts from /home, which is no case's expected path, so a goTo that did nothing would fail
    // every row.
    ProjectFolderPicker picker("local", "/home");
    picker.goTo(c.target);
    EXPECT_EQ(picker.path(), c.path) << c.target;
    // The path is checked in three places because the listing and the final choice both rely on
    // it: what is listed must be the folder that select returns.
    EXPECT_EQ(picker.listingScope().path, c.path) << c.target;
    EXPECT_EQ(picker.resultOf(Action::select), std::optional<std::string>(c.path)) << c.target;
  }
}

TEST(ProjectFolderPicker, the_bar_offers_recent_projects_on_this_computer_only) {
  struct Case {
    std::string hostId;
    std::vector<ProjectFolderPickerButton> buttons;
    std::optional<std::string> recentResult;
  };
  const std::vector<Case> cases = {
      {"local",
       {{Action::parentFolder, "Open parent folder"},
        {Action::createFolder, "Create folder here"},
        {Action::hiddenEntries, "Hidden files are hidden. Select to show.", false},
        {Action::findRecentProjects, "Find recent projects", false, 4},
        {Action::select, "Select", false, 4}},
       "vessalink:find-recent-projects"},
      {"box",
       {{Action::parentFolder, "Open parent folder"},
        {Action::createFolder, "Create folder here"},
        {Action::hiddenEntries, "Hidden files are hidden. Select to show.", false},
        {Action::select, "Select", false, 4}},
       std::nullopt},
      // A host whose id merely starts like this computer's is another host.
      {"localhost",
       {{Action::parentFolder, "Open parent folder"},
        {Action::createFolder, "Create folder here"},
        {Action::hiddenEntries, "Hidden files are hidden. Select to show.", false},
        {Action::select, "Select", false, 4}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostId);
    ProjectFolderPicker picker(c.hostId, "/home/me");
    // recentResult serves as both expectations: a host that has a result for the action must also
    // offer the button, and one without must not.
    EXPECT_EQ(picker.offersRecentProjects(), c.recentResult.has_value());
    EXPECT_EQ(picker.buttons(*test::english), c.buttons);
    EXPECT_EQ(picker.resultOf(Action::findRecentProjects), c.recentResult);
    EXPECT_EQ(picker.resultOf(Action::select), std::optional<std::string>("/home/me"));
    // These change the picker or its folder and do not close it, so they have no result to hand
    // back.
    for (const auto inside : {Action::parentFolder, Action::createFolder, Action::hiddenEntries}) {
      EXPECT_EQ(picker.resultOf(inside), std::nullopt) << "acts inside the picker";
    }
  }
}

TEST(ProjectFolderPicker, the_hidden_toggle_flips_its_tooltip_its_selection_and_the_listing) {
  struct Step {
    bool showHidden;
    std::string tooltip;
  };
  const std::vector<Step> steps = {
      {false, "Hidden files are hidden. Select to show."},
      {true, "Hidden files are shown. Select to hide."},
      {false, "Hidden files are hidden. Select to show."},
  };
  ProjectFolderPicker picker("box", "/srv/www");
  for (std::size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE(step);
    // The first step checks the state a new picker starts in; later steps toggle the same picker,
    // so the third shows that two toggles lead back to hidden.
    if (step > 0) picker.toggleHidden();
    const auto& expected = steps[step];
    EXPECT_EQ(picker.showHidden(), expected.showHidden);
    EXPECT_EQ(picker.listingScope(), (ProjectDirectoryLimitScope{"box", "/srv/www", expected.showHidden}));
    const auto buttons = picker.buttons(*test::english);
    const auto toggle = std::find_if(buttons.begin(), buttons.end(),
                                     [](const auto& button) { return button.action == Action::hiddenEntries; });
    // Stops the test before toggle is dereferenced if the button is missing.
    ASSERT_NE(toggle, buttons.end());
    EXPECT_EQ(toggle->text, expected.tooltip);
    EXPECT_EQ(toggle->selected, expected.showHidden);
  }
  // The flag stays while the picker moves.
  picker.toggleHidden();
  picker.goTo("/srv");
  EXPECT_EQ(picker.listingScope(), (ProjectDirectoryLimitScope{"box", "/srv", true}));
}

}  // namespace
}  // namespace vessa
