#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/virtual_display/virtual_display_session.h"
#include "virtual_display_session_fixture.h"

namespace vessa {
namespace {

class VdViewerVideoTest : public test::VirtualDisplaySessionTest {
 protected:
  // Starts a fresh session on the peer and waits for its stream.
  void openFresh() {
    if (session_) session_->dispose();
    decoder_ = std::make_shared<test::DecoderRecord>();
    (void)makeSession()->start();
    acceptOnPeer();
  }
};

TEST_F(VdViewerVideoTest, the_decoder_packet_is_flags_pts_and_the_unit) {
  const std::vector<std::uint8_t> expected = {0x01, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(*packVdDecoderFeed(true, 1, std::vector<std::uint8_t>{0xAA, 0xBB, 0xCC}), expected);

  openFresh();
  peer_.sendVideo(true, 1, {0xAA, 0xBB, 0xCC});
  ASSERT_TRUE(settle([&] { return !decoder_->packets.empty(); }));
  EXPECT_EQ(decoder_->packets.front(), expected) << "a stream frame reaches the decoder as that packet";
}

TEST_F(VdViewerVideoTest, chunks_are_assembled_or_given_up_with_one_keyframe_request) {
  struct Chunk {
    int index;
    bool key;
    bool more;
    std::int64_t pts;
    std::vector<std::uint8_t> part;
  };
  struct Fed {
    bool key;
    std::int64_t pts;
    std::vector<std::uint8_t> unit;
  };
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<Fed> fed;
    std::size_t keyframeRequests;
    std::uint64_t dropped;
  };
  const Case cases[] = {
      {"three chunks of one frame",
       {{0, true, true, 10, {1}}, {1, true, true, 10, {2}}, {2, true, false, 10, {3}}},
       {{true, 10, {1, 2, 3}}},
       0,
       0},
      {"a first chunk other than 0 gives the frame up; its later chunks are ignored",
       {{1, false, true, 20, {1}}, {2, false, false, 20, {2}}},
       {},
       1,
       1},
      {"two lost frames in a row ask once; the next key frame allows another request",
       {{1, false, true, 20, {1}},
        {1, false, true, 30, {1}},
        {0, true, false, 40, {9}},
        {1, false, false, 50, {1}}},
       {{true, 40, {9}}},
       2,
       3},
      {"a key frame's first chunk replaces an older half frame without a request",
       {{0, false, true, 20, {1}}, {0, true, true, 30, {7}}, {1, true, false, 30, {8}}},
       {{true, 30, {7, 8}}},
       0,
       0},
      {"a chunk of another frame gives up the half frame",
       {{0, false, true, 20, {1}}, {1, false, false, 30, {2}}},
       {},
       1,
       1},
      {"a whole frame while chunks are pending gives them up",
       {{0, false, true, 20, {1}}, {0, true, false, 30, {5}}},
       {{true, 30, {5}}},
       0,
       0},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    openFresh();
    for (const Chunk& chunk : testCase.chunks) {
      peer_.sendChunk(chunk.index, chunk.key, chunk.more, chunk.pts, chunk.part);
    }
    drain();
    std::vector<std::vector<std::uint8_t>> expected;
    for (const Fed& fed : testCase.fed) expected.push_back(*packVdDecoderFeed(fed.key, fed.pts, fed.unit));
    EXPECT_EQ(decoder_->packets, expected);
    EXPECT_EQ(peer_.count("keyframe"), testCase.keyframeRequests);
    EXPECT_EQ(session_->droppedFrames(), testCase.dropped);
  }
}

TEST_F(VdViewerVideoTest, a_frame_with_a_different_key_flag_is_given_up) {
  openFresh();
  peer_.sendChunk(0, true, true, 10, {1});
  peer_.sendChunk(1, false, false, 10, {2});
  drain();
  EXPECT_TRUE(decoder_->packets.empty());
  EXPECT_EQ(peer_.count("keyframe"), 1u);
  EXPECT_EQ(session_->droppedFrames(), 1u);
}

TEST_F(VdViewerVideoTest, no_frames_after_3_seconds_clears_itself_when_a_frame_decodes) {
  decoder_->decodes = false;
  (void)makeSession()->start();
  acceptOnPeer();
  answerUntilReady();
  EXPECT_TRUE(session_->awaitingFirstFrame.value());
  peer_.sendVideo(true, 1000, {0, 0, 1});
  ASSERT_TRUE(settle([&] { return decoder_->packets.size() == 1; }));
  advance(milliseconds(2999));
  EXPECT_FALSE(session_->error.value().has_value());
  advance(milliseconds(1));
  ASSERT_TRUE(session_->error.value().has_value());
  EXPECT_EQ(*session_->error.value(),
            (VdError{"no_frames", "the host reported the source is ready but sent no decodable video"}));
  EXPECT_EQ(session_->phase.value(), VdPhase::error);
  EXPECT_FALSE(session_->awaitingFirstFrame.value());

  advance(seconds(5));
  decoder_->frames.add(std::monostate{});
  ASSERT_TRUE(settle([&] { return session_->phase.value() == VdPhase::streaming; }));
  EXPECT_FALSE(session_->error.value().has_value());
  EXPECT_TRUE(session_->firstFrameDecoded.value());
}

TEST_F(VdViewerVideoTest, a_new_source_reaches_streaming_with_its_first_keyframe) {
  streamOnPeer();
  // From here on only the key frame rule can certify the new source.
  decoder_->decodes = false;
  session_->updateViewport(1600, 1000);
  advance(milliseconds(500));
  ASSERT_TRUE(settle([&] { return peer_.count("create") == 2; }));
  EXPECT_EQ(session_->phase.value(), VdPhase::connecting);
  peer_.sendVideo(true, 2000, {0, 0, 2});
  drain();
  EXPECT_EQ(decoder_->packets.size(), 1u) << "frames of the source being replaced are dropped";
  peer_.send(readyMessage());
  peer_.sendVideo(false, 3000, {0, 0, 3});
  drain();
  EXPECT_EQ(session_->phase.value(), VdPhase::connecting) << "a delta frame certifies nothing by itself";
  peer_.sendVideo(true, 4000, {0, 0, 4});
  EXPECT_TRUE(settle([&] { return session_->phase.value() == VdPhase::streaming; }));
}

TEST_F(VdViewerVideoTest, a_transport_confirmation_without_a_bound_link_is_ignored) {
  streamOnPeer();
  peer_.send({{"op", "videoTransport"}, {"videoTransport", "datagram"}, {"sessionId", 0}, {"generation", 1}});
  drain();
  EXPECT_FALSE(session_->datagramMode());
  peer_.sendVideo(true, 5000, {0, 0, 5});
  EXPECT_TRUE(settle([&] { return decoder_->packets.size() == 2; })) << "video stays on the stream";
}

}  // namespace
}  // namespace vessa
