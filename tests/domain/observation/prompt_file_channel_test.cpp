/*
 * Turns the prompt files that agent hooks leave on a host into menus the user can answer. The
 * combined output is split at marker lines, each file name gives agent and session, and the JSON
 * body gives an approval or a question. The queue holds each usable file, while the catalog form
 * reduces them to one menu per session. Time checks use a passed-in now, so the results do not
 * depend on the clock.
 */
#include "domain/observation/prompt_file_channel.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The fixed present that the ages in these tests are counted from.
const Instant kNow = *Instant::parseIso8601("2026-03-01T12:00:00Z");

// One file as it appears in the combined output: a marker line with its name, then the body.
std::string file(std::string_view name, std::string_view body) {
  return "###VC_PROMPT_FILE:" + std::string(name) + "\n" + std::string(body) + "\n";
}

// The arguments are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes.
std::string approval(std::string_view at, std::string_view tool, std::string_view command = "") {
  std::string json = R"({"v":1,"kind":"approval","requestId":"req-1","at":")" + std::string(at) +
                     R"(","tool":")" + std::string(tool) + "\"";
  if (!command.empty()) json += R"(,"toolInput":{"command":")" + std::string(command) + "\"}";
  return json + "}";
}

const std::string kQuestion =
    R"({"v":1,"kind":"question","at":"2026-03-01T11:59:00Z","questions":[{"question":"Which DB?",)"
    R"("options":[{"label":"SQLite","description":"embedded"},{"label":"Postgres","description":null}]}]})";

// The name reads as agent, session and, after the double underscore, request. The approval is five
// minutes old and still valid.
TEST(PromptFileChannel, codex_approval_becomes_allow_or_deny) {
  const auto queue =
      promptFileQueue(file("codex-sess1__req-1.json", approval("2026-03-01T11:55:00Z", "apply_patch")), kNow);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].sessionId, "sess1");
  EXPECT_EQ(queue[0].requestId, "req-1");
  const AgentPromptMenu& menu = queue[0].menu;
  EXPECT_EQ(menu.question, "Codex wants to apply changes to files.");
  ASSERT_EQ(menu.options.size(), 2u);
  EXPECT_EQ(menu.options[0], (AgentPromptOption{0, "Allow", true, std::nullopt}));
  EXPECT_EQ(menu.options[1], (AgentPromptOption{1, "Deny", false, std::nullopt}));
  EXPECT_EQ(menu.hookRequestId, "req-1");
}

// The replaced length is taken from the new time, so it must be as long as the old one or the JSON
// breaks.
std::string questionAt(std::string_view at) {
  std::string json = kQuestion;
  return json.replace(json.find("2026-03-01T11:59:00Z"), at.size(), at);
}

// An approval expires: 5 minutes is accepted above, 11 is not. Both kinds may be slightly ahead of
// now, as 30 s passes and 2 min does not. Questions have no upper age.
TEST(PromptFileChannel, stale_and_future_dated_files_are_dropped) {
  const std::string name = "codex-s.json";
  EXPECT_TRUE(promptFileQueue(file(name, approval("2026-03-01T11:49:00Z", "x")), kNow).empty()) << "11 min old";
  EXPECT_TRUE(promptFileQueue(file(name, approval("2026-03-01T12:02:00Z", "x")), kNow).empty()) << "2 min ahead";
  EXPECT_EQ(promptFileQueue(file(name, approval("2026-03-01T12:00:30Z", "x")), kNow).size(), 1u);

  const std::string question = "claude-s.json";
  EXPECT_TRUE(promptFileQueue(file(question, questionAt("2026-03-01T12:02:00Z")), kNow).empty()) << "2 min ahead";
  EXPECT_EQ(promptFileQueue(file(question, questionAt("2026-03-01T12:00:30Z")), kNow).size(), 1u);
  EXPECT_EQ(promptFileQueue(file(question, questionAt("2026-03-01T10:00:00Z")), kNow).size(), 1u)
      << "a question waits for its answer however old it is";
}

// A command is preferred over the tool name, and the tool name over a general sentence.
TEST(PromptFileChannel, approval_questions_name_the_tool_or_command) {
  const auto question = [](std::string_view tool, std::string_view command) {
    return parseHookApproval(parseJson(approval("2026-03-01T11:59:00Z", tool, command)), kNow)->question;
  };
  EXPECT_EQ(question("shell", "  make test "), "Codex wants to run: make test");
  EXPECT_EQ(question("shell", ""), "Codex requests permission: shell");
  EXPECT_EQ(question("", ""), "Codex requests permission to continue.");
  // 401 characters are cut to 400 and an ellipsis is added.
  EXPECT_EQ(question("shell", std::string(401, 'a')), "Codex wants to run: " + std::string(400, 'a') + "…");
}

// Text before the first marker is ignored. The body has no request id, so r9 comes from the file
// name. The first option is preselected, and a null description becomes an absent one.
TEST(PromptFileChannel, claude_question_with_its_options) {
  const auto queue = promptFileQueue("noise\n" + file("claude-abc__r9.json", kQuestion), kNow);
  ASSERT_EQ(queue.size(), 1u);
  const AgentPromptMenu& menu = queue[0].menu;
  EXPECT_EQ(menu.question, "Which DB?");
  EXPECT_EQ(menu.options[0], (AgentPromptOption{0, "SQLite", true, "embedded"}));
  EXPECT_EQ(menu.options[1], (AgentPromptOption{1, "Postgres", false, std::nullopt}));
  EXPECT_EQ(menu.sourceRequestId, "r9");
  EXPECT_EQ(menu.sourceCreatedAt, Instant::parseIso8601("2026-03-01T11:59:00Z")->toUtc());
}

// Every file but the last has one defect, and each costs just that file. Codex may bring only
// approvals here and Claude only questions.
TEST(PromptFileChannel, malformed_files_are_skipped_one_by_one) {
  // One option without a label discards the whole question, not just that option.
  const std::string badOption = R"({"v":1,"kind":"question","questions":[{"question":"Q","options":[{"label":"a"},)"
                                R"({"description":"no label"}]}]})";
  const std::string output = file("codex-s1.json", kQuestion) +                              // wrong kind for agent
                             file("claude-s2.json", approval("2026-03-01T11:59:00Z", "x")) +  // likewise
                             file("claude-s3.json", badOption) + file("claude-__r.json", kQuestion) +
                             file("claude-s4.json", "{not json") + file("claude-s5.json", R"({"v":2})") +
                             file("other-s6.json", kQuestion) + file("claude-good.json", kQuestion);
  const auto queue = promptFileQueue(output, kNow);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].sessionId, "good");
}

// Both files carry the same time and session, and the one listed first is kept.
TEST(PromptFileChannel, newest_file_of_a_session_wins_in_the_catalog_output) {
  const std::string older = std::string(kQuestion).replace(kQuestion.find("Which DB?"), 9, "Older?");
  const auto menus =
      parsePromptFileOutput(file("claude-s__new.json", kQuestion) + file("claude-s__old.json", older), kNow);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus.at("s").question, "Which DB?");
}

}  // namespace
}  // namespace vessa
