/*
 * Follows images from a transcript to their bytes: a call id is taken from a block id, payloads
 * for that id are read from JSON lines, and their base64 is decoded under a size cap. The scan
 * tests search a file held in memory, whose recorded reads show how much of the range was fetched.
 * They run coroutine tasks through LoopTest, while the other tests call plain functions.
 */
#include "domain/chat/grok/grok_inline_image.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

using Payloads = std::vector<GrokInlineImagePayload>;

TEST(GrokInlineImageTest, tool_call_id_from_block_id) {
  // The id is what follows the last "tool-" marker, so "h-tool-a-tool-b" gives "b". A marker with
  // nothing after it gives no id.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"seg-3-tool-call_1", "call_1"},
      {"tool-abc", "abc"},
      {"h-tool-a-tool-b", "b"},
      {"seg-3-tool-", std::nullopt},
      {"seg-3-call_1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [blockId, callId] : cases) EXPECT_EQ(grokToolCallIdFromBlockId(blockId), callId) << blockId;
}

TEST(GrokInlineImageTest, payloads_from_line) {
  struct Case {
    const char* name;
    const char* line;
    const char* callId;
    Payloads payloads;
  };
  // The id must equal the whole value of an object's id field, so "c1" matches neither "c12" nor a
  // text that mentions it. An outer object's images come before those nested in it, and repeats
  // are kept, hence AA, BB, AA. A null mimeType gives way to mime_type.
  const Case cases[] = {
      {"update content with inline data",
       R"({"update":{"toolCallId":"c1","content":[{"type":"content","content":{"type":"image","data":"QUJD","mimeType":"image/jpeg"}},{"type":"content","content":{"type":"text","text":"x"}}]}})",
       "c1", {{"QUJD", "image/jpeg"}}},
      {"history images with data urls and mime_type",
       R"([{"tool_call_id":"c1","images":[{"type":"image","url":"data:image/webp;base64,AAAA"},{"type":"image","data":"QQ","mimeType":null,"mime_type":"image/gif"},{"type":"image","url":"data:;base64,BBBB"}]}])",
       "c1", {{"AAAA", "image/webp"}, {"QQ", "image/gif"}, {"BBBB", std::nullopt}}},
      {"data url without base64 marker, with empty data, or of another form is skipped",
       R"({"tool_call_id":"c1","images":[{"type":"image","url":"data:image/png,AAAA"},{"type":"image","url":"data:image/png;base64,"},{"type":"image","url":"https://x/y.png"},{"type":"image","data":""}]})",
       "c1", {}},
      {"missing media type", R"({"toolCallId":"c1","content":[{"type":"image","data":"QUJD","mimeType":""}]})", "c1",
       {{"QUJD", std::nullopt}}},
      {"id only inside a text", R"({"toolCallId":"c2","content":[{"type":"text","text":"c1"}],"note":"c1"})", "c1",
       {}},
      {"other call's images", R"({"toolCallId":"c12","content":[{"type":"image","data":"QUJD"}]})", "c1", {}},
      {"nested and met twice",
       R"({"a":[{"toolCallId":"c1","content":[{"type":"image","data":"AA"}],"inner":{"tool_call_id":"c1","images":[{"type":"image","data":"BB"}]}}],"b":{"toolCallId":"c1","content":[{"type":"image","data":"AA"}]}})",
       "c1", {{"AA", std::nullopt}, {"BB", std::nullopt}, {"AA", std::nullopt}}},
      {"content that is not a list", R"({"toolCallId":"c1","content":{"type":"image","data":"AA"}})", "c1", {}},
      {"not JSON", R"({"toolCallId":"c1","content":[)", "c1", {}},
      {"empty call id", R"({"toolCallId":"","content":[{"type":"image","data":"AA"}]})", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grokInlineImagePayloadsFromLine(c.line, c.callId), c.payloads);
  }
}

TEST(GrokInlineImageTest, decodes_valid_payloads_and_skips_invalid_ones) {
  // In "-_8" the characters stand for 62, 63 and 60, which gives the bytes fb ff and two spare
  // zero bits. A malformed payload is dropped alone, so "hell" after four of them is still
  // decoded.
  const Payloads payloads = {
      {"aGVsbG8=", "image/png"},  // standard, padded
      {"aGVsbG8", std::nullopt},  // padding left out
      {"-_8", std::nullopt},      // URL-safe alphabet
      {"aGVsbG8==", std::nullopt},
      {"a", std::nullopt},
      {"aGV sbG8=", std::nullopt},
      {"aGVs=bG8", std::nullopt},
      {"aGVsbA==", std::nullopt},
  };
  const GrokInlineImageDecoding decoding = decodeGrokInlineImagePayloads(payloads);
  const std::vector<GrokDecodedImage> expected = {
      {"hello", "image/png"}, {"hello", std::nullopt}, {"\xfb\xff", std::nullopt}, {"hell", std::nullopt}};
  EXPECT_EQ(decoding.images, expected);
  // Skipping malformed payloads does not count as truncation; the flag belongs to the size cap.
  EXPECT_FALSE(decoding.truncated);
}

// Base64 of `bytes` 0xFF bytes (a multiple of 3), built without encoding.
std::string allOnesBase64(std::size_t bytes) { return std::string(bytes / 3 * 4, '/'); }

TEST(GrokInlineImageTest, size_cap_stops_before_the_payload_that_would_pass_it) {
  constexpr std::size_t mebibyte = 1024 * 1024;
  // 40 MiB less one byte fits, and 30 MiB more would pass 64 MiB. The three-byte payload would
  // still fit but is dropped too, because decoding stops at the first one that does not.
  const Payloads payloads = {
      {allOnesBase64(40 * mebibyte - 1), "image/png"},
      {allOnesBase64(30 * mebibyte), "image/png"},
      {"QUJD", "image/png"},
  };
  const GrokInlineImageDecoding decoding = decodeGrokInlineImagePayloads(payloads);
  ASSERT_EQ(decoding.images.size(), 1u);
  EXPECT_EQ(decoding.images[0].bytes.size(), 40 * mebibyte - 1);
  EXPECT_EQ(decoding.images[0].bytes.find_first_not_of('\xff'), std::string::npos);
  EXPECT_TRUE(decoding.truncated);

  // Exactly at the cap still fits; one byte more does not.
  const std::string belowCap = allOnesBase64(64 * mebibyte - 1);
  // 64 MiB less one byte plus the single byte of "QQ" lands on the cap; the second "QQ" goes over.
  const GrokInlineImageDecoding atCap =
      decodeGrokInlineImagePayloads({{belowCap, std::nullopt}, {"QQ", std::nullopt}, {"QQ", std::nullopt}});
  ASSERT_EQ(atCap.images.size(), 2u);
  EXPECT_EQ(atCap.images[1].bytes, "A");
  EXPECT_TRUE(atCap.truncated);
}

// A file held in memory, read through the range reader with every read
// recorded.
struct RecordingFile {
  std::string bytes;
  std::vector<std::pair<std::int64_t, std::int64_t>> reads;

  GrokRangeReader reader() {
    // This lambda is a coroutine that reaches the file through its captured this pointer, so both
    // the reader and the RecordingFile must outlive the read. The end offset is exclusive.
    return [this](std::int64_t start, std::int64_t end) -> Task<std::string> {
      reads.emplace_back(start, end);
      co_return bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    };
  }
};

std::string imageRow(const std::string& callId, const std::string& data) {
  return R"({"toolCallId":")" + callId + R"(","content":[{"type":"image","data":")" + data + R"("}]})";
}

class GrokInlineImageScanTest : public test::LoopTest {
 protected:
  Payloads scan(RecordingFile& file, std::int64_t start, std::int64_t end, std::string callId) {
    return run(scanGrokInlineImagePayloadsFromReader(end, file.reader(), start, std::move(callId)));
  }
};

TEST_F(GrokInlineImageScanTest, row_split_across_chunks_is_found) {
  RecordingFile file;
  // The row starts nine bytes before the chunk boundary, so its head and tail arrive in separate
  // reads and have to be joined.
  file.bytes = std::string(kGrokTranscriptReadChunk - 10, 'x') + "\n" + imageRow("c1", "QUJD") + "\n" +
               imageRow("c1", "WFla") + "\n";
  const auto end = static_cast<std::int64_t>(file.bytes.size());
  EXPECT_EQ(scan(file, 0, end, "c1"), (Payloads{{"QUJD", std::nullopt}}));
  const std::vector<std::pair<std::int64_t, std::int64_t>> reads = {
      {0, kGrokTranscriptReadChunk}, {kGrokTranscriptReadChunk, end}};
  EXPECT_EQ(file.reads, reads);
}

TEST_F(GrokInlineImageScanTest, first_line_with_images_ends_the_scan) {
  RecordingFile file;
  // The match lies in the first chunk, so the filler and the last row are left unread.
  file.bytes = imageRow("c1", "QUJD") + "\n" + std::string(2 * kGrokTranscriptReadChunk, 'y') + "\n" +
               imageRow("c1", "WFla");
  const auto end = static_cast<std::int64_t>(file.bytes.size());
  EXPECT_EQ(scan(file, 0, end, "c1"), (Payloads{{"QUJD", std::nullopt}}));
  EXPECT_EQ(file.reads.size(), 1u);
}

TEST_F(GrokInlineImageScanTest, final_row_without_line_feed_and_range_limits) {
  RecordingFile file;
  const std::string first = imageRow("c1", "QUJD") + "\n";
  // The middle line mentions c1 but is neither JSON nor valid UTF-8, and must not end the scan.
  file.bytes = first + "not json \xff\xfe c1\n" + imageRow("c1", "WFla");
  const auto end = static_cast<std::int64_t>(file.bytes.size());
  const auto afterFirst = static_cast<std::int64_t>(first.size());
  EXPECT_EQ(scan(file, afterFirst, end, "c1"), (Payloads{{"WFla", std::nullopt}}));
  EXPECT_EQ(scan(file, afterFirst, end, "c2"), Payloads{});
  // Clearing the record lets the last check show that an empty range and an empty id finish
  // without a read.
  file.reads.clear();
  EXPECT_EQ(scan(file, end, end, "c1"), Payloads{});
  EXPECT_EQ(scan(file, 0, end, ""), Payloads{});
  EXPECT_TRUE(file.reads.empty());
}

}  // namespace
}  // namespace vessa
