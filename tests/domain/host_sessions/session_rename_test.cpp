#include "domain/host_sessions/session_rename.h"

#include <gtest/gtest.h>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "support/codex_app_server_stand_in.h"
#include "support/codex_home_fixture.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

constexpr long long kMtime = 1772366400;
const std::string kId = "0a1b2c3d-0000-4000-8000-00000000000a";
const std::string kOtherId = "0a1b2c3d-0000-4000-8000-00000000000b";
// Quotes and a command substitution: the payload must carry them as text.
const std::string kTitle = "Don't run $(touch pwned) — ünïcode";

template <class Error, class Call>
std::string errorOf(Call&& call) {
  try {
    call();
  } catch (const Error& error) {
    return error.message();
  }
  return "(no error)";
}

AgentSessionRef sessionRef(AgentKind agent, std::string id, std::string path) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = std::move(id);
  ref.filePath = std::move(path);
  return ref;
}

TEST(SessionTitle, is_one_line_of_one_to_two_hundred_code_points) {
  const std::string astral = "\xF0\x9F\x98\x80";  // one code point, two UTF-16 units
  std::string twoHundred;
  for (int i = 0; i < 200; ++i) twoHundred += astral;
  EXPECT_EQ(validateSessionTitle("  Fix the sync \t"), "Fix the sync");
  EXPECT_EQ(validateSessionTitle(twoHundred), twoHundred);
  EXPECT_EQ(validateSessionTitle(" " + std::string(200, 'a') + " "), std::string(200, 'a'));
  for (const std::string bad : {twoHundred + "a", std::string(), std::string(" \n "), std::string("a\tb"),
                                std::string("a\nb"), std::string("a\x7f")}) {
    EXPECT_EQ(errorOf<FormatError>([&] { validateSessionTitle(bad); }),
              "Enter a single-line name of 1–200 characters.")
        << bad;
  }
}

TEST(SessionRenameCommand, refuses_sessions_it_cannot_rename_before_any_host_work) {
  const std::string claudePath = "/h/.claude/projects/-p/" + kId + ".jsonl";
  struct Case {
    AgentSessionRef session;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {sessionRef(AgentKind::grok, kId, claudePath), "This session cannot be renamed."},
      {sessionRef(AgentKind::pi, kId, claudePath), "This session cannot be renamed."},
      {sessionRef(AgentKind::antigravity, kId, claudePath), "This session cannot be renamed."},
      {sessionRef(AgentKind::claude, "not-hex!", claudePath), "This session cannot be renamed."},
      {sessionRef(AgentKind::claude, kId, "relative/" + kId + ".jsonl"), "This session cannot be renamed."},
      {sessionRef(AgentKind::claude, kId, "/tmp/" + kId + ".jsonl"), "Invalid session location."},
      {sessionRef(AgentKind::codex, kId, "/h/.codex/" + kId + ".jsonl"), "Invalid session location."},
      {sessionRef(AgentKind::claude, kId, "/h/.claude/projects/../" + kId + ".jsonl"), "Invalid session location."},
      {sessionRef(AgentKind::claude, kId, "/h/../etc/.claude/projects/-p/" + kId + ".jsonl"),
       "Invalid session location."},
      {sessionRef(AgentKind::claude, kId, "/h/./.claude/projects/-p/" + kId + ".jsonl"), "Invalid session location."},
      {sessionRef(AgentKind::codex, kId, "/h/.codex//sessions/2026/" + kId + ".jsonl"), "Invalid session location."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf<FormatError>([&] { renameSessionCommand(c.session, "Name"); }), c.expected) << c.session.filePath;
  }
  EXPECT_EQ(errorOf<FormatError>([&] { renameSessionCommand(cases[0].session, ""); }),
            "Enter a single-line name of 1–200 characters.");
  // The title is in the encoded payload only, never in clear.
  const std::string command = renameSessionCommand(sessionRef(AgentKind::claude, kId, claudePath), "Quarterly-plan-x");
  EXPECT_EQ(command.find("Quarterly-plan-x"), std::string::npos);
  const std::string payload = command.substr(command.rfind(" '") + 2, command.size() - command.rfind(" '") - 3);
  const auto decoded = base64Decode(payload);
  ASSERT_TRUE(decoded);
  EXPECT_NE(decoded->find("\"title\":\"Quarterly-plan-x\""), std::string::npos);
}

