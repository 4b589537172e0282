/*
 * Runs resolveDetailView over a table of tabs, overrides and tmux states, with terminal as the
 * general preference throughout, and compares each whole result.
 */
#include "state/session_list/detail_view_resolution.h"

#include <gtest/gtest.h>

#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

TEST(DetailViewResolution, chat_needs_an_agent_session_of_a_project_and_a_dead_one_opens_in_chat) {
  OpenTab agent;
  agent.path = "/w/demo";
  agent.agentSession = AgentSessionRef{.agent = AgentKind::codex, .id = "s1"};
  OpenTab tmuxOnly = agent;
  tmuxOnly.agentSession.reset();
  OpenTab pathless = agent;
  pathless.path = "";
  // Keyed by agent kind and session id, so it matches the codex session "s1" of the first tab.
  const DetailViewOverrideMap chosen{{{AgentKind::codex, "s1"}, DetailViewMode::terminal}};
  struct Row {
    const char* name;
    const OpenTab& tab;
    DetailViewOverrideMap overrides;
    TmuxPresence presence;
    DetailViewResolution expected;
  };
  // A live tmux follows the preference, a dead one turns it into chat, and an override beats both.
  // The rows expecting {} get a default result: without an agent session or a path there is no
  // view to choose.
  const Row rows[] = {
      {"preference", agent, {}, TmuxPresence::live, {true, DetailViewMode::terminal, TmuxPresence::live}},
      {"dead tmux opens in chat", agent, {}, TmuxPresence::dead, {true, DetailViewMode::chat, TmuxPresence::dead}},
      {"the session's own choice wins", agent, chosen, TmuxPresence::dead,
       {true, DetailViewMode::terminal, TmuxPresence::dead}},
      {"tmux only", tmuxOnly, {}, TmuxPresence::live, {}},
      {"no project path", pathless, {}, TmuxPresence::live, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(resolveDetailView(row.tab, DetailViewMode::terminal, row.overrides, row.presence), row.expected);
  }
}

}  // namespace
}  // namespace vessa
