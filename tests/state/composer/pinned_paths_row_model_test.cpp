#include "state/composer/pinned_paths_row_model.h"

#include <gtest/gtest.h>

#include "state/kit/file_type_icon.h"

namespace vessa {
namespace {

TEST(PinPathFunctions, name_the_last_component_and_the_folder_above_it) {
  struct Case {
    const char* path;
    const char* basename;
    const char* parentOf;
    const char* parentName;
  };
  const std::vector<Case> cases = {
      {"/home/u/app/src/", "src", "/home/u/app", "app"},
      {"/home/u/app/main.cc", "main.cc", "/home/u/app", "app"},
      {"/src", "src", "/", ""},
      {"/", "", "/", ""},
      {"notes.txt", "notes.txt", "/", ""},
      {"a/b", "b", "a", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pinBasename(c.path), c.basename);
    EXPECT_EQ(pinParentOf(c.path), c.parentOf);
    EXPECT_EQ(pinParentName(c.path), c.parentName);
  }
}

PinnedPathChipSource pinAt(std::string id, std::string path, bool isDir = true, bool session = false) {
  return {std::move(id), "box", session, std::move(path), isDir, std::nullopt, std::nullopt};
}

TEST(DisambiguatedPinLabels, pins_sharing_a_name_are_told_apart_by_their_folder) {
  const std::vector<PinnedPathChipSource> pins = {
      pinAt("1", "/w/a/src"), pinAt("2", "/w/b/src/"), pinAt("3", "/src"), pinAt("4", "/w/docs/guide.md", false)};
  EXPECT_EQ(disambiguatedPinLabels(pins), (std::vector<std::string>{"a/src", "b/src", "/src", "guide.md"}));
}

TEST(RootChipLabel, the_name_else_the_folder_else_the_path) {
  EXPECT_EQ(rootChipLabel({"p", "  Vessa  ", "box", "/w/vessa"}), "Vessa");
  EXPECT_EQ(rootChipLabel({"p", " ", "box", "/w/vessa/"}), "vessa");
  EXPECT_EQ(rootChipLabel({"p", "", "box", "/"}), "/");
}

TEST(PlanPinnedPathsRow, the_row_shows_the_dock_bar_nothing_or_its_chips) {
  const ProjectConfig project{"p1", "Vessa", "box", "/w/vessa"};
  const std::vector<PinnedPathChipSource> pins = {pinAt("s", "/w/vessa/notes.md", false, true),
                                                  pinAt("q", "/w/vessa/src")};
  struct Case {
    const char* name;
    PinnedPathsRowFacts facts;
    PinnedPathsRowShows shows;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"folders off", {"p1", false, false, project, pins, {}, {}}, PinnedPathsRowShows::nothing, {}},
      {"a file stacked in the dock, whatever the folders say", {"p1", false, true, project, pins, {}, {}},
       PinnedPathsRowShows::dockBar, {}},
      {"an unknown project without pins", {"p1", true, false, std::nullopt, {}, {}, {}},
       PinnedPathsRowShows::nothing, {}},
      {"an unknown project keeps its pins", {"p1", true, false, std::nullopt, pins, {}, {}},
       PinnedPathsRowShows::chips, {"pinned-path-chip-s", "pinned-path-chip-q"}},
      {"the root first", {"p1", true, false, project, pins, {}, {}}, PinnedPathsRowShows::chips,
       {"folders-root-chip", "pinned-path-chip-s", "pinned-path-chip-q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = planPinnedPathsRow(c.facts);
    EXPECT_EQ(plan.shows, c.shows);
    std::vector<std::string> keys;
    for (const auto& chip : plan.chips) keys.push_back(chip.key);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(PlanPinnedPathsRow, chips_show_what_the_dock_presents_and_keeps) {
  const ProjectConfig project{"p1", "Vessa", "box", "/w/vessa"};
  PinnedPathsRowFacts facts{"p1", true, false, project,
                            {pinAt("s", "/w/vessa/notes.md", false, true), pinAt("q", "/w/vessa/src")}, {}, {}};
  facts.presentedOrigin = pinChipOrigin("q", "p1");
  facts.liveOrigins = {rootChipOrigin("p1"), pinChipOrigin("q", "p1")};
  const auto chips = planPinnedPathsRow(facts).chips;
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[0].label, "Vessa");
  EXPECT_EQ(chips[0].tooltip, "/w/vessa");
  EXPECT_TRUE(chips[0].live) << "parked in the dock";
  EXPECT_FALSE(chips[0].presented);
  EXPECT_EQ(chips[1].icon, fileTypeIcon("notes.md"));
  EXPECT_FALSE(chips[1].dim) << "pinned for the session";
  EXPECT_FALSE(chips[1].live);
  EXPECT_TRUE(chips[2].presented);
  EXPECT_FALSE(chips[2].live) << "presented shows no dot";
  EXPECT_TRUE(chips[2].dim) << "pinned for the project";
  EXPECT_EQ(chips[2].icon, KitIcon::folder);
  EXPECT_EQ(chips[2].origin, "PinOrigin(q, p1)");
}

}  // namespace
}  // namespace vessa
