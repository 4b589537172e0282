/*
 * Checks the arithmetic that lays out a folder bar: the crumbs for a path, the estimated widths of
 * crumbs and buttons, and the choice between one row and two. The functions take plain strings and
 * numbers, with text measuring passed in, so no window or font is needed. Each step is tested by
 * itself: the widths given to the layout choice are written out in its cases, not taken from the
 * estimates.
 */
#include "state/files/folder_bar_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

using Crumbs = std::vector<BreadcrumbCrumb>;

TEST(Breadcrumb, crumbs_run_from_the_root_down_to_the_shown_folder) {
  struct Case {
    std::string root;
    std::string current;
    Crumbs crumbs;
  };
  // Each crumb is a label, the path it leads to and whether it is the shown folder. The root is
  // one crumb however deep it lies, so `/home/me/site` gives just `site`. A root of `/` or `/srv/`
  // keeps its full text as label, and the child path `/srv/www` still gets a single slash.
  const std::vector<Case> cases = {
      {"/home/me/site", "/home/me/site", {{"site", "/home/me/site", true}}},
      {"/home/me/site", "/home/me/site/src", {{"site", "/home/me/site", false}, {"src", "/home/me/site/src", true}}},
      {"/", "/", {{"/", "/", true}}},
      {"/", "/etc/ssh", {{"/", "/", false}, {"etc", "/etc", false}, {"ssh", "/etc/ssh", true}}},
      {"~", "~/notes", {{"~", "~", false}, {"notes", "~/notes", true}}},
      {"/srv/", "/srv/www", {{"/srv/", "/srv/", false}, {"www", "/srv/www", true}}},
      {"/w", "/w/a b/c", {{"w", "/w", false}, {"a b", "/w/a b", false}, {"c", "/w/a b/c", true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(breadcrumbCrumbs(c.root, c.current), c.crumbs) << c.current;
}

TEST(Breadcrumb, the_width_estimate_counts_each_label_its_chevron_and_gaps) {
  // Ten per character, and a heavy label a hundred more, so each term shows.
  const LineWidth lineWidth = [](std::string_view text, bool heavy) {
    return 10.0 * static_cast<double>(text.size()) + (heavy ? 100 : 0);
  };
  struct Case {
    std::string root;
    std::string current;
    double width;
  };
  // Only the last crumb is measured heavy. For `/home/me/site/src`, `site` is light at 4 * 10 = 40
  // plus 30 (22 + 8), and `src` is heavy at 3 * 10 + 100 = 130 plus 16 and 8, which makes 224.
  // When the root is the shown folder it is the heavy one: 140 + 30 = 170.
  const std::vector<Case> cases = {
      {"/home/me/site", "/home/me/site", 140 + 22 + 8},
      {"/home/me/site", "/home/me/site/src", 40 + 30 + (16 + 130 + 8)},
      {"/", "/etc/ssh", 10 + 30 + (16 + 30 + 8) + (16 + 130 + 8)},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(estimateBreadcrumbWidth(c.root, c.current, lineWidth), c.width) << c.current;
}

TEST(Breadcrumb, a_line_is_the_body_size_and_a_half_at_least_22_plus_4) {
  EXPECT_DOUBLE_EQ(breadcrumbLineHeight(std::nullopt), 26);
  EXPECT_DOUBLE_EQ(breadcrumbLineHeight(14), 26);
  EXPECT_DOUBLE_EQ(breadcrumbLineHeight(20), 32);
}

TEST(AdaptiveFolderBar, buttons_are_estimated_by_what_they_are) {
  using Kind = FolderBarButtonExtent::Kind;
  struct Case {
    const char* name;
    std::vector<FolderBarButtonExtent> buttons;
    double width;
  };
  // A labelled button is 8 per character plus 48, with 96 as the least, and a plain one is 40.
  // `Sélectionner` has 12 characters but 13 bytes in UTF-8, so counting bytes would give 152
  // instead of 144. The picker's bar adds up to 432.
  const std::vector<Case> cases = {
      {"none", {}, 0},
      {"icon buttons", {{Kind::other}, {Kind::other}}, 80},
      {"a gap", {{Kind::gap, 4}}, 4},
      {"a short label is 96 at least", {{Kind::labelled, 0, "Select"}}, 96},
      {"a long label", {{Kind::labelled, 0, "Find recent projects"}}, 20 * 8 + 48},
      {"characters, not bytes", {{Kind::labelled, 0, "Sélectionner"}}, 12 * 8 + 48},
      {"the picker's bar",
       {{Kind::other}, {Kind::other}, {Kind::other}, {Kind::gap, 4}, {Kind::labelled, 0, "Find recent projects"},
        {Kind::gap, 4}, {Kind::labelled, 0, "Select"}},
       120 + 4 + 208 + 4 + 96},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(estimateFolderBarButtonsWidth(c.buttons), c.width) << c.name;
}

TEST(AdaptiveFolderBar, one_row_while_both_fit_with_the_gap_else_two_with_wide_buttons_scrolling) {
  struct Case {
    double available, breadcrumb, buttons;
    FolderBarLayout layout;
  };
  // At 400 wide, 200 + 192 leaves 8 free and stays in one row, while 201 + 192 leaves 7 and
  // splits. On a row of their own the buttons may fill the whole width: 400 doesn't scroll, 401
  // does.
  const std::vector<Case> cases = {
      {400, 200, 192, {FolderBarShape::oneRow, false}},
      {400, 201, 192, {FolderBarShape::twoRows, false}},
      {400, 390, 400, {FolderBarShape::twoRows, false}},
      {400, 100, 401, {FolderBarShape::twoRows, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folderBarLayout(c.available, c.breadcrumb, c.buttons), c.layout) << c.breadcrumb << " + " << c.buttons;
  }
}

}  // namespace
}  // namespace vessa
