/*
 * Drives the pane's state as a plain object: a test builds it from a root and a seed, makes moves
 * on it, and reads back the folder, the open entry and the seed or nav state it gives out. A move
 * also returns a PaneWrite, so tests check both where the pane went and how soon that is to be
 * written. The other tests pass plain values to the back, bar, pin and scope functions and compare
 * what comes back. Paths here are just strings; the tests create no files for them.
 */
#include <gtest/gtest.h>

#include "domain/projects/project_config.h"
#include "state/files/pin_scope_choice.h"
#include "state/files/pinned_path.h"
#include "state/files/project_files_pane_state.h"
#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

// Leaves dirPath unset, so a pane built from this seed has only the file's own path to take its
// folder from.
FileBrowserSeed fileSeed(std::string path, std::optional<std::int64_t> line = std::nullopt) {
  FileBrowserSeed seed;
  seed.filePath = std::move(path);
  seed.fileLine = line;
  return seed;
}

FileBrowserSeed folderSeed(std::string path) {
  FileBrowserSeed seed;
  seed.dirPath = std::move(path);
  return seed;
}

TEST(ProjectFilesPaneState, a_seed_file_two_levels_down_is_open_with_its_folder_behind_it) {
  ProjectFilesPaneState pane("/w/app", fileSeed("/w/app/src/ui/main.ts", 12));
  // ASSERT rather than EXPECT, because the next line dereferences the entry.
  ASSERT_TRUE(pane.openEntry());
  EXPECT_EQ(pane.openEntry()->name, "main.ts");
  EXPECT_EQ(pane.selectedPath(), "/w/app/src/ui/main.ts");
  EXPECT_EQ(pane.fileLine(), 12);
  EXPECT_EQ(pane.currentPath(), "/w/app/src/ui");
  // The seed named no folder, so src/ui must come from cutting main.ts off the file's path. After
  // the close the same folder is also what the seed carries as dirPath.
  EXPECT_EQ(pane.closePreview(), PaneWrite::now);
  EXPECT_EQ(pane.currentPath(), "/w/app/src/ui") << "closing shows the file's folder, not the root";
  EXPECT_EQ(pane.currentSeed().dirPath, "/w/app/src/ui");
}

TEST(ProjectFilesPaneState, places_outside_the_root_become_the_root_and_the_root_is_never_stored) {
  struct Case {
    const char* name;
    FileBrowserSeed seed;
    std::string shown;
  };
  // /w/apple begins with the characters of /w/app, so a bare prefix comparison would take it as
  // inside. The match has to end at a slash or at the end of the path.
  const Case cases[] = {
      {"a folder outside", folderSeed("/w/other"), "/w/app"},
      {"a sibling sharing the prefix", folderSeed("/w/apple"), "/w/app"},
      {"a file outside", fileSeed("/etc/hosts"), "/w/app"},
      {"the root itself", folderSeed("/w/app"), "/w/app"},
      {"a folder inside", folderSeed("/w/app/docs"), "/w/app/docs"},
  };
  for (const auto& c : cases) {
    ProjectFilesPaneState pane("/w/app", c.seed);
    EXPECT_EQ(pane.currentPath(), c.shown) << c.name;
  }
  ProjectFilesPaneState pane("/w/app", folderSeed("/w/app/docs"));
  pane.up();
  // At the root the nav state leaves dirPath empty instead of naming /w/app, so an absent dirPath
  // is how the root is written down.
  EXPECT_EQ(pane.currentNavState(false, true).dirPath, std::nullopt) << "the root is never a dirPath";
  // A second step up changes no folder yet still answers debounced. popLevel differs here: at the
  // root with nothing open it answers none.
  EXPECT_EQ(pane.up(), PaneWrite::debounced);
  EXPECT_EQ(pane.currentPath(), "/w/app") << "up at the root stays there";

  FileBrowserNavState remote;
  remote.dirPath = "/var/tmp";
  // Moves off the root first; otherwise the pane would already be at /w/app and the check after
  // applyRemote would pass even if the call did nothing.
  pane.enterFolder("/w/app/docs");
  pane.applyRemote(remote);
  EXPECT_EQ(pane.currentPath(), "/w/app") << "a remote folder outside is the root too";
}

