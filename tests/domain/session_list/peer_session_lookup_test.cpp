/*
 * Works out which other session an agent wrote to. The small helpers match a working directory to
 * a project, build the command that prints a Claude session file for a process, and parse what it
 * prints. The lookup then takes a shell call from a chat, reads the tmux target out of its command
 * and names the session behind it, leaving out the agent's own session and remembering answers per
 * block.
 */
#include "domain/session_list/peer_session_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

ProjectConfig project(std::string id, std::string hostId, std::string path) {
  return ProjectConfig{.id = std::move(id), .name = "name", .hostId = std::move(hostId), .path = std::move(path)};
}

TEST(ProjectForPath, matches_the_hosts_project_by_its_path_without_trailing_slashes) {
  // The stored paths are untidy on purpose: a trailing slash on app and spaces around lib show
  // that both sides of the comparison are normalised. The first entry has the right path on
  // another host and must be passed over.
  const std::vector<ProjectConfig> projects = {
      project("elsewhere", "other", "/w/app"), project("app", "box", "/w/app/"), project("again", "box", "/w/app"),
      project("root", "box", "/"),           project("lib", "box", " /w/lib "),
  };
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/w/app", "app"},       // the first in list order, on this host only
      {"/w/app//", "app"},     // both trailing slashes go
      {" /w/app/ \n", "app"},  // white space around it too
      {"/w/lib", "lib"},
      {"/", "root"},           // a lone slash stays a slash
      {"//", "root"},
      {"/w", std::nullopt},
      {"/w/application", std::nullopt},
      {"  ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = projectForPath(projects, "box", c.path);
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.expected) << c.path.value_or("(none)");
  }
  EXPECT_FALSE(projectForPath(std::vector<ProjectConfig>{project("app", "box", "/w/app")}, "box", "/"))
      << "a slash alone matches only a project at /";
  // White space has to go before the slashes, as a trailing blank would otherwise shield them. The
  // text becomes /w/app// and then /w/app.
  EXPECT_EQ(normalizeProjectPath(" /w/app// "), "/w/app");
  // Trimming stops at the last slash, so the root never turns into an empty path.
  EXPECT_EQ(normalizeProjectPath("//"), "/");
  EXPECT_EQ(normalizeProjectPath("/"), "/");
}

