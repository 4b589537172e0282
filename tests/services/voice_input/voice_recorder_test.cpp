#include "services/voice_input/voice_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/loop_test.h"

namespace vessa {
namespace {

// One second of a 440 Hz tone at amplitude 8000, as ten 100 ms buffers.
constexpr char kTone[] =
    "audiotestsrc wave=sine freq=440 volume=0.24414 num-buffers=10 samplesperbuffer=1600 "
    "! audio/x-raw,rate=16000";
// A source that runs until stopped, paced like a microphone.
constexpr char kLiveTone[] = "audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=1600";

struct Recorded {
  std::vector<std::string> chunks;
  std::vector<std::string> errors;
  bool done = false;
  StreamSubscription subscription;

  void follow(const Stream<std::string>& stream) {
    subscription = stream.listen([this](const std::string& chunk) { chunks.push_back(chunk); },
                                 [this](std::exception_ptr error) { errors.push_back(describeError(error)); },
                                 [this] { done = true; });
  }
  std::string pcm() const {
    std::string all;
    for (const auto& chunk : chunks) all += chunk;
    return all;
  }
};

int peakOf(const std::string& pcm) {
  int peak = 0;
  for (std::size_t at = 0; at + 1 < pcm.size(); at += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<std::uint8_t>(pcm[at]) | (static_cast<std::uint8_t>(pcm[at + 1]) << 8)));
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak;
}

class VoiceRecorderTest : public test::LoopTest {};

TEST_F(VoiceRecorderTest, delivers_the_source_as_16_khz_mono_16_bit_pcm_and_ends_with_it) {
  AddonVoiceRecorder recorder(kTone);
  EXPECT_TRUE(run(recorder.hasPermission()));
  EXPECT_FALSE(recorder.holdsSource());
  Recorded recorded;
  recorded.follow(run(recorder.startPcmStream()));
  ASSERT_TRUE(runUntil([&] { return recorded.done; }));

  EXPECT_TRUE(recorded.errors.empty());
  const std::string pcm = recorded.pcm();
  EXPECT_EQ(pcm.size(), 32000u);
  EXPECT_NEAR(peakOf(pcm), 8000, 40);
  run(recorder.stopPcmStream());
  EXPECT_FALSE(recorder.holdsSource());
}

TEST_F(VoiceRecorderTest, stopping_releases_the_source_ends_the_stream_and_a_new_recording_starts_afresh) {
  AddonVoiceRecorder recorder(kLiveTone);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Recorded recorded;
    recorded.follow(run(recorder.startPcmStream()));
    ASSERT_TRUE(runUntil([&] { return recorded.chunks.size() >= 2; }));
    EXPECT_TRUE(recorder.holdsSource());
    EXPECT_THROW(run(recorder.startPcmStream()), StateError);

    run(recorder.stopPcmStream());
    EXPECT_FALSE(recorder.holdsSource());
    const std::size_t heard = recorded.chunks.size();
    ASSERT_TRUE(runUntil([&] { return recorded.done; }));
    // Chunks already on their way when the capture stopped are dropped.
    EXPECT_EQ(recorded.chunks.size(), heard);
  }
  run(recorder.dispose());
  EXPECT_FALSE(recorder.holdsSource());
}

TEST_F(VoiceRecorderTest, a_source_that_cannot_be_made_is_refused_and_fails_the_start) {
  AddonVoiceRecorder recorder("nosuchaudiosource device=1");
  EXPECT_FALSE(run(recorder.hasPermission()));
  const auto failure = failureOf(recorder.startPcmStream());
  EXPECT_NE(errorAs<VoiceRecorderError>(failure), nullptr) << describeError(failure);
  EXPECT_FALSE(recorder.holdsSource());
  // Stopping or releasing a recorder that never recorded does nothing.
  run(recorder.stopPcmStream());
  run(recorder.dispose());
}

}  // namespace
}  // namespace vessa
