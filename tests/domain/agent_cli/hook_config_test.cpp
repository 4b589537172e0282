/*
 * Checks how hook entries are merged into the JSON settings of several agent command line tools,
 * how they are stripped out again, where those settings live and how the output of a trust run is
 * judged. The merge and strip tables compare whole JSON texts, so key order and spacing count as
 * much as content. The command constants and group() build inputs as well as expected results, so
 * a change to an installed command must be repeated here. Owned entries are removed before fresh
 * ones are appended, which is why user entries keep their place and a second run changes nothing.
 */
#include "domain/agent_cli/hook_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {
namespace {

// The raw string keeps its backslashes, so this is the command as it stands inside a JSON string.
// Once parsed, each \" is a plain quote and the shell expands $HOME within double quotes.
const std::string kBind =
    R"([ -x \"$HOME/.vessalink/hooks/session_bind.sh\" ] && \"$HOME/.vessalink/hooks/session_bind.sh\" || true)";
// Escaped for JSON in the same way. The trailing || true lets the command exit with 0 even if
// python3 is missing or the script fails.
const std::string kClear =
    R"(command -v python3 >/dev/null 2>&1 && python3 \"$HOME/.vessalink/hooks/prompt_capture.py\" clear || true)";

// Splices command in as it is, so it must already be escaped for JSON. The extra text lands behind
// the command's closing quote, still inside the hook object, and therefore has to begin with a
// comma, as in ,"timeout":5.
std::string group(const std::string& command, const std::string& extra = "") {
  return R"({"hooks":[{"type":"command","command":")" + command + "\"" + extra + "}]}";
}

TEST(HookConfigMerges, add_the_installers_entries_after_the_users_own) {
  using Merge = std::function<std::string(const std::optional<std::string>&)>;
  // The lambdas fix the onboarding flag so that both variants fit the one-argument Merge signature
  // shared with the other merge functions in the table.
  const Merge host = [](const auto& text) { return mergeClaudeHostSettings(text, false); };
  const Merge onboarding = [](const auto& text) { return mergeClaudeHostSettings(text, true); };
  // The order of the events is part of the expectation. The two compact events carry a timeout of
  // 5, the two session events none.
  const std::string bindEvents = R"("SessionStart":[)" + group(kBind) + R"(],"SessionEnd":[)" + group(kBind) +
                                 R"(],"PreCompact":[)" + group(kBind, R"(,"timeout":5)") + R"(],"PostCompact":[)" +
                                 group(kBind, R"(,"timeout":5)") + "]";
  const std::string userGroup = R"({"matcher":"Bash","hooks":[{"type":"command","command":"mine"}]})";
  struct Case {
    const char* name;
    Merge merge;
    // nullopt stands for a file that does not exist and yields a fresh document. An empty string
    // is a different case, which the refusal test below covers.
    std::optional<std::string> text;
    std::string expected;
  };
  // Ownership goes by script name, not full path: old/session_bind.sh is taken out of the user's
  // group, "mine" stays there, and the new group follows as a second element. Values the user
  // already has win, so a light theme survives onboarding and hasCompletedOnboarding stays false.
  // For antigravity the whole vessalink value is replaced, which drops "Old", while the key keeps
  // its position before "other".
  const Case cases[] = {
      {"missing file", host, std::nullopt, R"({"hooks":{)" + bindEvents + "}}"},
      {"onboarding on a missing file", onboarding, std::nullopt, R"({"theme":"dark","hooks":{)" + bindEvents + "}}"},
      {"onboarding keeps the user's theme", onboarding, R"({"theme":"light"})",
       R"({"theme":"light","hooks":{)" + bindEvents + "}}"},
      {"user hook in the same event and an owned hook inside the user's group", host,
       R"({"model":"x","hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"mine"},)"
       R"({"type":"command","command":"old/session_bind.sh"}]}]},"z":1})",
       R"({"model":"x","hooks":{"SessionStart":[)" + group("mine") + "," + group(kBind) + R"(],"SessionEnd":[)" +
           group(kBind) + R"(],"PreCompact":[)" + group(kBind, R"(,"timeout":5)") + R"(],"PostCompact":[)" +
           group(kBind, R"(,"timeout":5)") + R"(]},"z":1})"},
      {"second run over its own output", host, R"({"hooks":{)" + bindEvents + "}}", R"({"hooks":{)" + bindEvents + "}}"},
      {"user config", mergeClaudeUserConfig, R"({"a":1})", R"({"a":1,"hasCompletedOnboarding":true})"},
      {"user config already onboarded", mergeClaudeUserConfig, R"({"hasCompletedOnboarding":false})",
       R"({"hasCompletedOnboarding":false})"},
      {"codex approval", mergeCodexHooks, R"({"hooks":{"PermissionRequest":[)" + userGroup + "]}}",
       R"({"hooks":{"PermissionRequest":[)" + userGroup +
           R"(,{"hooks":[{"type":"command","command":"command -v python3 >/dev/null 2>&1 && python3 \"$HOME/.vessalink/hooks/codex_approval.py\" || true","timeout":330}]}]}})"},
      {"antigravity replaces its own key only", mergeAntigravityHooks, R"({"vessalink":{"Old":[]},"other":true})",
       R"({"vessalink":{"SessionStart":[{"type":"command","command":"python3 \"$HOME/.vessalink/hooks/antigravity_session_bind.py\"","timeout":5}],)"
       R"("PreInvocation":[{"type":"command","command":"python3 \"$HOME/.vessalink/hooks/antigravity_session_bind.py\"","timeout":5}],)"
       R"("Stop":[{"type":"command","command":"python3 \"$HOME/.vessalink/hooks/antigravity_session_bind.py\"","timeout":5}]},"other":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.merge(c.text), c.expected) << c.name;
}

