/*
 * Checks the functions that turn a terminal link, the tab it was found in and that tab's status
 * into one action value, with std::monostate for doing nothing. plainTab() and agentTab() differ
 * only in the agent session, which is what separates their results for the same link and status.
 * An ambiguous slash word takes two rounds: the first yields a question, and the answer makes a
 * new link that goes through terminalLinkAction() again.
 */
#include "state/terminal_links/terminal_link_opening.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

// The ids and the path reappear in the expected HostFileOrigin values below, so a change here has
// to be made there too.
OpenTab plainTab() {
  OpenTab tab;
  tab.id = "tab-7";
  tab.hostId = "nas";
  tab.projectId = "project-1";
  tab.path = "/home/dev/app";
  return tab;
}

OpenTab agentTab() {
  OpenTab tab = plainTab();
  AgentSessionRef session;
  session.agent = AgentKind::claude;
  session.id = "session-9";
  tab.agentSession = session;
  return tab;
}

// Each link gets the same ten cells, columns 0 to 9 of row 3, because the expected actions hold no
// position.
TerminalLink link(TerminalLinkKind kind, std::string target, std::optional<std::int64_t> line = std::nullopt) {
  return {kind, std::move(target), line, {{3, 0, 9}}};
}

TEST(TerminalLinkOpening, each_kind_of_link_opens_its_own_way_for_the_tab) {
  // The owner key: the tab's, or its agent session's composer preview.
  const HostFileOrigin plainOrigin{
      .hostId = "nas", .projectId = "project-1", .projectPath = "/home/dev/app", .ownerKey = "tab:tab-7"};
  // Starts as a copy, so host, project and path stay those of the tab and only the session fields
  // and the owner key change.
  HostFileOrigin agentOrigin = plainOrigin;
  agentOrigin.sessionKind = "agent";
  agentOrigin.sessionId = "session-9";
  agentOrigin.ownerKey = "session:nas|claude||session-9";
  // A command needs both an agent session and an attached tab, while a path still opens when the
  // tab has failed and a slash word still asks after it has ended. The line number 1 << 40 does
  // not fit an int, so the path opens without a line instead of at a truncated one.
  const struct {
    const char* name;
    TerminalLink link;
    bool agent;
    TabStatus status;
    TerminalLinkAction action;
  } cases[] = {
      {"an address through the tab's host", link(TerminalLinkKind::url, "https://example.org/a?b=1"), false,
       TabStatus::attached, OpenTerminalWebLink{"https://example.org/a?b=1", "nas"}},
      {"an address that does not parse", link(TerminalLinkKind::url, "https://[::1/x"), false, TabStatus::attached,
       std::monostate{}},
      {"a path in a plain tab pins to nothing but the project", link(TerminalLinkKind::path, "src/app.ts", 12), false,
       TabStatus::attached, OpenTerminalPath{plainOrigin, 12, "src/app.ts"}},
      {"a path in an agent tab pins to its session", link(TerminalLinkKind::path, "/etc/hosts.conf"), true,
       TabStatus::failed, OpenTerminalPath{agentOrigin, std::nullopt, "/etc/hosts.conf"}},
      {"a line number past an int is no line", link(TerminalLinkKind::path, "a.txt", std::int64_t{1} << 40), false,
       TabStatus::attached, OpenTerminalPath{plainOrigin, std::nullopt, "a.txt"}},
      {"a command while attached", link(TerminalLinkKind::command, "/compact"), true, TabStatus::attached,
       PasteTerminalCommand{"/compact"}},
      {"a command while attaching does nothing", link(TerminalLinkKind::command, "/compact"), true,
       TabStatus::attaching, std::monostate{}},
      {"a command after the session ended does nothing", link(TerminalLinkKind::command, "/compact"), true,
       TabStatus::ended, std::monostate{}},
      {"a command without an agent does nothing", link(TerminalLinkKind::command, "/compact"), false,
       TabStatus::attached, std::monostate{}},
      {"a slash word asks", link(TerminalLinkKind::ambiguousSlash, "/usr"), true, TabStatus::ended,
       ChooseTerminalSlashAction{"/usr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalLinkAction(c.link, c.agent ? agentTab() : plainTab(), c.status), c.action);
  }
}

TEST(TerminalLinkOpening, the_answer_to_a_slash_word_makes_a_command_or_a_lineless_path_of_its_cells) {
  // The cells must pass unchanged into the chosen link. Columns 4 to 10 are seven, one for each
  // character of /review.
  const TerminalLink slash{TerminalLinkKind::ambiguousSlash, "/review", std::nullopt, {{8, 4, 10}}};
  EXPECT_EQ(chosenSlashLink(slash, true),
            (TerminalLink{TerminalLinkKind::command, "/review", std::nullopt, {{8, 4, 10}}}));
  EXPECT_EQ(chosenSlashLink(slash, false),
            (TerminalLink{TerminalLinkKind::path, "/review", std::nullopt, {{8, 4, 10}}}));
  EXPECT_EQ(terminalLinkAction(chosenSlashLink(slash, true), agentTab(), TabStatus::attached),
            TerminalLinkAction(PasteTerminalCommand{"/review"}));
}

// The words have the same form as a command link's target, slash included, so a target can be
// looked up as it stands.
TEST(TerminalLinkOpening, only_a_tab_with_an_agent_session_knows_slash_commands) {
  EXPECT_TRUE(terminalLinkCommands(plainTab()).empty());
  const auto& commands = terminalLinkCommands(agentTab());
  EXPECT_TRUE(commands.contains("/compact"));
  EXPECT_FALSE(commands.contains("compact")) << "words keep their slash";
}

}  // namespace
}  // namespace vessa
