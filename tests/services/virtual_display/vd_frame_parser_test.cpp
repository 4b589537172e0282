// The display stream's frames: cutting a stream however it arrives, decoding
// each frame type with its errors, and the writers' frames and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_framing.h"

namespace vessa {
namespace {

using Bytes = std::vector<std::uint8_t>;

void appendU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendI64(Bytes& out, std::int64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> shift));
}

// A frame written by hand, so the reader is not checked against its own writers.
Bytes frame(std::uint8_t type, const Bytes& payload) {
  Bytes out;
  appendU32(out, static_cast<std::uint32_t>(payload.size() + 1));
  out.push_back(type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes mediaPayload(std::uint8_t flags, std::int64_t ptsUs, const Bytes& data) {
  Bytes out{flags};
  appendI64(out, ptsUs);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes chunkPayload(std::uint8_t flags, std::int64_t ptsUs, std::uint16_t index, const Bytes& part) {
  Bytes out{flags};
  appendI64(out, ptsUs);
  out.push_back(static_cast<std::uint8_t>(index));
  out.push_back(static_cast<std::uint8_t>(index >> 8));
  out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes text(std::string_view value) { return Bytes(value.begin(), value.end()); }

Bytes pattern(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Feeds `stream` in slices of `sliceSize` bytes and collects every frame.
std::vector<VdFrame> readInSlices(const Bytes& stream, std::size_t sliceSize) {
  VdFrameParser parser;
  std::vector<VdFrame> frames;
  for (std::size_t at = 0; at < stream.size(); at += sliceSize) {
    auto size = std::min(sliceSize, stream.size() - at);
    parser.add(std::span(stream).subspan(at, size), [&](VdFrame frame) { frames.push_back(std::move(frame)); });
  }
  EXPECT_EQ(parser.bufferedSize(), 0u);
  return frames;
}

// The frames of one whole chunk, or the error it raised.
struct Outcome {
  std::vector<VdFrame> frames;
  std::optional<std::string> formatError;
};

Outcome readAll(const Bytes& stream) {
  VdFrameParser parser;
  Outcome outcome;
  try {
    parser.add(stream, [&](VdFrame frame) { outcome.frames.push_back(std::move(frame)); });
  } catch (const FormatError& error) {
    outcome.formatError = error.message();
  }
  return outcome;
}

TEST(VdFrameParser, yields_the_same_frames_however_the_stream_is_cut) {
  const Bytes large = pattern(100'000);
  const Bytes stream = concat({
      frame(0, text(R"({"op":"hello","n":[1,{"a":"é"}]})")),
      frame(1, mediaPayload(1, 1'234'567'890'123, large)),
      frame(2, mediaPayload(0xff, -5, text("aac"))),
      frame(3, chunkPayload(3, 42, 7, pattern(8192))),
      frame(1, mediaPayload(0, 9, {})),
      frame(3, chunkPayload(0, 42, 65535, {0x00})),
  });
  const std::vector<VdFrame> expected = {
      VdControl{parseJson(R"({"op":"hello","n":[1,{"a":"é"}]})")},
      VdVideo{VdBytes(large), 1'234'567'890'123, true},
      VdAudio{VdBytes(text("aac")), -5},
      VdVideoChunk{VdBytes(pattern(8192)), 42, true, true, 7},
      VdVideo{VdBytes(), 9, false},
      VdVideoChunk{VdBytes(Bytes{0x00}), 42, false, false, 65535},
  };
  // Every cut crosses the length, the header and the body of some frame;
  // frames kept from early slices must survive the later ones unchanged.
  for (std::size_t sliceSize : {stream.size(), std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{13},
                                std::size_t{4096}, std::size_t{65536}}) {
    SCOPED_TRACE("slices of " + std::to_string(sliceSize));
    EXPECT_EQ(readInSlices(stream, sliceSize), expected);
  }
}

TEST(VdFrameParser, keeps_the_start_of_a_third_frame_until_its_rest_arrives) {
  const Bytes third = frame(2, mediaPayload(0, 77, text("tail")));
  const Bytes first = concat({frame(0, text(R"({"op":"a"})")), frame(0, text(R"({"op":"b"})")),
                              Bytes(third.begin(), third.begin() + 3)});
  VdFrameParser parser;
  std::vector<std::string> ops;
  std::vector<VdFrame> later;
  parser.add(first, [&](VdFrame frame) { ops.push_back(std::get<VdControl>(frame).op()); });
  EXPECT_EQ(ops, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parser.bufferedSize(), 3u);
  parser.add(std::span(third).subspan(3), [&](VdFrame frame) { later.push_back(std::move(frame)); });
  EXPECT_EQ(later, (std::vector<VdFrame>{VdAudio{VdBytes(text("tail")), 77}}));
  EXPECT_EQ(parser.bufferedSize(), 0u);
}

TEST(VdFrameParser, checks_the_body_length_before_waiting_for_the_body) {
  struct Case {
    const char* name;
    std::uint32_t length;
    std::optional<std::string> error;  // none: waited for
  };
  const Case cases[] = {
      {"zero", 0, "empty vd frame"},
      {"one past the limit", 67'108'865, "vd frame too large"},
      {"largest unsigned", 0xffff'ffff, "vd frame too large"},
      {"at the limit", 67'108'864, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes header;
    appendU32(header, c.length);
    auto outcome = readAll(header);  // only the four length bytes
    EXPECT_TRUE(outcome.frames.empty());
    EXPECT_EQ(outcome.formatError, c.error);
  }
}

TEST(VdFrameParser, reads_a_frame_of_the_largest_body_arriving_in_slices) {
  Bytes stream = frame(1, mediaPayload(1, 3, pattern(67'108'864 - 10)));
  auto frames = readInSlices(stream, 1 << 20);
  ASSERT_EQ(frames.size(), 1u);
  const auto& video = std::get<VdVideo>(frames[0]);
  EXPECT_EQ(video.bytes.size(), 67'108'854u);
  EXPECT_EQ(video.bytes.span().back(), pattern(67'108'854).back());
}

TEST(VdFrameParser, decodes_each_frame_type_or_names_what_is_wrong) {
  // Nested arrays inside an object; parseJson's limit counts the object too.
  auto nested = [](int arrays) {
    return text(R"({"a":)" + std::string(static_cast<std::size_t>(arrays), '[') +
                std::string(static_cast<std::size_t>(arrays), ']') + "}");
  };
  const Bytes atLimit = nested(kMaxJsonDepth - 1);
  struct Case {
    const char* name;
    Bytes stream;
    std::optional<VdFrame> frame;
    std::optional<std::string> error;  // "*": any wording
  };
  const Case cases[] = {
      {"video with a 9-byte payload", frame(1, mediaPayload(1, 8, {})), VdVideo{VdBytes(), 8, true}, {}},
      {"video with an 8-byte payload", frame(1, Bytes(8, 0)), {}, "short video frame"},
      {"video time read as signed", frame(1, mediaPayload(0xfe, -1, {9})), VdVideo{VdBytes(Bytes{9}), -1, false}, {}},
      {"audio flags ignored", frame(2, mediaPayload(0xff, 5, {1, 2})), VdAudio{VdBytes(Bytes{1, 2}), 5}, {}},
      {"audio with an 8-byte payload", frame(2, Bytes(8, 0)), {}, "short audio frame"},
      {"chunk of the largest slice", frame(3, chunkPayload(3, 6, 513, pattern(8192))),
       VdVideoChunk{VdBytes(pattern(8192)), 6, true, true, 513}, {}},
      {"chunk with flags 4", frame(3, chunkPayload(4, 0, 0, {1})), {}, "unknown video chunk flags"},
      {"chunk with flags 3 and 8,193 bytes", frame(3, chunkPayload(3, 0, 0, pattern(8193))), {}, "video chunk too large"},
      {"chunk with an 11-byte payload", frame(3, Bytes(11, 0)), {}, "short video chunk"},
      {"short chunk is checked before its flags", frame(3, Bytes(11, 0xff)), {}, "short video chunk"},
      {"type 200", frame(200, text("{}")), {}, "unknown vd frame type 200"},
      {"control holding [1]", frame(0, text("[1]")), {}, "*"},
      {"control holding \"x\"", frame(0, text(R"("x")")), {}, "*"},
      {"control with invalid JSON", frame(0, text(R"({"op":)")), {}, "*"},
      {"control with invalid UTF-8", frame(0, Bytes{'{', '"', 0xc3, 0x28, '"', ':', '1', '}'}), {}, "*"},
      {"control with an empty payload", frame(0, {}), {}, "*"},
      {"control nested to the limit", frame(0, atLimit),
       VdControl{parseJson(std::string(atLimit.begin(), atLimit.end()))}, {}},
      {"control nested one past the limit", frame(0, nested(kMaxJsonDepth)), {}, "*"},
      {"control nested far too deep", frame(0, nested(100'000)), {}, "*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = readAll(c.stream);
    if (c.error) {
      ASSERT_TRUE(outcome.formatError.has_value());
      if (*c.error != "*") {
        EXPECT_EQ(*outcome.formatError, *c.error);
      }
      EXPECT_TRUE(outcome.frames.empty());
    } else {
      EXPECT_EQ(outcome.formatError, std::nullopt);
      EXPECT_EQ(outcome.frames, std::vector<VdFrame>{*c.frame});
    }
  }
}

TEST(VdFrameParser, hands_out_earlier_frames_then_stays_failed_at_the_bad_frame) {
  const Bytes good = frame(0, text(R"({"op":"ok"})"));
  const Bytes bad = frame(7, {});
  // Once with the bad frame whole in one chunk, once gathered across chunks.
  for (std::size_t sliceSize : {std::size_t{1000}, std::size_t{1}}) {
    SCOPED_TRACE("slices of " + std::to_string(sliceSize));
    const Bytes stream = concat({good, bad, good});
    VdFrameParser parser;
    int handed = 0;
    std::optional<std::string> error;
    for (std::size_t at = 0; at < stream.size() && !error; at += sliceSize) {
      try {
        parser.add(std::span(stream).subspan(at, std::min(sliceSize, stream.size() - at)), [&](VdFrame) { ++handed; });
      } catch (const FormatError& failure) {
        error = failure.message();
      }
    }
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(error, "unknown vd frame type 7");
    // The bad frame is still first in line: the stream cannot recover.
    EXPECT_THROW(parser.add(good, [&](VdFrame) { ++handed; }), FormatError);
    EXPECT_EQ(handed, 1);
  }
}

TEST(VdControl, op_is_a_string_or_empty_and_anything_else_is_malformed) {
  struct Case {
    const char* message;
    std::optional<std::string> op;  // none: FormatError
  };
  const Case cases[] = {
      {R"({"op":"ping","id":1})", "ping"},
      {R"({"id":1})", ""},
      {R"({"op":null})", ""},
      {R"({"op":5})", std::nullopt},
      {R"({"op":["ping"]})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    VdControl control{parseJson(c.message)};
    if (c.op) {
      EXPECT_EQ(control.op(), *c.op);
    } else {
      EXPECT_THROW(control.op(), FormatError);
    }
  }
}

TEST(VdFrameEncoders, control_frame_is_the_compact_json_after_its_length_and_type) {
  auto encoded = encodeControl(Json{{"op", "ping"}, {"id", 1}});
  EXPECT_EQ(encoded, concat({Bytes{21, 0, 0, 0, 0}, text(R"({"op":"ping","id":1})")}));
  EXPECT_THROW(encodeControl(Json::array({1})), ArgumentError);
}

TEST(VdFrameEncoders, video_chunk_refuses_slices_and_indexes_out_of_range) {
  struct Case {
    const char* name;
    std::size_t sliceSize;
    std::int64_t index;
    std::string argumentName;  // empty: encodes
    std::string message;
    std::int64_t invalidValue;
  };
  const Case cases[] = {
      {"empty slice", 0, 0, "annexBPart.length", "must be between 1 and 8192 bytes", 0},
      {"slice of 8,193 bytes", 8193, 0, "annexBPart.length", "must be between 1 and 8192 bytes", 8193},
      {"index 65,536", 1, 65536, "index", "must fit in u16", 65536},
      {"index -1", 1, -1, "index", "must fit in u16", -1},
      {"8,192 bytes at index 65,535", 8192, 65535, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes slice = pattern(c.sliceSize);
    if (c.argumentName.empty()) {
      auto encoded = encodeVideoChunk(slice, c.index, true, false, 1'000'000);
      EXPECT_EQ(encoded.size(), 16 + c.sliceSize);
      const std::vector<VdFrame> expected = {VdVideoChunk{VdBytes(slice), 1'000'000, true, false, 65535}};
      EXPECT_EQ(readAll(encoded).frames, expected);
      continue;
    }
    try {
      encodeVideoChunk(slice, c.index, false, false, 0);
      ADD_FAILURE() << "encoded";
    } catch (const VdArgumentError& error) {
      EXPECT_EQ(error.argumentName(), c.argumentName);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.invalidValue(), c.invalidValue);
    }
  }
}

TEST(VdFrameEncoders, video_chunk_writes_flags_and_time_as_low_then_high_word) {
  struct Case {
    bool keyframe;
    bool more;
    std::int64_t ptsUs;
    Bytes header;  // flags, time, index 0x0102
  };
  const Case cases[] = {
      {false, false, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1}},
      {true, true, 0x0123'4567'89ab'cdef, {3, 0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01, 2, 1}},
      {false, true, 1LL << 32, {2, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}},
      // The high word is the quotient truncated toward zero, not the sign.
      {true, false, -1, {1, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ptsUs);
    auto encoded = encodeVideoChunk(Bytes{0xaa}, 0x0102, c.keyframe, c.more, c.ptsUs);
    EXPECT_EQ(encoded, concat({Bytes{13, 0, 0, 0, 3}, c.header, Bytes{0xaa}}));
  }
}

TEST(VdFrameEncoders, media_frame_wraps_the_payload_as_it_comes) {
  const Bytes payload = mediaPayload(1, 99, text("au"));
  EXPECT_EQ(wrapMediaFrame(VdFrameType::video, payload), frame(1, payload));
  EXPECT_EQ(wrapMediaFrame(VdFrameType::audio, payload), frame(2, payload));
  EXPECT_THROW(wrapMediaFrame(VdFrameType::control, payload), VdArgumentError);
}

}  // namespace
}  // namespace vessa
