/*
 * Checks both ends of a duplex submit: the shell script with the lines sent to its input, and the
 * reader that turns its output back into frames. A frame is a tab-separated header holding the
 * marker, a kind and three numbers, followed by as many pane bytes as the header announces. The
 * reader is fed with add, drained with next and closed with endOfInput. Running the same output
 * through several piece sizes shows that neither frames nor errors depend on how it was split.
 */
#include "domain/host_sessions/duplex_submit.h"

#include <gtest/gtest.h>

#include "core/text/base64.h"
#include "core/base/errors.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds the header alone; the caller appends the pane, and `bytes` must match its length unless
// the case wants a mismatch.
std::string header(const std::string& marker, const std::string& kind, std::size_t bytes, int pasted, int enters) {
  return marker + "\t" + kind + "\t" + std::to_string(bytes) + "\t" + std::to_string(pasted) + "\t" +
         std::to_string(enters) + "\n";
}

TEST(DuplexSubmitScriptTest, each_script_has_its_own_marker_and_buffer_and_no_prompt_in_it) {
  // Both calls name the same session, so what differs between the scripts has to come from the
  // call itself.
  auto first = submitTextDuplexCommand("vc-1234");
  auto second = submitTextDuplexCommand("vc-1234");
  EXPECT_NE(first.frameMarker, second.frameMarker);
  EXPECT_NE(first.pasteBuffer, second.pasteBuffer);
  // The prefix "vcin-frame-" is 11 characters and the id after it is 32 lower-case hex digits. The
  // buffer name carries the same id after its own 5-character prefix, which ties the two together.
  ASSERT_EQ(first.frameMarker.size(), std::string("vcin-frame-").size() + 32);
  EXPECT_EQ(first.frameMarker.substr(11), first.pasteBuffer.substr(5));
  EXPECT_EQ(first.frameMarker.substr(11).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(contains(first.command, "\ns='=vc-1234:'\nmark='" + first.frameMarker + "'\n"));
  EXPECT_EQ(first.pidBuffer, first.pasteBuffer + "-pid");
  // The traps come before the pid buffer is set and before the first read, so input that ends
  // early leaves with 75 and still runs cleanup. The prompt and the needle arrive on standard
  // input, in that order.
  EXPECT_TRUE(contains(first.command, "trap 'cleanup' EXIT\ntrap 'exit 75' HUP INT TERM\n"
                                      "tmux set-buffer -b \"$pidbuf\" \"$$\" 2>/dev/null || true\n"
                                      "IFS= read -r text || exit 75\nIFS= read -r needle || exit 75\n"));
  // The script takes one line per read, so a line feed inside the prompt would end it early.
  // Base64 keeps the whole prompt, trailing line feeds included, on one line.
  EXPECT_EQ(duplexPromptLine("a\nb 'c' ✓\n\n"), base64Encode("a\nb 'c' ✓\n\n") + "\n");
  EXPECT_EQ(duplexNeedleLine("fix-it's"), base64Encode("fix-it's") + "\n");
  EXPECT_EQ(duplexDecisionLine(DuplexPreDecision::paste), "PASTE\n");
  EXPECT_EQ(duplexDecisionLine(DuplexPreDecision::skip), "SKIP\n");
  EXPECT_EQ(duplexDecisionLine(DuplexPreDecision::abort), "ABORT\n");
  EXPECT_EQ(duplexDecisionLine(DuplexCheckpointDecision::retry), "RETRY\n");
  EXPECT_EQ(duplexDecisionLine(DuplexCheckpointDecision::stop), "STOP\n");
}

const std::string kMarker = "vcin-frame-00112233445566778899aabbccddeeff";

// What the reader delivered before it ended or threw, so a failing case can also check how many
// frames came through first.
struct ReadResult {
  std::vector<DuplexFrame> frames;
  // The reader's error, or "end" when the output ended cleanly after them.
  std::string end;
};

// Feeds `output` in `chunk`-byte pieces, reading frames as they complete,
// then ends it: after FINAL the output must end there, before it another
// frame is due.
ReadResult readAll(const std::string& output, std::size_t chunk) {
  ReadResult result;
  DuplexFrameReader reader(kMarker);
  try {
    // `chunk` must be above zero for output that is not empty, or `at` would not advance.
    for (std::size_t at = 0; at < output.size(); at += chunk) {
      reader.add(std::string_view(output).substr(at, chunk));
      while (auto frame = reader.next()) result.frames.push_back(*frame);
    }
    reader.endOfInput();
    // The empty check has to come first, as back() on an empty vector is undefined. Asking for one
    // more frame when FINAL has not been seen is what brings out the truncation error.
    if (result.frames.empty() || result.frames.back().kind != DuplexFrameKind::final) {
      if (auto frame = reader.next()) result.frames.push_back(*frame);
    }
    // No case expects "open", so a reader that neither reaches its end nor throws fails the
    // comparison.
    result.end = reader.atEnd() ? "end" : "open";
  } catch (const FormatError& error) {
    result.end = error.message();
  }
  return result;
}

TEST(DuplexFrameReaderTest, frames_come_whole_whatever_the_chunks) {
  // The header gives the size in bytes, not characters, so the accented and box-drawing characters
  // count for more than one. Because the pane is taken by that count, the marker line inside it is
  // plain content.
  const std::string pane = "│ ❯ héllo\n" + kMarker + "\tFINAL\t0\t1\t1\n";  // a pane cannot fake a frame
  const std::string output = header(kMarker, "PRE", pane.size(), 0, 0) + pane + header(kMarker, "CHECKPOINT", 0, 1, 1) +
                             header(kMarker, "FINAL", 3, 1, 2) + "end";
  const std::vector<DuplexFrame> expected = {
      {DuplexFrameKind::pre, pane, false, 0},
      {DuplexFrameKind::checkpoint, "", true, 1},
      {DuplexFrameKind::final, "end", true, 2},
  };
  // Single bytes and pieces of 7 cut through headers and multi-byte characters, while the full
  // size delivers everything at once.
  for (std::size_t chunk : {output.size(), std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    auto result = readAll(output, chunk);
    EXPECT_EQ(result.frames, expected);
    EXPECT_EQ(result.end, "end");
  }
}

TEST(DuplexFrameReaderTest, output_that_is_not_frames_fails_with_what_is_wrong) {
  const std::string pre = header(kMarker, "PRE", 2, 0, 0) + "ok";
  const std::string final = header(kMarker, "FINAL", 2, 1, 1) + "ok";
  const std::string maxPane(DuplexFrameReader::kMaxPaneBytes, 'x');
  // Leading zeros stretch a valid header to 500 bytes.
  const std::string longHeader = kMarker + "\tFINAL\t" + std::string(500 - kMarker.size() - 13, '0') + "2\t1\t1\n";
  // The sum is 43 bytes of marker, 7 for the kind and its tabs, 444 zeros and 6 for the rest of
  // the line.
  ASSERT_EQ(longHeader.size(), 500u);
  struct Case {
    std::string name;
    std::string output;
    std::size_t frames;
    std::string end;
  };
  const std::string malformedHeader = "Malformed duplex frame header";
  const std::string malformedValues = "Malformed duplex frame values";
  // A wrong marker, field count or kind is a header error; a header of the right shape with a
  // number out of range is a values error. The oversized pane is refused from its header, as the
  // case sends no pane bytes. `frames` counts what was delivered before the failure, so PRE still
  // counts when the output breaks off after it.
  const Case cases[] = {
      {"greeting before the first frame", "Welcome\n" + pre, 0, malformedHeader},
      {"upper-case marker", header("vcin-frame-00112233445566778899AABBCCDDEEFF", "PRE", 0, 0, 0), 0,
       malformedHeader},
      {"another call's marker", header("vcin-frame-ffeeddccbbaa99887766554433221100", "PRE", 0, 0, 0), 0,
       malformedHeader},
      {"four fields", kMarker + "\tPRE\t0\t0\n", 0, malformedHeader},
      {"six fields", kMarker + "\tPRE\t0\t0\t0\t0\n", 0, malformedHeader},
      {"unknown kind", header(kMarker, "MIDDLE", 0, 0, 0), 0, malformedHeader},
      {"largest pane", header(kMarker, "FINAL", maxPane.size(), 1, 1) + maxPane, 1, "end"},
      {"pane past the largest", header(kMarker, "FINAL", maxPane.size() + 1, 1, 1), 0, malformedValues},
      {"negative size", kMarker + "\tPRE\t-1\t0\t0\n", 0, malformedValues},
      {"size not a number", kMarker + "\tPRE\t1x\t0\t0\n", 0, malformedValues},
      {"pasted neither 0 nor 1", kMarker + "\tPRE\t0\t2\t0\n", 0, malformedValues},
      {"600 bytes without a line feed", std::string(600, 'a'), 0, "Duplex frame header is too long"},
      {"500-byte header", longHeader + "ok", 1, "end"},
      {"frames up to FINAL", pre + final, 2, "end"},
      {"byte after FINAL", final + "!", 1, "Data after duplex FINAL frame"},
      {"ended before FINAL", pre, 1, "Truncated duplex frame"},
      {"ended inside a header", pre + kMarker + "\tFIN", 1, "Truncated duplex frame"},
      {"ended inside a pane", header(kMarker, "PRE", 5, 0, 0) + "ok", 0, "Truncated duplex frame"},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {c.output.size(), std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(c.name + ", chunks of " + std::to_string(chunk));
      auto result = readAll(c.output, chunk);
      EXPECT_EQ(result.frames.size(), c.frames);
      EXPECT_EQ(result.end, c.end);
    }
  }
}

TEST(DuplexFrameReaderTest, a_frame_is_not_read_before_it_is_whole_and_an_end_not_before_the_output_ends) {
  DuplexFrameReader reader(kMarker);
  // The header announces 2 bytes and one has come, so next must report nothing yet and keep what
  // it holds.
  reader.add(header(kMarker, "PRE", 2, 0, 0) + "o");
  EXPECT_FALSE(reader.next());
  reader.add("k");
  auto frame = reader.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pane, "ok");
  // Nothing is left to read here, but more could still arrive until endOfInput is called. The
  // single frame was PRE, so atEnd does not tell whether FINAL came; the caller has to check that.
  EXPECT_FALSE(reader.atEnd());
  reader.endOfInput();
  EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace vessa
