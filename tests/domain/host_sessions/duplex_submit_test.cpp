#include "domain/host_sessions/duplex_submit.h"

#include <gtest/gtest.h>

#include "core/base64.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string header(const std::string& marker, const std::string& kind, std::size_t bytes, int pasted, int enters) {
  return marker + "\t" + kind + "\t" + std::to_string(bytes) + "\t" + std::to_string(pasted) + "\t" +
         std::to_string(enters) + "\n";
}

TEST(DuplexSubmitScriptTest, each_script_has_its_own_marker_and_buffer_and_no_prompt_in_it) {
  auto first = submitTextDuplexCommand("fix-it's", "vc-1234");
  auto second = submitTextDuplexCommand("fix-it's", "vc-1234");
  EXPECT_NE(first.frameMarker, second.frameMarker);
  EXPECT_NE(first.pasteBuffer, second.pasteBuffer);
  ASSERT_EQ(first.frameMarker.size(), std::string("vcin-frame-").size() + 32);
  EXPECT_EQ(first.frameMarker.substr(11), first.pasteBuffer.substr(5));
  EXPECT_EQ(first.frameMarker.substr(11).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(contains(first.command, "\ns='=vc-1234:'\nneedle='fix-it'\\''s'\nmark='" + first.frameMarker + "'\n"));
  EXPECT_TRUE(contains(first.command, "trap 'cleanup' EXIT HUP INT TERM\nIFS= read -r text || exit 75\n"));
  EXPECT_EQ(duplexPromptLine("a\nb 'c' ✓\n\n"), base64Encode("a\nb 'c' ✓\n\n") + "\n");
  EXPECT_EQ(duplexDecisionLine(DuplexPreDecision::paste), "PASTE\n");
  EXPECT_EQ(duplexDecisionLine(DuplexPreDecision::skip), "SKIP\n");
  EXPECT_EQ(duplexDecisionLine(DuplexPreDecision::abort), "ABORT\n");
  EXPECT_EQ(duplexDecisionLine(DuplexCheckpointDecision::retry), "RETRY\n");
  EXPECT_EQ(duplexDecisionLine(DuplexCheckpointDecision::stop), "STOP\n");
}

TEST(DuplexFrameReaderTest, frames_come_whole_whatever_the_chunks) {
  const std::string marker = "vcin-frame-00112233445566778899aabbccddeeff";
  const std::string pane = "│ ❯ héllo\n" + marker + "\tFINAL\t0\t1\t1\n";  // a pane cannot fake a frame
  const std::string output = "Welcome from .bashrc" + header(marker, "PRE", pane.size(), 0, 0) + pane +
                             header(marker, "CHECKPOINT", 0, 1, 1) + header(marker, "FINAL", 3, 1, 2) + "end";
  const std::vector<DuplexFrame> expected = {
      {DuplexFrameKind::pre, pane, false, 0},
      {DuplexFrameKind::checkpoint, "", true, 1},
      {DuplexFrameKind::final, "end", true, 2},
  };
  for (std::size_t chunk : {output.size(), std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    DuplexFrameReader reader(marker);
    std::vector<DuplexFrame> frames;
    for (std::size_t at = 0; at < output.size(); at += chunk) {
      reader.add(std::string_view(output).substr(at, chunk));
      while (auto frame = reader.next()) frames.push_back(*frame);
    }
    EXPECT_EQ(frames, expected);
  }
}

TEST(DuplexFrameReaderTest, headers_of_other_calls_or_malformed_ones_are_skipped) {
  const std::string marker = "vcin-frame-aa";
  DuplexFrameReader reader(marker);
  reader.add(header("vcin-frame-bb", "PRE", 0, 0, 0));
  reader.add(header(marker, "MIDDLE", 0, 0, 0));
  reader.add(marker + "\tPRE\t-1\t0\t0\n");
  reader.add(marker + "\tPRE\t0\t2\t0\n");
  reader.add(header(marker, "PRE", 2, 0, 0) + "ok");
  auto frame = reader.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pane, "ok");
  EXPECT_FALSE(reader.next());
}

}  // namespace
}  // namespace vessa