TEST(SessionRenameResult, trusts_only_the_last_result_naming_the_title) {
  EXPECT_EQ(confirmedRenameTitle("###RENAME:{\"ok\":false,\"error\":\"x\"}\nnoise\n###RENAME:{\"ok\":true,\"title\":\"T\"}\n",
                                 "T"),
            "T");
  struct Case {
    std::string output;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"###RENAME:{\"ok\":true,\"title\":\"T\"}\n###RENAME:{\"ok\":false,\"error\":\"Invalid session name.\"}\n",
       "Invalid session name."},
      {"###RENAME:{\"ok\":true,\"title\":\"Other\"}\n", "Session rename failed."},
      {"###RENAME:{\"ok\":false,\"error\":7}\n", "Session rename failed."},
      {"###RENAME:[true]\n", "Session rename failed."},
      {"###RENAME:{\"ok\":tr\n", "Session rename failed."},
      {"Traceback (most recent call last):\n", "The host did not confirm the session rename."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf<StateError>([&] { confirmedRenameTitle(c.output, "T"); }), c.expected) << c.output;
  }
}

class SessionRenameScript : public ::testing::Test {
 protected:
  SessionRenameScript() : host_(root_.path(), test::defaultHostToolsWith({"python3", "sqlite3"})) {}

  void SetUp() override {
    if (test::findHostTool("python3").empty()) GTEST_SKIP() << "python3 is not installed";
  }

  std::string rename(const AgentSessionRef& session, const std::string& title) {
    const auto output = host_.run(HostShell::dash, renameSessionCommand(session, title)).output;
    return confirmedRenameTitle(output, validateSessionTitle(title));
  }

  test::TempDir root_;
  FakeAgentHost host_;
};

TEST_F(SessionRenameScript, appends_a_claude_title_record_that_the_latest_rename_wins) {
  // The last line lacks its line feed.
  const auto path = host_.writeFile(".claude/projects/-p/" + kId + ".jsonl",
                                    R"({"type":"user","sessionId":"x"})" "\n" R"({"type":"assistant"})", kMtime);
  const auto session = sessionRef(AgentKind::claude, kId, path.string());
  EXPECT_EQ(rename(session, "  First name "), "First name");
  EXPECT_EQ(rename(session, kTitle), kTitle);
  EXPECT_FALSE(std::filesystem::exists(host_.home() / "pwned"));
  EXPECT_EQ(test::readWholeFile(path), R"({"type":"user","sessionId":"x"})" "\n" R"({"type":"assistant"})" "\n"
                            R"({"type":"custom-title","customTitle":"First name","sessionId":")" + kId + "\"}\n\n"
                            R"({"type":"custom-title","customTitle":")" + kTitle + R"(","sessionId":")" + kId +
                                "\"}\n");

  const auto renamedFile = host_.writeFile(".claude/projects/-p/" + kOtherId + ".jsonl", "{}\n", kMtime);
  EXPECT_EQ(errorOf<StateError>([&] { rename(sessionRef(AgentKind::claude, kId, renamedFile.string()), "N"); }),
            "Session identity does not match its file.");
  std::filesystem::remove(path);
  EXPECT_EQ(errorOf<StateError>([&] { rename(session, "N"); }), "The session file no longer exists.");
}

