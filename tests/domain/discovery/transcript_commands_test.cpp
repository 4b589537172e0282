/*
 * Covers the shell commands that read a session transcript and the parsers for the marked text
 * they print. The command tests compare quoting and byte positions as plain strings. The parser
 * tests feed in output that is complete, cut short or out of order, and check that a value which
 * did not arrive stays unset or takes its default.
 */
#include "domain/discovery/transcript_commands.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(TranscriptCommands, range_starts_after_the_offset) {
  // tail counts bytes from 1, so offset 0 becomes +1 and offset 100 becomes +101. A negative
  // offset counts as 0, and a length of 0 gives the default of 524288.
  EXPECT_EQ(tailRangeCommand("/t/a b.jsonl", 0, -5), "tail -c +1 '/t/a b.jsonl' 2>/dev/null | head -c 524288");
  // $HOME stays in double quotes so that the shell expands it, while the rest of the path is
  // single-quoted.
  EXPECT_EQ(tailRangeCommand("$HOME/t.jsonl", 10, 100), "tail -c +101 \"$HOME\"'/t.jsonl' 2>/dev/null | head -c 10");
}

TEST(SessionVersionParse, needs_a_size) {
  EXPECT_EQ(parseSessionVersion("###SIZE:\n###IDENTITY:1:2\n"), std::nullopt);
  EXPECT_EQ(parseSessionVersion(""), std::nullopt);
  EXPECT_EQ(parseSessionVersion("###SIZE: 42\n"), (SessionVersion{.size = 42}));
  // The first size wins, so the later 9 is ignored, and spaces around the identity are trimmed.
  EXPECT_EQ(parseSessionVersion("###SIZE:7\n###IDENTITY: 2049:77 \n###VERSION_MTIME:1700000000\n"
                                "###FINGERPRINT_OFFSET:3\n###FINGERPRINT:6162\n###SIZE:9\n"),
            (SessionVersion{.size = 7, .identity = "2049:77", .mtime = 1700000000, .fingerprintOffset = 3,
                            .fingerprint = "6162"}));
  EXPECT_EQ(parseSessionVersion("###SIZE:7\n###VERSION_MTIME:x\n###FINGERPRINT_OFFSET:\n")->fingerprintOffset, -1);
}

TEST(SessionFetchParse, size_comes_only_from_before_the_content) {
  EXPECT_EQ(parseSessionFetch("###SIZE:100\n###CONTENT\nabc", 100),
            (SessionFetch{.content = "abc", .size = 100, .truncatedHead = false}));
  // One byte over the limit of 100 means the start of the file was left out.
  EXPECT_EQ(parseSessionFetch("###SIZE:101\n###CONTENT\nabc", 100),
            (SessionFetch{.content = "abc", .size = 101, .truncatedHead = true}));
  // Behind the content marker a size line is transcript text. Without that marker the whole output
  // is taken as content.
  EXPECT_EQ(parseSessionFetch("###CONTENT\n###SIZE:5\n", 100), (SessionFetch{.content = "###SIZE:5\n"}));
  EXPECT_EQ(parseSessionFetch("###SIZE:5\ncut", 100), (SessionFetch{.content = "###SIZE:5\ncut"}));
  EXPECT_EQ(parseSessionFetch("###SIZE:\n###CONTENT\n", 100), (SessionFetch{.content = ""}));
}

TEST(TranscriptDiagnosticParse, fills_what_arrived) {
  const TranscriptDiagnostic cut = parseTranscriptDiagnostic(
      "###VC_DIAG:path\t/p/x.jsonl\n###VC_DIAG:dir\t1\t0\n###VC_DIAG:file\t1\t1\t\nnoise ###VC_DIAG:user\tme\n"
      "###VC_DIAG:file\t1\n###VC_DIAG:other\tz\n");
  EXPECT_FALSE(cut.complete);
  EXPECT_EQ(cut.path, "/p/x.jsonl");
  EXPECT_EQ(cut.directoryExists, true);
  EXPECT_EQ(cut.directorySearchable, false);
  // The later, shorter file line does not wipe out what the first one reported.
  EXPECT_EQ(cut.fileReadable, true);
  EXPECT_EQ(cut.size, std::nullopt);
  EXPECT_EQ(cut.user, "me");
  EXPECT_EQ(cut.paneCommand, std::nullopt);

  const TranscriptDiagnostic full = parseTranscriptDiagnostic(
      "###VC_DIAG:path\t/p/x.jsonl\n###VC_DIAG:hook\t/p/y.jsonl\n###VC_DIAG:pane\t-bash\n###VC_DIAG_OK\n");
  EXPECT_TRUE(full.complete);
  EXPECT_TRUE(full.pathMismatch());
  EXPECT_TRUE(full.agentExited());
  EXPECT_EQ(parseTranscriptDiagnostic("###VC_DIAG:hook\t\n###VC_DIAG:pane\t \n").boundTranscriptPath, std::nullopt);
}

TEST(TranscriptDiagnosticCommand, asks_tmux_only_for_a_safe_id) {
  EXPECT_EQ(transcriptDiagnosticCommand("/p/x.jsonl", "abc; rm -rf ~").find("tmux"), std::string::npos);
  EXPECT_EQ(transcriptDiagnosticCommand("/p/x.jsonl", std::nullopt).find("tmux"), std::string::npos);
  // The id is trimmed before it is checked and quoted.
  EXPECT_NE(transcriptDiagnosticCommand("/p/x.jsonl", " abc-1_2 ").find("[ \"$sid\" = 'abc-1_2' ]"), std::string::npos);
}

}  // namespace
}  // namespace vessa
