/*
 * Pins the choices that shape the chat screen: which session a tab shows, whether it has a chat,
 * which bar sits at the bottom and which transcript a subagent call opens. Each function under
 * test takes plain values and returns a plain result, so no screen or host is set up. The tables
 * give one row per rule, and the row's name is printed when it fails.
 */
#include "state/chat_screen/chat_screen_layout.h"

#include <gtest/gtest.h>

#include "state/terminal/open_tabs.h"

namespace vessa {
namespace {

// The transcript path is derived from the id, so two sessions with different ids also differ in
// path.
AgentSessionRef sessionNamed(const std::string& id) {
  AgentSessionRef session;
  session.id = id;
  session.filePath = "/p/" + id + ".jsonl";
  return session;
}

TEST(ChatScreenSession, a_session_tab_shows_its_session_and_a_project_tab_its_first) {
  OpenTab named;
  named.agentSession = sessionNamed("mine");
  OpenTab unwritten;
  unwritten.agentSession = sessionNamed("new");
  // A session with an id but no path stands for one whose transcript is not written yet. The
  // screen then shows a spinner and hands out no session, although the tab names one.
  unwritten.agentSession->filePath.clear();
  OpenTab project;
  project.path = "/p";
  const std::vector<AgentSessionRef> two{sessionNamed("first"), sessionNamed("second")};
  struct Case {
    const char* name;
    const OpenTab* tab;
    ProjectSessionsSeen seen;
    ChatScreenSessionKind kind;
    std::optional<std::string> sessionId;
  };
  // The rows fix the precedence for a project tab: a list with sessions wins over both loading and
  // failed, so a reload does not blank the screen. Without a list, loading gives the spinner and
  // failure gives couldNotFind. A list that is present but empty means noSessions, which is why
  // sessions must stay distinct from an absent list.
  const std::vector<Case> cases{
      {"named session", &named, {}, ChatScreenSessionKind::session, "mine"},
      {"named session without a transcript yet", &unwritten, {}, ChatScreenSessionKind::spinner, std::nullopt},
      {"project loading", &project, {.loading = true}, ChatScreenSessionKind::spinner, std::nullopt},
      {"project failed", &project, {.failed = true}, ChatScreenSessionKind::couldNotFind, std::nullopt},
      {"project empty", &project, {.sessions = std::vector<AgentSessionRef>{}}, ChatScreenSessionKind::noSessions,
       std::nullopt},
      {"project with sessions", &project, {.sessions = two}, ChatScreenSessionKind::session, "first"},
      {"reload keeps the list", &project, {.loading = true, .sessions = two}, ChatScreenSessionKind::session, "first"},
      {"failed reload keeps the list", &project, {.failed = true, .sessions = two}, ChatScreenSessionKind::session,
       "first"},
  };
  for (const auto& c : cases) {
    const auto shown = chatScreenSession(*c.tab, c.seen);
    EXPECT_EQ(shown.kind, c.kind) << c.name;
    // The session may be absent, so the ids are compared as optionals and a missing session is
    // never dereferenced.
    EXPECT_EQ(shown.session ? std::optional(shown.session->id) : std::nullopt, c.sessionId) << c.name;
    // The flag depends on the tab alone, so it is expected on loading and failed project rows too.
    EXPECT_EQ(shown.fromProject, !c.tab->agentSession) << c.name;
  }
}

TEST(ChatScreenSession, only_an_agent_tab_with_a_transcript_has_a_chat) {
  OpenTab terminal;
  terminal.hostId = "box";
  EXPECT_FALSE(tabHasChat(terminal));

  OpenTab agent = terminal;
  // Agent and host are both set here, and the answer is still no; only the transcript path added
  // below turns it to yes.
  agent.agentSession = AgentSessionRef{};
  agent.agentSession->agent = AgentKind::codex;
  EXPECT_FALSE(tabHasChat(agent)) << "no transcript path yet";

  agent.agentSession->filePath = "~/.codex/sessions/r.jsonl";
  EXPECT_TRUE(tabHasChat(agent));
}

TEST(ChatScreenBar, drilling_hides_the_search_and_a_search_needs_its_jump_and_navigation) {
  const SessionSearchJump jump{0, 10, "query", 100, "snippet"};
  struct Case {
    const char* name;
    std::size_t depth;
    bool hasJump;
    std::optional<ChatSearchNav> nav;
    bool fromProject;
    ChatScreenBar bar;
  };
  // After the kind, the bar's flags are previous, next and main task. Depth is decided first: at
  // depth 1 a jump with navigation still yields the back bar, with the main task flag set, and at
  // depth 2 that flag is off. At depth 0 the search bar needs both jump and navigation on a tab
  // that is not a project's.
  const std::vector<Case> cases{
      {"plain", 0, false, std::nullopt, false, {ChatScreenBarKind::composer}},
      {"jump without navigation", 0, true, std::nullopt, false, {ChatScreenBarKind::composer}},
      {"navigation without jump", 0, false, ChatSearchNav{"c", 0, 3}, false, {ChatScreenBarKind::composer}},
      {"first of three", 0, true, ChatSearchNav{"c", 0, 3}, false, {ChatScreenBarKind::searchBar, false, true}},
      {"middle of three", 0, true, ChatSearchNav{"c", 1, 3}, false, {ChatScreenBarKind::searchBar, true, true}},
      {"last of three", 0, true, ChatSearchNav{"c", 2, 3}, false, {ChatScreenBarKind::searchBar, true, false}},
      {"only match", 0, true, ChatSearchNav{"c", 0, 1}, false, {ChatScreenBarKind::searchBar, false, false}},
      {"project tab has no search bar", 0, true, ChatSearchNav{"c", 0, 3}, true, {ChatScreenBarKind::composer}},
      {"one level down", 1, true, ChatSearchNav{"c", 0, 3}, false, {ChatScreenBarKind::backBar, false, false, true}},
      {"two levels down", 2, false, std::nullopt, false, {ChatScreenBarKind::backBar, false, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chatScreenBar(c.depth, c.hasJump ? std::optional(jump) : std::nullopt, c.nav, c.fromProject), c.bar)
        << c.name;
  }
}

TEST(SubagentDrillFor, an_agent_id_opens_its_transcript_beside_the_base_and_else_the_spawned_match) {
  AgentSessionRef base = sessionNamed("base");
  base.filePath = "/home/u/.claude/projects/p/base.jsonl";

  ToolCallBlock named("c1", std::nullopt, "Task", ToolKind::subagent, "Explore the code");
  named.agentId = "a42";
  const auto drill = subagentDrillFor(base, named, {});
  ASSERT_TRUE(drill);
  EXPECT_EQ(drill->session.id, "a42");
  EXPECT_EQ(drill->session.agent, base.agent);
  // The base path loses ".jsonl" and becomes a folder, so base.jsonl leads to
  // base/subagents/agent-a42.jsonl. The agent is taken over from the base session.
  EXPECT_EQ(drill->session.filePath, "/home/u/.claude/projects/p/base/subagents/agent-a42.jsonl");
  EXPECT_EQ(drill->session.title, "Explore the code");

  ToolCallBlock unnamed("c2", std::nullopt, "Task", ToolKind::subagent, "Explore");
  EXPECT_FALSE(subagentDrillFor(base, unnamed, {})) << "no agent id and nothing spawned";
}

}  // namespace
}  // namespace vessa
