/*
 * Checks the text helpers that build shell and SQL fragments and read marker lines back from
 * command output. Quoting is the base: path helpers leave just the home directory to the shell and
 * quote the remainder, and the config root words are made of such paths. Expected strings are
 * compared in full, because one misplaced quote changes what the shell runs.
 */
#include "domain/discovery/agent_session_discovery.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(ShellQuoting, quotes_every_byte_literally) {
  EXPECT_EQ(shellQuoteMinimal("--model=gpt-5"), "--model=gpt-5");
  EXPECT_EQ(shellQuoteMinimal("/usr/bin/x"), "/usr/bin/x");
  // The empty string needs quotes too, or the argument would vanish from the command line.
  for (const char* text : {"a b", "a'b", "$HOME", "~", ""}) EXPECT_EQ(shellQuoteMinimal(text)[0], '\'') << text;
  EXPECT_EQ(shellQuoteMinimal("it's"), "'it'\\''s'");
  // The explicit length keeps the NUL byte in the string; a shell argument cannot carry one.
  EXPECT_THROW(shellQuoteMinimal(std::string("a\0b", 3)), ArgumentError);
}

TEST(ShellQuoting, home_relative_paths_expand_only_the_home) {
  EXPECT_EQ(shellPathExpr("~"), "\"$HOME\"");
  EXPECT_EQ(shellPathExpr("~/"), "\"$HOME\"'/'");
  EXPECT_EQ(shellPathExpr("~/a b"), "\"$HOME\"'/a b'");
  EXPECT_EQ(shellPathExpr("~user/x"), "'~user/x'");
  EXPECT_EQ(expandableShellPath("$HOME/.claude/x.jsonl"), "\"$HOME\"'/.claude/x.jsonl'");
  // The prefix is cut off as text, so this is the home followed by x, not a variable called HOMEx.
  EXPECT_EQ(expandableShellPath("$HOMEx"), "\"$HOME\"'x'");
  EXPECT_EQ(expandableShellPath("/a/$HOME"), "'/a/$HOME'");
}

TEST(ShellQuoting, sql_ids_double_their_quotes) {
  EXPECT_EQ(sqlQuoteIds({}), "");
  EXPECT_EQ(sqlQuoteIds({"a", "b'c"}), "'a','b''c'");
}

TEST(ShellQuoting, config_root_words_keep_the_default_first) {
  const std::vector<AgentCliProfile> profiles = {
      {.kind = AgentCliKind::claude, .configHome = " /opt/claude "},
      {.kind = AgentCliKind::claude, .configHome = "/opt/claude"},
      {.kind = AgentCliKind::codex, .configHome = "/opt/codex"},
      {.kind = AgentCliKind::claude, .configHome = "~/.claude-work"},
  };
  // Blanks are trimmed before duplicates are folded, the codex root is skipped, and the root
  // written with a tilde is left out.
  EXPECT_EQ(configRootWords(AgentCliKind::claude, profiles), "\"$HOME\"'/.claude' '/opt/claude'");
  EXPECT_EQ(configRootWords(AgentCliKind::omp, profiles), "\"$HOME\"'/.omp/agent'");
}

TEST(BoundedExchangeGrep, reads_the_whole_file_only_up_to_32_mib) {
  EXPECT_EQ(boundedExchangeGrep("\"$f\"", "a|b", 33554432), "cat \"$f\" 2>/dev/null | grep -E 'a|b' | tail -32");
  EXPECT_EQ(boundedExchangeGrep("\"$f\"", "x", 33554433), "tail -c 4194304 \"$f\" 2>/dev/null | grep -E 'x' | tail -32");
  // With no size given, the command measures the file itself and applies the same limit.
  EXPECT_EQ(boundedExchangeGrep("P", "x"),
            "{ n=$(wc -c < P 2>/dev/null || echo 0); if [ \"$n\" -gt 33554432 ]; then tail -c 4194304 P 2>/dev/null; "
            "else cat P 2>/dev/null; fi; } | grep -E 'x' | tail -32");
}

TEST(MarkerLines, only_a_whole_line_counts) {
  EXPECT_TRUE(hasExactMarkerLine("a\n###LS_OK", "###LS_OK"));
  EXPECT_TRUE(hasExactMarkerLine("###LS_OK\r\nz", "###LS_OK"));
  EXPECT_FALSE(hasExactMarkerLine("###LS_OK2\n", "###LS_OK"));
  EXPECT_FALSE(hasExactMarkerLine("echo ###LS_OK\n", "###LS_OK"));
  // The first full marker line wins, with its leading blank kept; the 1 sits behind an x and is
  // passed over.
  EXPECT_EQ(markerValue("x###SIZE:1\n###SIZE: 2\n###SIZE:3", "SIZE"), " 2");
  EXPECT_EQ(markerValue("###SIZE:", "SIZE"), "");
  EXPECT_EQ(markerValue("SIZE:1", "SIZE"), std::nullopt);
}

}  // namespace
}  // namespace vessa