TEST(ProjectFilesPaneState, each_step_writes_as_the_user_expects) {
  // One pane goes through the whole sequence, so each expectation depends on the steps before it.
  // Browsing and selecting are debounced, while opening, closing and following a link from the
  // preview are written now.
  ProjectFilesPaneState pane("/w/app", FileBrowserSeed{});
  EXPECT_EQ(pane.enterFolder("/w/app/src"), PaneWrite::debounced);
  EXPECT_EQ(pane.select("/w/app/src/a.ts"), PaneWrite::debounced);
  EXPECT_EQ(pane.openFile(ProjectFilesPaneState::syntheticEntry("/w/app/src/a.ts")), PaneWrite::now);
  EXPECT_EQ(pane.currentSeed().dirPath, std::nullopt) << "a folder is not stored while a file is open";
  EXPECT_EQ(pane.currentSeed().filePath, "/w/app/src/a.ts");
  // The pane was in src; following b.ts takes its folder along to lib. That is why the first
  // popLevel only closes the file and the second has to climb from lib to the root.
  EXPECT_EQ(pane.navigateFromPreview("/w/app/lib/b.ts", 40), PaneWrite::now);
  EXPECT_EQ(pane.currentPath(), "/w/app/lib");
  EXPECT_EQ(pane.fileLine(), 40);
  EXPECT_EQ(pane.popLevel(), PaneWrite::now) << "back with a file open closes it at once";
  EXPECT_FALSE(pane.openEntry());
  EXPECT_EQ(pane.popLevel(), PaneWrite::debounced);
  EXPECT_EQ(pane.currentPath(), "/w/app");
  EXPECT_EQ(pane.popLevel(), PaneWrite::none);
  EXPECT_EQ(pane.toggleHidden(), PaneWrite::now);
  EXPECT_TRUE(pane.currentNavState(false, true).showHidden);
}

TEST(ProjectFilesPaneState, back_is_taken_only_by_an_active_pane_with_somewhere_to_go) {
  struct Case {
    bool active, atRootNothingOpen, minimize, close;
    PaneBack expected;
  };
  // An inactive pane leaves back alone whatever the other flags say. At the root with nothing
  // open, minimize needs both the minimize and the close flag; with one of them missing, back is
  // allowed through. Below the root the pane pops a level even with neither flag.
  const Case cases[] = {
      {false, false, true, true, PaneBack::allowed},
      {true, true, true, true, PaneBack::minimize},
      {true, true, true, false, PaneBack::allowed},
      {true, true, false, true, PaneBack::allowed},
      {true, false, false, false, PaneBack::popLevel},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProjectFilesPaneState::backAction(c.active, c.atRootNothingOpen, c.minimize, c.close), c.expected)
        << c.active << c.atRootNothingOpen << c.minimize << c.close;
  }
}

TEST(ProjectFilesPaneState, the_bar_offers_its_buttons_in_order) {
  using B = PaneBarButton;
  struct Case {
    const char* name;
    PaneBarFacts facts;
    std::vector<PaneBarButton> buttons;
  };
  // Lists are compared whole, so a missing, extra or misplaced button fails. A pin context alone
  // is not enough for the pin button: the sheet at its root has the context and no pin. The parent
  // button likewise appears only in the two rows below the root. With moreOpen, sort, hiddenToggle
  // and the extra actions come right after more and ahead of minimize.
  const Case cases[] = {
      {"the root of a sheet", {.pinContext = true, .atRoot = true, .fullscreenToggle = true, .close = true,
                               .minimize = true},
       {B::newEntry, B::fullscreenToggle, B::more, B::close, B::minimize}},
      {"one level below with a selection", {.pinContext = true, .atRoot = false, .selection = true},
       {B::newEntry, B::pin, B::copySelectedPath, B::more, B::parent}},
      {"no pin context", {.pinContext = false, .atRoot = false}, {B::newEntry, B::more, B::parent}},
      {"more open beside chat",
       {.atRoot = true, .geometryToggle = true, .moreOpen = true, .extraActions = true, .minimize = true},
       {B::newEntry, B::geometryToggle, B::more, B::sort, B::hiddenToggle, B::extraActions, B::minimize}},
  };
  for (const auto& c : cases) EXPECT_EQ(projectFilesBarButtons(c.facts), c.buttons) << c.name;
}