TEST(HookConfigMerges, prompt_capture_and_codex_session_entries_land_in_their_events) {
  auto claude = parseJson(mergeClaudeSettings(R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"mine"}]}]}})"));
  EXPECT_EQ(claude["hooks"]["PreToolUse"][0]["matcher"], "AskUserQuestion");
  EXPECT_EQ(claude["hooks"]["Stop"].size(), 2u);
  EXPECT_EQ(claude["hooks"]["Stop"][0]["hooks"][0]["command"], "mine");
  // Serialising again restores the \" escapes, so the parsed group can be compared with the
  // escaped text from group().
  EXPECT_EQ(toJsonText(claude["hooks"]["Stop"][1]), group(kClear));
  EXPECT_EQ(claude["hooks"]["MessageDisplay"][0]["hooks"][0]["timeout"], 5);

  auto codex = parseJson(mergeCodexSessionHooks(std::nullopt));
  std::string events;
  // Joins the names in document order with a space after each, hence the trailing space in the
  // expected text. The order is not alphabetical, so this also shows that parsing keeps insertion
  // order.
  for (const auto& [event, groups] : codex["hooks"].items()) events += event + " ";
  EXPECT_EQ(events, "SessionStart UserPromptSubmit SessionEnd PreCompact PostCompact ");
  EXPECT_EQ(codex["hooks"]["SessionStart"][0]["matcher"], "startup|resume|clear|compact");
  EXPECT_EQ(codex["hooks"]["PostCompact"][0]["hooks"][0]["timeout"], 3);
  // Merging into its own output must be a fixed point, otherwise each run would pile up entries.
  EXPECT_EQ(mergeCodexSessionHooks(toJsonText(codex)), toJsonText(codex));
}

// The marker is matched as a part of the command, so a directory or a script name works. Removal
// cascades: an emptied group goes, then an emptied event, then an emptied hooks key, leaving
// {"a":1} in the first case. Values of an unexpected shape pass through untouched, such as
// "Stop":"text" or the number 1 in a list, and {"matcher":"m"} stays because nothing was removed
// from it.
TEST(HookConfigMerges, stripping_removes_owned_entries_and_what_they_leave_empty) {
  struct Case {
    std::string text;
    std::string marker;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"a":1,"hooks":{"Stop":[)" + group(kClear) + "]}}", ".vessalink/hooks/", R"({"a":1})"},
      {R"({"hooks":{"Stop":[)" + group(kClear) + R"(],"Other":[)" + group("mine") + "]}}", "prompt_capture.py",
       R"({"hooks":{"Other":[)" + group("mine") + "]}}"},
      {R"({"hooks":{"Stop":"text","X":[1,{"command":"a session_bind.sh"},{"matcher":"m"}]}})", "session_bind.sh",
       R"({"hooks":{"Stop":"text","X":[1,{"matcher":"m"}]}})"},
      {R"({"hooks":"not an object"})", "session_bind.sh", R"({"hooks":"not an object"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripHooks(c.text, c.marker), c.expected) << c.text;

  // The only group here is an owned one, so stripping drops the hooks key altogether and the merge
  // appends a new one behind "after". rfind with position 0 tests for a prefix.
  auto readded = mergeClaudeHostSettings(R"({"hooks":{"SessionStart":[)" + group(kBind) + R"(]},"after":1})", false);
  EXPECT_EQ(readded.rfind(R"({"after":1,"hooks":)", 0), 0u) << "an emptied hooks key comes back last: " << readded;
}

