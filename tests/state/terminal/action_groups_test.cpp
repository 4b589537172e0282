/*
 * Checks the action chips offered for a terminal: which groups an agent gets, in what order, and
 * what each chip shows and sends. The tests pass an agent or none to actionGroupsFor with English
 * texts, then compare the titles, the rows that actionPanelRows builds from those groups, and the
 * label, hint and bytes of the actions. Order matters throughout, since the tests take the tmux
 * group from the back and an agent's own group from the front.
 */
#include "state/terminal/action_groups.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "domain/agent_cli/agent_kind.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// The static keeps the looked-up texts alive for the whole run, so the returned reference stays
// valid across tests.
const AppLocalizations& english() {
  static const auto texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

std::vector<std::string> titlesOf(const std::vector<ActionGroup>& groups) {
  std::vector<std::string> titles;
  for (const auto& group : groups) titles.push_back(group.title);
  return titles;
}

// What the panel writes for the action: a text stroke as itself, every other
// through the encoder.
std::string bytesOf(const SemanticAction& action) {
  std::string bytes;
  // Strokes are joined in order without a separator, so Esc Esc becomes \x1b\x1b, while a text
  // stroke such as / skips encodeVt.
  for (const auto& stroke : action.strokes) bytes += stroke.isText() ? stroke.key : encodeVt(stroke);
  return bytes;
}

// One action flattened together with its group's title, so that an action moved to another group
// fails the comparison just as a changed label would.
struct Shown {
  std::string group;
  std::string label;
  std::string hint;
  std::string bytes;
  bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. PrintToString
// escapes the control bytes, which would otherwise act on the terminal showing the log.
void PrintTo(const Shown& shown, std::ostream* out) {
  *out << shown.group << " / " << shown.label << " / " << shown.hint << " / " << testing::PrintToString(shown.bytes);
}

std::vector<Shown> shownActions(const std::vector<ActionGroup>& groups) {
  std::vector<Shown> shown;
  for (const auto& group : groups) {
    for (const auto& action : group.actions) shown.push_back({group.title, action.label, action.hint, bytesOf(action)});
  }
  return shown;
}

TEST(ActionGroups, each_agent_gets_its_own_row_before_shell_and_tmux) {
  struct Case {
    const char* name;
    std::optional<AgentKind> agent;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"claude", AgentKind::claude, {"Claude", "Shell", "tmux"}},
      {"codex", AgentKind::codex, {"Codex", "Shell", "tmux"}},
      {"grok", AgentKind::grok, {"Grok", "Shell", "tmux"}},
      {"antigravity", AgentKind::antigravity, {"Antigravity", "Shell", "tmux"}},
      {"pi", AgentKind::pi, {"Shell", "tmux"}},
      {"a plain terminal", std::nullopt, {"Shell", "tmux"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto groups = actionGroupsFor(english(), c.agent);
    EXPECT_EQ(titlesOf(groups), c.titles);
    // The swap chip is found by this title, so it must stand last as given.
    EXPECT_EQ(groups.back().title, kTmuxActionGroupTitle);
  }
}

TEST(ActionGroups, the_panel_shows_a_row_per_group_and_only_tmux_starts_with_the_swap_chip) {
  struct Case {
    const char* name;
    std::optional<AgentKind> agent;
    // Per row: its number of chips and whether the first is the swap chip.
    std::vector<std::pair<std::size_t, bool>> rows;
  };
  // The row lengths follow from the actions: Codex has 5 and Shell 7, while tmux has 3 and gains
  // the swap chip, which makes 4.
  const std::vector<Case> cases = {
      {"codex: three rows", AgentKind::codex, {{5, false}, {7, false}, {4, true}}},
      {"pi: shell and tmux", AgentKind::pi, {{7, false}, {4, true}}},
      {"a plain terminal: shell and tmux", std::nullopt, {{7, false}, {4, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto groups = actionGroupsFor(english(), c.agent);
    const auto rows = actionPanelRows(groups);
    std::vector<std::pair<std::size_t, bool>> shape;
    for (const auto& row : rows) {
      // The empty check comes first because front() on an empty row is undefined; such a row is
      // recorded as {0, false}.
      shape.emplace_back(row.size(), !row.empty() && row.front().isSwap());
      for (std::size_t i = 1; i < row.size(); ++i) EXPECT_FALSE(row[i].isSwap()) << "only the first chip swaps";
    }
    EXPECT_EQ(shape, c.rows);
    // The chips after the swap are the tmux actions in order.
    const auto& tmux = rows.back();
    // This must be fatal: the loop below reads tmux[i + 1] up to the group's last action, which a
    // shorter row would not have.
    ASSERT_EQ(tmux.size(), groups.back().actions.size() + 1);
    for (std::size_t i = 0; i < groups.back().actions.size(); ++i) EXPECT_EQ(tmux[i + 1].action, groups.back().actions[i]);
  }
}

TEST(ActionGroups, every_action_has_its_label_hint_and_bytes) {
  // A caret hint stands for the letter's code with its upper bits cleared: J is 0x4a, which leaves
  // 0x0a, the newline. Shift+Tab goes out as the back-tab sequence Esc [ Z.
  const std::vector<Shown> agents = {
      {"Claude", "Interrupt", "Esc", "\x1b"},
      {"Claude", "Cycle mode", "\u21e7Tab", "\x1b[Z"},
      {"Claude", "Newline", "^J", "\n"},
      {"Claude", "Rewind", "Esc Esc", "\x1b\x1b"},
      {"Claude", "Transcript", "^O", "\x0f"},
      {"Claude", "Background", "^B ^B", "\x02\x02"},
      {"Codex", "Interrupt", "Esc", "\x1b"},
      {"Codex", "Edit previous", "Esc Esc", "\x1b\x1b"},
      {"Codex", "Newline", "^J", "\n"},
      {"Codex", "Transcript", "^T", "\x14"},
      {"Codex", "Queue next", "Tab", "\t"},
      {"Grok", "Cancel", "Esc", "\x1b"},
      {"Grok", "Cycle mode", "\u21e7Tab", "\x1b[Z"},
      {"Grok", "Commands", "/", "/"},
      {"Grok", "Shortcuts", "^X", "\x18"},
      {"Grok", "Interrupt", "^C", "\x03"},
      {"Antigravity", "Cancel", "Esc", "\x1b"},
      {"Antigravity", "Cycle mode", "\u21e7Tab", "\x1b[Z"},
      {"Antigravity", "Commands", "/", "/"},
      {"Antigravity", "Newline", "^J", "\n"},
      {"Antigravity", "Trajectory", "^O", "\x0f"},
      {"Antigravity", "Interrupt", "^C", "\x03"},
      {"Antigravity", "Clear", "^L", "\x0c"},
      {"Antigravity", "Exit", "^D", "\x04"},
  };
  // The bytes of Detach are written as two literals because a hex escape takes every hex digit
  // that follows: "\x02d" would be the single byte 0x2d.
  const std::vector<Shown> shellAndTmux = {
      {"Shell", "Kill", "^C", "\x03"},
      // Not a message: the same word in every language.
      {"Shell", "EOF", "^D", "\x04"},
      {"Shell", "Clear", "^L", "\x0c"},
      {"Shell", "History", "^R", "\x12"},
      {"Shell", "Line start", "^A", "\x01"},
      {"Shell", "Line end", "^E", "\x05"},
      {"Shell", "Quit pager", "q", "q"},
      {"tmux", "Scroll", "^B [", "\x02["},
      {"tmux", "Detach", "^B d", "\x02" "d"},
      {"tmux", "Enter", "\u21b5", "\r"},
  };
  std::vector<Shown> agentRows;
  // pi is left out since its first group is Shell, which front() below would take for an agent's
  // own.
  for (const auto agent : {AgentKind::claude, AgentKind::codex, AgentKind::grok, AgentKind::antigravity}) {
    const auto groups = actionGroupsFor(english(), agent);
    const auto shown = shownActions({groups.front()});
    agentRows.insert(agentRows.end(), shown.begin(), shown.end());
    SCOPED_TRACE(groups.front().title);
    EXPECT_EQ(shownActions({groups.begin() + 1, groups.end()}), shellAndTmux);
  }
  EXPECT_EQ(agentRows, agents);
  EXPECT_EQ(shownActions(actionGroupsFor(english(), std::nullopt)), shellAndTmux);
}

}  // namespace
}  // namespace vessa