TEST_F(SessionRenameScript, refuses_a_transcript_reached_through_a_symlink_below_the_root) {
  const auto outside = host_.writeFile("notes/" + kId + ".jsonl", "{}\n", kMtime);
  const auto projects = host_.home() / ".claude/projects";
  std::filesystem::create_directories(projects / "-p");
  std::filesystem::create_symlink(outside, projects / "-p" / (kId + ".jsonl"));
  std::filesystem::create_symlink(outside.parent_path(), projects / "-linked");
  for (const auto& link : {projects / "-p" / (kId + ".jsonl"), projects / "-linked" / (kId + ".jsonl")}) {
    EXPECT_EQ(errorOf<StateError>([&] { rename(sessionRef(AgentKind::claude, kId, link.string()), "N"); }),
              "Invalid session location.")
        << link;
  }
  EXPECT_EQ(test::readWholeFile(outside), "{}\n") << "nothing was written through the links";

  // A linked root is the user's choice and stays usable.
  const auto real = host_.writeFile("dotfiles/claude/projects/-p/" + kId + ".jsonl", "{}\n", kMtime);
  std::filesystem::remove_all(host_.home() / ".claude");
  std::filesystem::create_symlink(host_.home() / "dotfiles/claude", host_.home() / ".claude");
  const auto throughRoot = host_.home() / ".claude/projects/-p" / (kId + ".jsonl");
  EXPECT_EQ(rename(sessionRef(AgentKind::claude, kId, throughRoot.string()), "Linked root"), "Linked root");
  EXPECT_NE(test::readWholeFile(real).find("Linked root"), std::string::npos);
}

TEST_F(SessionRenameScript, renames_a_codex_thread_through_its_app_server_and_mirrors_the_name_column) {
  if (test::findHostTool("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
  test::installCodexAppServerStandIn(host_.toolDir());
  for (const bool nameColumn : {true, false}) {
    std::filesystem::remove_all(host_.home() / ".codex");
    test::writeCodexHome(host_, {{kId, "/p", "cli", "Old name", "Old title", 1000}}, nameColumn, kMtime);
    const auto rollouts = host_.run(HostShell::dash, "ls \"$HOME\"/.codex/sessions/2026/03/01/*").output;
    const auto session = sessionRef(AgentKind::codex, kId, rollouts.substr(0, rollouts.find('\n')));
    EXPECT_EQ(rename(session, kTitle), kTitle);
    const auto row = host_.run(HostShell::dash, std::string("sqlite3 \"$HOME/.codex/state_5.sqlite\" ") +
                                                    (nameColumn ? "'SELECT name, title FROM threads'"
                                                                : "'SELECT title FROM threads'"))
                         .output;
    EXPECT_EQ(row, (nameColumn ? kTitle + "|" : std::string()) + kTitle + "\n");
  }
  std::filesystem::remove(host_.home() / ".codex/state_5.sqlite");
  const auto rollouts = host_.run(HostShell::dash, "ls \"$HOME\"/.codex/sessions/2026/03/01/*").output;
  const auto session = sessionRef(AgentKind::codex, kId, rollouts.substr(0, rollouts.find('\n')));
  EXPECT_EQ(rename(session, "Without a database"), "Without a database");

  const auto stranger = host_.writeFile(".codex/sessions/2026/03/02/" + kOtherId + ".jsonl", "{}\n", kMtime);
  EXPECT_EQ(errorOf<StateError>([&] { rename(sessionRef(AgentKind::codex, kOtherId, stranger.string()), "N"); }),
            "Codex could not rename this session. Check the host CLI version and try again.");
}

TEST_F(SessionRenameScript, refuses_a_codex_name_that_changed_in_the_database_meanwhile) {
  if (test::findHostTool("sqlite3").empty()) GTEST_SKIP() << "sqlite3 is not installed";
  test::installCodexAppServerStandIn(host_.toolDir());
  test::writeCodexHome(host_, {{kId, "/p", "cli", "Old name", "Old title", 1000}}, true, kMtime);
  // The row's rollout path is another file than the one the app server reports.
  host_.run(HostShell::dash, "sqlite3 \"$HOME/.codex/state_5.sqlite\" \"UPDATE threads SET rollout_path='/elsewhere'\"");
  const auto rollouts = host_.run(HostShell::dash, "ls \"$HOME\"/.codex/sessions/2026/03/01/*").output;
  EXPECT_EQ(errorOf<StateError>(
                [&] { rename(sessionRef(AgentKind::codex, kId, rollouts.substr(0, rollouts.find('\n'))), "New"); }),
            "The persisted name changed. Refresh and retry.");
}

}  // namespace
}  // namespace vessa
