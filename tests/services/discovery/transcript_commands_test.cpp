/*
 * Builds the shell commands that describe or fetch a transcript, runs them in a fake agent host
 * and hands the output to the matching parser, so a command and its parser are tested as a pair.
 * The tests write a file under a name that is hard to quote, then compare the parsed version,
 * content or diagnostic with known values. The suite is parameterised by shell, so a script has to
 * behave alike in both.
 */
#include "domain/discovery/transcript_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

// A name that breaks naive quoting: spaces, quotes, a percent sign, a
// backslash sequence dash's echo would rewrite, and non-ASCII.
const std::string kHardName = "it's a \"t%s\\n\" ü.jsonl";

class TranscriptCommandsHost : public ::testing::TestWithParam<HostShell> {
 protected:
  std::string run(const std::string& script) { return host_.run(GetParam(), script).output; }
  // The fixed mtime is the value the version test expects back.
  std::filesystem::path write(const std::string& content) {
    return host_.writeFile(std::filesystem::path("t") / kHardName, content, 1700000000);
  }

  // Declared before host_, which is built from its path and so must also be destroyed first.
  test::TempDir root_;
  FakeAgentHost host_{root_.path()};
};

std::string shellName(const ::testing::TestParamInfo<HostShell>& info) {
  return info.param == HostShell::dash ? "dash" : "bashPosix";
}

TEST_P(TranscriptCommandsHost, version_tells_append_truncation_and_new_inode) {
  const auto path = write("0123456789");
  // Offset 2 leaves the eight bytes "23456789", printed as sixteen hex digits from 32 to 39.
  const auto first = parseSessionVersion(run(sessionVersionCommand(path.string(), 2)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 10);
  EXPECT_EQ(first->mtime, 1700000000);
  EXPECT_EQ(first->fingerprintOffset, 2);
  EXPECT_EQ(first->fingerprint, "3233343536373839");
  EXPECT_NE(first->identity.find(':'), std::string::npos);

  // The temporary stream closes at the end of this statement, so the two bytes are in the file
  // before the next command reads it.
  std::ofstream(path, std::ios::app) << "ab";
  const auto appended = parseSessionVersion(run(sessionVersionCommand(path.string(), 2)));
  EXPECT_EQ(appended->size, 12);
  EXPECT_EQ(appended->identity, first->identity);
  // The fingerprint now covers ten bytes, so just its first sixteen digits can equal the old one.
  EXPECT_EQ(appended->fingerprint.substr(0, 16), first->fingerprint);

  std::filesystem::resize_file(path, 4);
  const auto truncated = parseSessionVersion(run(sessionVersionCommand(path.string(), 4)));
  EXPECT_EQ(truncated->size, 4);
  EXPECT_EQ(truncated->fingerprint, "");  // the offset is not inside the file any more

  // The old file still exists while this one is written, so the two cannot share an inode. The
  // size is again 12, as after the append, which leaves the identity to tell them apart.
  const auto replacement = path.string() + ".new";
  std::ofstream(replacement) << "0123456789ab";
  std::filesystem::rename(replacement, path);
  const auto renamed = parseSessionVersion(run(sessionVersionCommand(path.string(), -1)));
  EXPECT_EQ(renamed->size, 12);
  EXPECT_NE(renamed->identity, first->identity);
  EXPECT_EQ(renamed->fingerprintOffset, -1);
  EXPECT_EQ(renamed->fingerprint, "");
}

TEST_P(TranscriptCommandsHost, version_fingerprints_repeated_bytes_in_full) {
  // od folds identical 16-byte lines into "*" unless told not to.
  const auto path = write(std::string(100, 'x') + "\n");
  // Of 101 bytes, offset 37 leaves 64: 63 times x (hex 78) and the newline (0a).
  const auto version = parseSessionVersion(run(sessionVersionCommand(path.string(), 37)));
  ASSERT_TRUE(version);
  std::string expected;
  for (int i = 0; i < 63; ++i) expected += "78";
  EXPECT_EQ(version->fingerprint, expected + "0a");
}

TEST_P(TranscriptCommandsHost, version_of_a_missing_file_is_none) {
  EXPECT_EQ(parseSessionVersion(run(sessionVersionCommand((host_.home() / "none.jsonl").string(), 0))), std::nullopt);
}

TEST_P(TranscriptCommandsHost, version_without_od_has_no_fingerprint) {
  const auto path = write("0123456789");
  host_.removeTool("od");
  const auto version = parseSessionVersion(run(sessionVersionCommand(path.string(), 0)));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->size, 10);
  EXPECT_EQ(version->fingerprint, "");
}

TEST_P(TranscriptCommandsHost, fetch_and_range_return_the_bytes) {
  const auto path = write("line one\nline two\n");
  // $HOME stays literal here: the script has to expand it and still take the rest of the name as
  // it is.
  const std::string home = "$HOME/t/" + kHardName;
  // A limit of 9 on an 18-byte file keeps the last 9 bytes and marks the head as cut; a limit of
  // 100 returns the whole file.
  EXPECT_EQ(parseSessionFetch(run(sessionFetchCommand(home, 9)), 9),
            (SessionFetch{.content = "line two\n", .size = 18, .truncatedHead = true}));
  EXPECT_EQ(parseSessionFetch(run(sessionFetchCommand(path.string(), 100)), 100),
            (SessionFetch{.content = "line one\nline two\n", .size = 18, .truncatedHead = false}));
  // "one" and its newline are the four bytes from zero-based offset 5.
  EXPECT_EQ(run(tailRangeCommand(path.string(), 4, 5)), "one\n");
  EXPECT_EQ(parseSessionFetch(run(sessionFetchCommand("/nowhere/x.jsonl", 9)), 9).size, std::nullopt);
}

TEST_P(TranscriptCommandsHost, diagnostic_reports_the_file_and_its_directory) {
  const auto path = write("abc");
  const TranscriptDiagnostic found = parseTranscriptDiagnostic(run(transcriptDiagnosticCommand(path.string(), "x")));
  EXPECT_TRUE(found.complete);
  EXPECT_EQ(found.path, path.string());
  EXPECT_EQ(found.fileExists, true);
  EXPECT_EQ(found.fileReadable, true);
  EXPECT_EQ(found.size, 3);
  EXPECT_EQ(found.directorySearchable, true);
  EXPECT_FALSE(found.user.value_or("").empty());

  // The directory is missing too, yet the report is complete: absence is an answer, not a failed
  // command.
  const TranscriptDiagnostic missing =
      parseTranscriptDiagnostic(run(transcriptDiagnosticCommand((host_.home() / "gone/x.jsonl").string(), std::nullopt)));
  EXPECT_TRUE(missing.complete);
  EXPECT_EQ(missing.directoryExists, false);
  EXPECT_EQ(missing.fileExists, false);
  EXPECT_EQ(missing.size, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Shells, TranscriptCommandsHost, ::testing::Values(HostShell::dash, HostShell::bashPosix),
                         shellName);

}  // namespace
}  // namespace vessa