TEST(ProjectFilesPaneState, a_pin_holds_only_what_lies_inside_it) {
  PinnedPath folder;
  folder.path = "/w/app/src";
  folder.isDir = true;
  PinnedPath file;
  file.path = "/w/app/src/a.ts";
  // The arguments are folder, open file and selection, in that order; an empty one leaves its
  // field unset.
  auto state = [](std::optional<std::string> dir, std::optional<std::string> path,
                  std::optional<std::string> selected = std::nullopt) {
    FileBrowserNavState s;
    s.dirPath = std::move(dir);
    s.filePath = std::move(path);
    s.selectedPath = std::move(selected);
    return s;
  };
  EXPECT_TRUE(isWithinPin(state("/w/app/src/ui", std::nullopt), folder, "/w/app/src", std::nullopt));
  // A state that names nothing is inside the folder pin, while the same empty state fails for the
  // file pin further down, which needs its file open.
  EXPECT_TRUE(isWithinPin(state(std::nullopt, std::nullopt), folder, "/w/app/src", std::nullopt));
  EXPECT_FALSE(isWithinPin(state("/w/app", std::nullopt), folder, "/w/app/src", std::nullopt));
  // srcs shares the letters of src but is a sibling, so the pin has to compare whole path parts.
  EXPECT_FALSE(isWithinPin(state("/w/app/srcs", std::nullopt), folder, "/w/app/src", std::nullopt));
  // The folder alone would pass, as two lines up; the selection outside the pin is what makes it
  // fail.
  EXPECT_FALSE(isWithinPin(state(std::nullopt, std::nullopt, "/w/other"), folder, "/w/app/src", std::nullopt));
  EXPECT_TRUE(isWithinPin(state(std::nullopt, "/w/app/src/a.ts"), file, "/w/app/src", std::nullopt));
  EXPECT_FALSE(isWithinPin(state(std::nullopt, std::nullopt), file, "/w/app/src", std::nullopt))
      << "a file pin holds its own file open";
  EXPECT_FALSE(isWithinPin(state(std::nullopt, "/w/app/src/b.ts"), file, "/w/app/src", std::nullopt));
}

TEST(ProjectFilesPaneState, a_pin_navigation_selects_the_file_it_opens) {
  ProjectFilesPaneState pane("/w/app", FileBrowserSeed{});
  FileBrowserNavState remote;
  remote.filePath = "/w/app/src/a.ts";
  remote.fileLine = 3;
  remote.showHidden = true;
  pane.applyNavigation(FileDockNavigation::fromState(remote, true));
  EXPECT_EQ(pane.selectedPath(), "/w/app/src/a.ts");
  EXPECT_EQ(pane.currentPath(), "/w/app/src");
  EXPECT_TRUE(pane.showHidden());
  remote.filePath.reset();
  remote.dirPath = "/w/app/docs";
  pane.applyNavigation(FileDockNavigation::fromState(remote, true));
  EXPECT_FALSE(pane.openEntry());
  EXPECT_FALSE(pane.fileLine());
  EXPECT_EQ(pane.currentPath(), "/w/app/docs");
}

TEST(PinScopeOptions, the_project_first_and_the_session_only_when_known) {
  std::vector<ProjectConfig> projects(1);
  projects[0].id = "p1";
  projects[0].path = "/w/app";
  OpenTab tab;
  tab.title = "claude 3";
  tab.projectId = "p1";
  tab.sessionKind = "agent";
  tab.sessionId = "s1";
  // These contexts differ in what they know: a project alone, a session the tab shows (s1), and a
  // session it does not (s2).
  const FilePinContext projectOnly{"p1"};
  const FilePinContext withSession{"p1", "agent", "s1"};
  const FilePinContext otherSession{"p1", "agent", "s2"};
  EXPECT_EQ(pinScopeOptions(projectOnly, "/root", projects, &tab, std::nullopt),
            (std::vector<PinScopeOption>{{PinScope::project, "/w/app"}}));
  // p9 is not among the projects, so the subtitle falls back to the root passed in.
  EXPECT_EQ(pinScopeOptions(FilePinContext{"p9"}, "/root", projects, nullptr, std::nullopt).front().subtitle, "/root");
  EXPECT_EQ(pinScopeOptions(withSession, "/root", projects, &tab, std::string("Fix the build")).back(),
            (PinScopeOption{PinScope::session, "Fix the build"}));
  // The session's subtitle is the title passed in when there is one, and the tab's title
  // otherwise.
  EXPECT_EQ(pinScopeOptions(withSession, "/root", projects, &tab, std::nullopt).back().subtitle, "claude 3");
  // The tab shows s1, not s2, so neither its title nor the passed "Fix" may describe this session;
  // the session id is shown instead.
  EXPECT_EQ(pinScopeOptions(otherSession, "/root", projects, &tab, std::string("Fix")).back().subtitle, "s2");
}

}  // namespace
}  // namespace vessa