TEST(ClaudeSessionFileCommand, puts_only_a_process_id_above_zero_into_the_command) {
  struct Case {
    std::int64_t pid;
    std::optional<std::string> expected;
  };
  // The process id is the one variable part of the command, and a positive integer prints as
  // digits alone. Zero and negative values give no command. A file that does not exist leaves the
  // output empty, because the error text is discarded, and the parser below reads that as no
  // session.
  const std::vector<Case> cases = {
      {0, std::nullopt},
      {-1, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {1, "cat ~/.claude/sessions/1.json 2>/dev/null"},
      {4242, "cat ~/.claude/sessions/4242.json 2>/dev/null"},
      {std::numeric_limits<std::int64_t>::max(), "cat ~/.claude/sessions/9223372036854775807.json 2>/dev/null"},
  };
  for (const Case& c : cases) EXPECT_EQ(claudeSessionFileCommand(c.pid), c.expected) << c.pid;
}

TEST(ParseClaudeSessionFile, takes_an_object_with_a_session_id_and_its_working_directory) {
  struct Case {
    std::string output;
    std::optional<ClaudeSessionFile> expected;
  };
  // The session id must be a string with something other than white space in it, and it is
  // trimmed: " s1 " gives s1. A working directory of the wrong type is dropped without losing the
  // session, and unknown keys such as pid are ignored.
  const std::vector<Case> cases = {
      {"", std::nullopt},  // a missing file prints nothing
      {"{\"sessionId\": \"s1\"", std::nullopt},
      {"[\"s1\"]", std::nullopt},
      {"{\"cwd\": \"/w\"}", std::nullopt},
      {"{\"sessionId\": 7}", std::nullopt},
      {"{\"sessionId\": \" \\t\"}", std::nullopt},
      {"{\"sessionId\": \"s1\", \"cwd\": \"/w/app\", \"pid\": 4242}\n", ClaudeSessionFile{"s1", "/w/app"}},
      {"{\"sessionId\": \" s1 \", \"cwd\": 3}", ClaudeSessionFile{"s1", std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseClaudeSessionFile(c.output), c.expected) << c.output;
}

AgentSessionRef session(std::string id, AgentKind agent = AgentKind::claude) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = std::move(id);
  // Reads ref.id and not the parameter, which has been moved from by now.
  ref.filePath = "/t/" + ref.id + ".jsonl";
  return ref;
}

// Each call makes a new block, yet they share the id tool-1. An answer remembered under that id
// would be given to the wrong block.
ChatBlockPtr call(std::string command, ToolKind kind = ToolKind::shell) {
  auto block = std::make_shared<ToolCallBlock>("tool-1", std::nullopt, "Bash", kind, "Bash");
  block->command = std::move(command);
  return block;
}

class PeerSendLookupTest : public ::testing::Test {
 protected:
  // The id and the runtime id start differently, so both vc-0a0a0a0a and vc-0b0b0b0b stand for the
  // own session and neither may be reported as a peer.
  const AgentSessionRef own_ = [] {
    auto ref = session("0a0a0a0a-0000-4000-8000-000000000001");
    ref.runtimeId = "0b0b0b0b-0000-4000-8000-000000000001";
    return ref;
  }();
  const AgentSessionRef peer_ = session("1c1c1c1c-0000-4000-8000-000000000002");
  // Differs from own_ in the agent alone, to show that an id does not identify a session by
  // itself.
  const AgentSessionRef codexTwin_ = session("0a0a0a0a-0000-4000-8000-000000000001", AgentKind::codex);
  // The two shared sessions have the same first eight characters, which makes the name vc-2d2d2d2d
  // ambiguous.
  const AgentSessionRef shared1_ = session("2d2d2d2d-0000-4000-8000-000000000003");
  const AgentSessionRef shared2_ = session("2d2d2d2d-0000-4000-8000-000000000004");

  // Passes the listed sessions, the names routed to sessions, and then the own agent, id and tmux
  // name that are used to leave out the own session.
  PeerSendLookup lookup() const {
    return PeerSendLookup({own_, peer_, shared1_, shared2_}, {{"reviewer", peer_}, {"mine", own_}}, AgentKind::claude,
                          own_.id, "vc-0b0b0b0b");
  }
};

TEST_F(PeerSendLookupTest, names_the_session_a_shell_call_typed_into) {
  struct Case {
    const char* what;
    ChatBlockPtr block;
    std::optional<std::string> expectedName;
    std::optional<std::string> expectedId;
  };
  // A target is cut at the colon, so reviewer:0 is looked up as reviewer. In the command with
  // three sends, mine is routed to the own session and vc-0a0a0a0a is its id prefix; both are
  // skipped and the search goes on to reviewer. An ambiguous prefix gives no answer rather than a
  // guess.
  const std::vector<Case> cases = {
      {"a vc- name of a unique id prefix", call("tmux send-keys -t vc-1c1c1c1c 'look' Enter"), "vc-1c1c1c1c", peer_.id},
      {"a prefix two sessions share", call("tmux send-keys -t vc-2d2d2d2d 'look' Enter"), std::nullopt, std::nullopt},
      {"a routed name", call("tmux send-keys -t reviewer:0 'look' Enter"), "reviewer", peer_.id},
      {"a paste", call("tmux paste-buffer -t reviewer"), "reviewer", peer_.id},
      {"the own tmux session", call("tmux send-keys -t vc-0b0b0b0b 'note' Enter"), std::nullopt, std::nullopt},
      {"a name routed to the own session, then a peer",
       call("tmux send-keys -t mine x Enter; tmux send-keys -t vc-0a0a0a0a y Enter; tmux send-keys -t reviewer z Enter"),
       "reviewer", peer_.id},
      {"send-keys without -t", call("tmux send-keys reviewer 'look' Enter"), std::nullopt, std::nullopt},
      {"no tmux at all", call("echo -t send-keys"), std::nullopt, std::nullopt},
      {"another tool", call("tmux send-keys -t reviewer x", ToolKind::other), std::nullopt, std::nullopt},
      {"an unknown name", call("tmux send-keys -t nobody x Enter"), std::nullopt, std::nullopt},
  };
  const auto lookup = this->lookup();
  for (const Case& c : cases) {
    const auto target = lookup.targetOf(c.block);
    EXPECT_EQ(target ? std::optional<std::string>(target->tmuxName) : std::nullopt, c.expectedName) << c.what;
    // A missing target has already failed the name check above; the guard just keeps it from being
    // dereferenced.
    if (target && c.expectedId) {
      EXPECT_EQ(target->session.id, *c.expectedId) << c.what;
    }
  }
  // The same words typed by a user are text, not a tool call that ran.
  EXPECT_FALSE(lookup.targetOf(std::make_shared<UserTextBlock>("u1", std::nullopt, "tmux send-keys -t reviewer x")));
}

TEST_F(PeerSendLookupTest, a_session_of_another_agent_with_the_own_id_is_a_peer) {
  const PeerSendLookup lookup({own_, codexTwin_}, {{"twin", codexTwin_}}, AgentKind::claude, own_.id, "vc-0b0b0b0b");
  const auto target = lookup.targetOf(call("tmux send-keys -t twin x Enter"));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->session.agent, AgentKind::codex);
}

TEST_F(PeerSendLookupTest, lookups_are_equal_only_while_the_sessions_show_the_same) {
  auto renamed = peer_;
  renamed.title = "Reviewer";
  const PeerSendLookup before({own_, peer_}, {{"reviewer", peer_}}, AgentKind::claude, own_.id, "vc-0b0b0b0b");
  EXPECT_EQ(before, PeerSendLookup({own_, peer_}, {{"reviewer", peer_}}, AgentKind::claude, own_.id, "vc-0b0b0b0b"));
  // The ids and routed names are unchanged and just the title differs, so equality has to compare
  // the sessions' contents. Otherwise a holder that skips equal lookups would go on showing the
  // old title.
  EXPECT_FALSE(before == PeerSendLookup({own_, renamed}, {{"reviewer", renamed}}, AgentKind::claude, own_.id,
                                        "vc-0b0b0b0b"))
      << "an answer must carry the session as it is now";
  // The own session is part of the comparison too, since it decides which targets are left out.
  EXPECT_FALSE(before == PeerSendLookup({own_, peer_}, {{"reviewer", peer_}}, AgentKind::claude, peer_.id,
                                        "vc-1c1c1c1c"));
}

TEST_F(PeerSendLookupTest, answers_a_block_again_with_what_it_found_the_first_time) {
  const auto lookup = this->lookup();
  // Held until the second ask, unlike the blocks in the loop, which die at the end of each
  // statement. Their addresses may be used again, so an answer kept for a dead block must not
  // reach a new one.
  const auto block = call("tmux send-keys -t reviewer x Enter");
  const auto first = lookup.targetOf(block);
  // Many short-lived blocks between the two asks make the memo sweep.
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(lookup.targetOf(call("tmux send-keys -t nobody x")));
  EXPECT_EQ(lookup.targetOf(block), first);
  // Two empty answers would also compare equal, so the result has to be shown to exist.
  ASSERT_TRUE(first);
  EXPECT_EQ(first->session.id, peer_.id);
}

}  // namespace
}  // namespace vessa
