/*
 * Reads one line from a stream of byte chunks and checks the text, the error and whether the
 * stream is let go. Chunks are queued before the read starts, so the read has finished once the
 * loop is idle. Faults in the line come out as a FormatError, while an error of the stream itself
 * keeps its own type.
 */
#include "services/session_catalog/catalog_line_reader.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Chunk = std::vector<std::uint8_t>;

// Copies the bytes unchanged, so half a UTF-8 character can be sent as a chunk of its own.
Chunk chunkOf(std::string_view text) { return Chunk(text.begin(), text.end()); }

class CatalogLineReaderTest : public test::LoopTest {};

// Each case feeds its chunks into a stream that stays open unless it ends,
// and the read must stop listening however it ends.
TEST_F(CatalogLineReaderTest, a_line_ends_at_its_first_line_feed_or_fails_and_stops_listening) {
  struct ReadCase {
    std::string name;
    std::vector<std::string> chunks;
    bool streamEnds;
    std::size_t maxBytes;
    std::string line;   // when it succeeds
    std::string error;  // else
  };
  // The limit counts the line without its line feed: with a limit of 4, "abcd\n" passes and
  // "abcde\n" fails. "abc" and "de" fail at 5 bytes without waiting for a line feed. UTF-8 is
  // judged on the joined line, so C3 and A9 in separate chunks make one character.
  const std::vector<ReadCase> cases = {
      {"split over chunks", {"{\"a\"", ":1}\nnext line"}, false, 64, "{\"a\":1}", ""},
      {"exactly the limit", {"abcd\n"}, false, 4, "abcd", ""},
      {"past the limit in the chunk with the line feed", {"abcde\n"}, false, 4, "", "Catalog frame too large"},
      {"past the limit before any line feed", {"abc", "de"}, false, 4, "", "Catalog frame too large"},
      {"a character split between chunks", {"\xc3", "\xa9\n"}, false, 64, "\xc3\xa9", ""},
      {"malformed UTF-8", {"\xc3(\n"}, false, 64, "", "Catalog frame is not UTF-8"},
      {"an end before the line feed", {"{\"a\":1}"}, true, 64, "", "Incomplete catalog frame"},
      {"an end with nothing", {}, true, 64, "", "Incomplete catalog frame"},
  };
  for (const auto& each : cases) {
    StreamController<Chunk> controller;
    bool cancelled = false;
    controller.setOnCancel([&] { cancelled = true; });
    for (const auto& chunk : each.chunks) controller.add(chunkOf(chunk));
    if (each.streamEnds) controller.close();
    auto read = readCatalogLine(controller.stream(), each.maxBytes).start();
    runUntilIdle();
    ASSERT_TRUE(read.isCompleted()) << each.name;
    if (each.error.empty()) {
      EXPECT_EQ(read.value(), each.line) << each.name;
    } else {
      ASSERT_TRUE(read.hasError()) << each.name;
      const auto error = read.error();
      const auto* format = errorAs<FormatError>(error);
      ASSERT_NE(format, nullptr) << each.name;
      EXPECT_EQ(format->message(), each.error) << each.name;
    }
    // A stream that has ended leaves nothing to cancel, so the cancel is demanded just for those
    // still open.
    EXPECT_TRUE(cancelled || each.streamEnds) << each.name;
    EXPECT_FALSE(controller.hasListener()) << each.name;
  }
}

TEST_F(CatalogLineReaderTest, an_error_of_the_stream_fails_the_read) {
  StreamController<Chunk> controller;
  controller.add(chunkOf("{\"a\""));
  controller.addError(std::make_exception_ptr(PlatformError("socket_read_failed", "reset")));
  auto read = readCatalogLine(controller.stream()).start();
  runUntilIdle();
  ASSERT_TRUE(read.hasError());
  const auto error = read.error();
  // The error queued after half a line is passed on as it is and not turned into an incomplete
  // frame.
  EXPECT_NE(errorAs<PlatformError>(error), nullptr);
  EXPECT_FALSE(controller.hasListener());
}

}  // namespace
}  // namespace vessa