TEST(HookConfigMerges, refuse_files_they_cannot_merge) {
  struct Case {
    std::optional<std::string> text;
    // Empty means that any FormatError will do, since the wording for text that does not parse is
    // not pinned down.
    std::string message;
  };
  const Case cases[] = {
      {"", ""},
      {"{not json", ""},
      {"[1]", "Claude settings must be a JSON object"},
      {R"({"hooks":[]})", "Claude hooks must be a JSON object"},
      {R"({"hooks":{"SessionStart":"text"}})", "Claude hook event SessionStart must be a JSON array"},
  };
  for (const auto& c : cases) {
    try {
      mergeClaudeHostSettings(c.text, false);
      // Reached only if the merge did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "merged " << c.text.value_or("(none)");
    } catch (const FormatError& error) {
      if (!c.message.empty()) {
        EXPECT_EQ(error.message(), c.message);
      }
    }
  }
}

// A blank setting counts as unset and surrounding spaces are trimmed. $HOME stays unexpanded in
// the result. The user config sits beside the default .claude directory, but inside a custom root.
TEST(HookConfigPaths, roots_and_expressions_for_the_host) {
  EXPECT_EQ(claudeConfigRoot(std::nullopt), "$HOME/.claude");
  EXPECT_EQ(claudeConfigRoot("   "), "$HOME/.claude");
  EXPECT_EQ(claudeConfigRoot(" /p/c "), "/p/c");
  EXPECT_EQ(claudeUserConfigPath(std::nullopt), "$HOME/.claude.json");
  EXPECT_EQ(claudeUserConfigPath("/p/c"), "/p/c/.claude.json");
  EXPECT_EQ(codexConfigRoot(" "), "$HOME/.codex");
  EXPECT_EQ(codexConfigRoot(" /p/x "), "/p/x");

  // Only a variable at the very start is put in double quotes for the shell to expand; the rest is
  // single-quoted and literal, so /srv/$HOME/x keeps its dollar sign. A quote in the path closes
  // the string, adds an escaped quote and reopens it: it's becomes it'\''s.
  const std::pair<std::string, std::string> expressions[] = {
      {"$HOME/.claude/settings.json", "\"$HOME\"'/.claude/settings.json'"},
      {"$HOME/it's/settings.json", "\"$HOME\"'/it'\\''s/settings.json'"},
      {"${CODEX_HOME:-$HOME/.codex}/hooks.json", "\"${CODEX_HOME:-$HOME/.codex}\"'/hooks.json'"},
      {"$HOME", "\"$HOME\""},
      {"/srv/$HOME/x", "'/srv/$HOME/x'"},
  };
  for (const auto& [path, expression] : expressions) EXPECT_EQ(hookPathExpression(path), expression) << path;
}

// One line holding a JSON object whose ok is the boolean true is enough; other lines are skipped.
// The string "true" and an array such as [true] do not count.
TEST(CodexTrust, succeeds_only_on_a_json_line_with_ok_true) {
  const std::pair<std::string, bool> cases[] = {
      {"trusting hooks\n{\"ok\":true}\n", true},
      {"  {\"ok\": true, \"trusted\": 2}  ", true},
      {"{\"ok\":\"true\"}", false},
      {"{\"ok\":false}\n[true]\n", false},
      {"ok\n", false},
      {"", false},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(codexTrustSucceeded(output), expected) << output;
}

}  // namespace
}  // namespace vessa
