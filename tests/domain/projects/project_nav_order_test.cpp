/*
 * Checks how sorted projects become the navigation rail. A ProjectNavOrder holds the sorted ids
 * and where the unpinned ones begin; the centred item and the whole layout are worked out from it
 * together with the selection and the height of the rail. The last tests cover host labels: how
 * one is built, shortened again, and judged to be shared by different hosts.
 */
#include "domain/projects/project_nav_order.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The id also serves as the name, so unpinned items without activity sort by id.
ProjectListItem item(std::string id, std::optional<double> pin = std::nullopt) {
  return {{id, id, "local", "/src/" + id, pin, std::nullopt}, std::nullopt};
}

TEST(ProjectNavOrder, holds_the_sorted_ids_and_the_first_unpinned_index) {
  const auto order = projectNavOrder({item("b"), item("a"), item("p", 5.0)});
  EXPECT_EQ(order.ids, (std::vector<std::string>{"p", "a", "b"}));
  EXPECT_EQ(order.firstUnpinnedIndex, 1);
  // Without projects there is no unpinned one either, which -1 stands for.
  EXPECT_EQ(projectNavOrder({}), (ProjectNavOrder{{}, -1}));
  // Only the order counts: another rank or activity keeps an equal value.
  const auto same = projectNavOrder({item("a"), item("p", 900.0), item("b")});
  EXPECT_EQ(same, order);
  EXPECT_EQ(same.hash(), order.hash());
  // The ids are equal here; the index alone must make the values differ.
  EXPECT_NE((ProjectNavOrder{{"p", "a", "b"}, 2}), order);
}

TEST(ProjectNavOrder, centres_the_selection_below_the_leading_actions_of_a_short_rail) {
  const ProjectNavOrder order{{"p", "a", "b"}, 1};
  struct Case {
    std::optional<std::string> selected;
    bool profile;
    bool tall;
    std::optional<int> expected;
  };
  // "a" is tile 1. On a tall rail that is its place; on a short one the three actions before the
  // tiles move it to 1 + 3 = 4. A selected profile is item 0 of a short rail, but on a tall rail
  // it does not scroll, so nothing is centred.
  const Case cases[] = {
      {"a", false, true, 1},           {"a", false, false, 4},          {std::nullopt, true, true, std::nullopt},
      {"a", true, false, 0},           {"gone", false, false, std::nullopt},
      {std::nullopt, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(projectNavCenteredItem(order, c.selected, c.profile, c.tall), c.expected)
        << c.selected.value_or("-") << " " << c.profile << " " << c.tall;
  }
}

TEST(ProjectNavLayout, a_short_rail_scrolls_its_actions_with_the_tiles_and_a_tall_one_keeps_them_below) {
  const ProjectNavOrder order{{"p", "a"}, 1};
  using Kind = ProjectNavItemKind;
  const ProjectNavItem divider{Kind::divider, "profile-divider"}, add{Kind::addProject, "add-project"},
      profile{Kind::profile, "profile"};
  // These two items are expected unchanged in tall and short layouts alike, so their last value
  // does not depend on the height.
  const ProjectNavItem first{Kind::project, "project-nav-p", "p", 0}, second{Kind::project, "project-nav-a", "a", 4};
  struct Case {
    const char* what;
    std::optional<std::string> selected;
    bool profileSelected;
    bool signedOut;
    bool tall;
    ProjectNavLayout expected;
  };
  // The third value is an index into the first list, and the fourth is the key of the item found
  // there: "project-nav-a" is at 1 when tall and at 4 when short. A short rail also turns the
  // order of the actions round. When both "a" and the profile are selected, the profile wins.
  const Case cases[] = {
      {"tall", "a", false, false, true, {{first, second}, {divider, add, profile}, 1, "project-nav-a"}},
      {"short: the profile is the bottom item", "a", false, false, false,
       {{profile, add, divider, first, second}, {}, 4, "project-nav-a"}},
      {"short, profile selected", "a", true, false, false, {{profile, add, divider, first, second}, {}, 0, "profile"}},
      {"tall, profile selected: its button does not scroll", std::nullopt, true, false, true,
       {{first, second}, {divider, add, profile}, std::nullopt, std::nullopt}},
      {"signed out: only the sign-in tile, whatever projects exist", "a", false, true, false,
       {{{Kind::signIn, "sign-in"}}, {}, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(projectNavLayout(order, c.selected, c.profileSelected, c.signedOut, c.tall), c.expected) << c.what;
  }
}

TEST(ProjectNavOrder, host_short_name_drops_the_id_part) {
  // Only the last bracketed part goes, so "Mac (mini)" keeps its own brackets. A label with
  // nothing before the id has no short name.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"Build box (a1b2)", "Build box"}, {"Build box", "Build box"}, {" (a1b2)", std::nullopt},
      {std::nullopt, std::nullopt},      {"Mac (mini) (a1b2)", "Mac (mini)"},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(hostShortName(label), expected) << label.value_or("-");
  // The label takes the first four characters of the id, or all of a shorter one.
  EXPECT_EQ(hostLabelOf("Build box", "a1b2c3d4"), "Build box (a1b2)");
  EXPECT_EQ(hostLabelOf("Pi", "ab"), "Pi (ab)");
}

TEST(ProjectNavOrder, a_host_name_repeats_only_when_another_host_goes_by_it) {
  // "local" and "8a2e0000" carry the same full label and so count as one host. They repeat only
  // because "b7c10000" is also called "vm" under another id. An id without a label repeats
  // nothing.
  const std::map<std::string, std::string> labels = {
      {"8a2e0000", "vm (8a2e)"}, {"local", "vm (8a2e)"}, {"b7c10000", "vm (b7c1)"}, {"c3d40000", "Build box (c3d4)"}};
  const std::pair<const char*, bool> cases[] = {
      {"8a2e0000", true}, {"local", true}, {"b7c10000", true}, {"c3d40000", false}, {"unknown", false},
  };
  for (const auto& [host, repeats] : cases) EXPECT_EQ(hostNameRepeats(labels, host), repeats) << host;
  EXPECT_FALSE(hostNameRepeats({{"8a2e0000", "vm (8a2e)"}, {"local", "vm (8a2e)"}}, "local"))
      << "this computer's alias is the same host";
}

}  // namespace
}  // namespace vessa
