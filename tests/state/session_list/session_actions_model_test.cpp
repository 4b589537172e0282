/*
 * Checks the plain functions behind the session sheet, without a host, container or database. One
 * turns the marks, an optional agent session and a tmux flag into the ordered entries; the other
 * works out the role that follows from a choice. Tables pair inputs with expected results.
 */
#include "state/session_list/session_actions_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

AgentSessionRef agentSession(AgentKind agent) {
  AgentSessionRef session;
  session.agent = agent;
  session.id = "0a1b2c3d-0000-4000-8000-00000000000a";
  return session;
}

// Folds the label and the filled state into one string, so a list comparison covers text, order
// and fill together: a pinned session gives "Unpin session *".
std::vector<std::string> labelsOf(const std::vector<SessionActionEntry>& entries) {
  std::vector<std::string> labels;
  for (const auto& entry : entries) labels.push_back(entry.label + (entry.filled ? " *" : ""));
  return labels;
}

TEST(SessionActionEntries, offer_the_opposite_of_each_mark_with_its_icon_filled_when_on) {
  struct Case {
    // The braces fill role, done and hidden in that order: {followUp, false, true} gives "Remove
    // follow-up *" and "Unhide session *".
    SessionMarkState marks;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{}, {"Star session", "Follow up session", "Pin session", "Mark as done", "Hide session"}},
      {{SessionListRole::starred, true, false},
       {"Unstar session *", "Follow up session", "Pin session", "Mark as not done *", "Hide session"}},
      {{SessionListRole::followUp, false, true},
       {"Star session", "Remove follow-up *", "Pin session", "Mark as done", "Unhide session *"}},
      {{SessionListRole::pinned, false, false},
       {"Star session", "Follow up session", "Unpin session *", "Mark as done", "Hide session"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labelsOf(sessionActionEntries(*test::english, c.marks, std::nullopt, false)), c.labels);
  }
  // Roles exclude each other, so one state can switch on only star, done and hidden. Pin and
  // follow-up are off in both lists, which is why their icons are left out below.
  const auto on = sessionActionEntries(*test::english, {SessionListRole::starred, true, true}, std::nullopt, false);
  const auto off = sessionActionEntries(*test::english, {}, std::nullopt, false);
  // Walks both lists by one index, which relies on marks changing how an entry looks but not which
  // entries there are.
  for (std::size_t i = 0; i < on.size(); ++i) {
    EXPECT_EQ(on[i].choice, off[i].choice);
    if (on[i].choice != "pin" && on[i].choice != "followup") EXPECT_NE(on[i].icon, off[i].icon) << on[i].choice;
  }
}

TEST(SessionActionEntries, rename_is_for_claude_and_codex_and_ending_needs_a_tmux_session) {
  struct Case {
    std::optional<AgentKind> agent;
    bool tmux;
    // Rename comes first and ending last when offered, so the two ends tell which are present:
    // codex with tmux runs from rename to kill, pi with tmux from star to kill.
    std::string first;
    std::string last;
  };
  const Case cases[] = {
      {AgentKind::claude, false, "rename", "hidden"}, {AgentKind::codex, true, "rename", "kill"},
      {AgentKind::pi, true, "star", "kill"},          {AgentKind::grok, false, "star", "hidden"},
      {AgentKind::antigravity, false, "star", "hidden"}, {std::nullopt, true, "star", "kill"},
  };
  for (const Case& c : cases) {
    const auto entries = sessionActionEntries(
        *test::english, {}, c.agent ? std::optional(agentSession(*c.agent)) : std::nullopt, c.tmux);
    EXPECT_EQ(entries.front().choice, c.first);
    EXPECT_EQ(entries.back().choice, c.last);
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.style, entry.choice == "kill" ? ActionStyle::destructive : ActionStyle::normal);
    }
  }
  EXPECT_EQ(sessionActionEntries(*test::english, {}, agentSession(AgentKind::claude), false).front().label, "Rename");
  EXPECT_EQ(sessionActionEntries(*test::english, {}, std::nullopt, true).back().label, "End session");
}

TEST(SessionRoleChoice, roles_are_exclusive_and_the_current_one_toggles_off) {
  using R = SessionListRole;
  struct Case {
    const char* choice;
    R current;
    // nullopt says the choice does not concern roles, while R::none says the role is removed: done
    // on pinned gives nullopt, pin on pinned gives none.
    std::optional<R> after;
  };
  const Case cases[] = {
      {"pin", R::starred, R::pinned},   {"pin", R::pinned, R::none},       {"star", R::pinned, R::starred},
      {"star", R::starred, R::none},    {"followup", R::none, R::followUp}, {"followup", R::followUp, R::none},
      {"done", R::pinned, std::nullopt}, {"hidden", R::none, std::nullopt}, {"kill", R::none, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roleAfterChoice(c.choice, c.current), c.after) << c.choice << " on " << enumName(c.current);
  }
}

}  // namespace
}  // namespace vessa
