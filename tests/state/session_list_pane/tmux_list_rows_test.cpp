/*
 * Checks the rows, filters and selection that buildTmuxListModel produces for the tmux sessions of
 * one host. The helper host() supplies four sessions with different roles and ages, and the tests
 * change its inputs and compare row keys. The last test uses its own sessions, two of them with
 * the same name, to tell selection by id from selection by name.
 */
#include "state/session_list_pane/tmux_list_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

const Instant kNow = Instant::fromSecondsSinceEpoch(1'800'000'000, true);

TmuxSession tmux(const std::string& id, const std::string& name, int minutesAgo) {
  return {.id = id, .name = name, .activity = kNow - std::chrono::minutes(minutesAgo)};
}

std::vector<std::string> keys(const TmuxListModel& model) {
  std::vector<std::string> out;
  for (const auto& row : model.rows) out.push_back(row.key);
  return out;
}

// The list order matches neither activity nor role, so a correct result has to come from sorting:
// "$1" is starred, "$2" pinned, "$3" hidden and "$4" plain.
TmuxListInputs host() {
  ProjectSessionRoleLists lists{.followUpTmuxNames = {}, .hiddenTmuxNames = {"secret"}};
  lists.pinned.push_back({kNow, "old", "tmux"});
  return {.hostId = "box",
          .roles = ProjectStarredSessionIds({}, {"build"}, lists),
          .sessions = {tmux("$1", "build", 5), tmux("$2", "old", 900), tmux("$3", "secret", 1), tmux("$4", "docs", 2)}};
}

TEST(TmuxListRows, pinned_first_then_by_activity_with_hidden_left_out) {
  const auto model = buildTmuxListModel(host());
  // The pinned "$2" leads although it is the oldest at 900 minutes. "$4" at 2 minutes comes before
  // "$1" at 5, and the hidden "$3" is missing although it is the newest.
  EXPECT_EQ(keys(model), (std::vector<std::string>{"new-session-card", "pinned-header", "tmux-session-$2",
                                                   "tmux-session-$4", "tmux-session-$1"}));
  EXPECT_EQ(model.pinnedCount, 1);
  EXPECT_FALSE(model.rows[0].gridEligible);
  EXPECT_TRUE(model.rows[2].gridEligible);
}

TEST(TmuxListRows, filters_reveal_and_loading_roles) {
  struct Case {
    const char* what;
    std::string filter;
    bool reveal;
    bool rolesLoaded;
    std::vector<std::string> keys;
  };
  // Without roles nothing is known to be hidden or pinned, so just the card is listed. Revealing
  // lists all four by activity with no pinned header: 1, 2, 5, then 900 minutes.
  const Case cases[] = {
      {"starred", "starred", false, true, {"new-session-card", "tmux-session-$1"}},
      {"no follow-ups: hint, no header", "followUp", false, true, {"new-session-card", "filter-hint"}},
      {"roles loading", "all", false, false, {"new-session-card"}},
      {"revealed while roles load", "all", true, false,
       {"new-session-card", "tmux-session-$3", "tmux-session-$4", "tmux-session-$1", "tmux-session-$2"}},
  };
  for (const auto& c : cases) {
    auto inputs = host();
    inputs.selection.filter = c.filter;
    inputs.revealHidden = c.reveal;
    if (!c.rolesLoaded) inputs.roles.reset();
    EXPECT_EQ(keys(buildTmuxListModel(inputs)), c.keys) << c.what;
  }
}

TEST(TmuxListRows, selection_by_id_or_by_tab_name_gives_the_anchor) {
  struct Case {
    const char* what;
    ProjectNavSelection selection;
    std::optional<std::string> tab;
    bool creating;
    std::vector<bool> selected;
    std::optional<std::string> anchor;
    std::optional<std::size_t> index;
  };
  // A tab names a session by host and name, so "box/dup" selects both sessions called "dup" and
  // overrides the navigation's "$1". The anchor is the first selected row: the card is at 0 and
  // "build" at 1, which puts "dup" at 2. An open dialog anchors to the card only when no session
  // is selected.
  const Case cases[] = {
      {"nothing", {}, {}, false, {false, false, false}, std::nullopt, std::nullopt},
      {"by tmux id", {.selectedId = "$9", .selectedKind = "tmux"}, {}, false, {false, true, false}, "tmux/dup", 2},
      {"by name in a tab: both", {.selectedId = "$1", .selectedKind = "tmux"}, "box/dup", false, {false, true, true},
       "tmux/dup", 2},
      {"dialog open", {}, {}, true, {false, false, false}, "new-session-card", 0},
      {"dialog open, selected wins", {.selectedId = "$1", .selectedKind = "tmux"}, {}, true, {true, false, false},
       "tmux/build", 1},
  };
  for (const auto& c : cases) {
    TmuxListInputs inputs{.hostId = "box",
                          .roles = ProjectStarredSessionIds{},
                          .sessions = {tmux("$1", "build", 1), tmux("$9", "dup", 2), tmux("$7", "dup", 3)},
                          .creating = c.creating};
    inputs.selection = c.selection;
    inputs.selectedTabId = c.tab;
    const auto model = buildTmuxListModel(inputs);
    std::vector<bool> selected;
    // Starts at 1 to skip the new-session card. With nothing pinned there is no header, so the
    // remaining rows are the three sessions.
    for (std::size_t i = 1; i < model.rows.size(); ++i) selected.push_back(model.rows[i].selected);
    EXPECT_EQ(selected, c.selected) << c.what;
    EXPECT_EQ(model.anchorKey, c.anchor) << c.what;
    EXPECT_EQ(model.anchorIndex, c.index) << c.what;
    // The card stays marked while the dialog is open, even when a selected session takes the
    // anchor.
    EXPECT_EQ(model.rows[0].selected, c.creating) << c.what;
  }
}

}  // namespace
}  // namespace vessa
