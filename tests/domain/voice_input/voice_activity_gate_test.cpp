/*
 * Feeds 16-bit PCM to a gate that counts loud samples across chunks and reports voice once
 * requiredSamples, here 240, have been reached.
 */
#include "domain/voice_input/voice_activity_gate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vessa {
namespace {

// Writes the low byte first. Going through the unsigned type keeps the bit pattern of negative
// values, so the shift yields the plain high byte.
std::string samples(std::int16_t value, int count) {
  std::string pcm;
  for (int i = 0; i < count; ++i) {
    const auto bits = static_cast<std::uint16_t>(value);
    pcm += static_cast<char>(bits & 0xFF);
    pcm += static_cast<char>(bits >> 8);
  }
  return pcm;
}

TEST(VoiceActivityGate, counts_samples_at_or_above_the_threshold_in_either_direction) {
  struct Case {
    std::int16_t sample;
    bool loud;
  };
  // -32768 is included because its magnitude does not fit in 16 signed bits.
  const std::vector<Case> cases = {
      {655, true}, {-655, true}, {654, false}, {-654, false}, {-32768, true}, {32767, true}, {0, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.sample);
    VoiceActivityGate gate;
    gate.addPcm16Chunk(samples(test.sample, VoiceActivityGate::requiredSamples));
    EXPECT_EQ(gate.voiced(), test.loud);
    EXPECT_EQ(gate.loudSamples(), test.loud ? VoiceActivityGate::requiredSamples : 0);
  }
}

TEST(VoiceActivityGate, an_odd_chunk_loses_only_its_last_byte) {
  VoiceActivityGate gate;
  // 239 samples take 478 bytes; the stray byte makes 479 and must not count as a sample.
  std::string chunk = samples(1000, 239);
  chunk += '\x7f';
  ASSERT_EQ(chunk.size(), 479u);
  gate.addPcm16Chunk(chunk);
  EXPECT_EQ(gate.loudSamples(), 239);
  EXPECT_FALSE(gate.voiced());
  // The 240th loud sample comes in a later chunk.
  gate.addPcm16Chunk(samples(-1000, 1));
  EXPECT_TRUE(gate.voiced());
}

TEST(VoiceActivityGate, clicks_in_long_silence_never_add_up_to_voice_and_reset_starts_again) {
  VoiceActivityGate gate;
  // Every fifth of 1000 chunks ends in one loud sample: 200 in all, below 240.
  for (int i = 0; i < 1000; ++i) {
    gate.addPcm16Chunk(samples(10, 1600) + (i % 5 == 0 ? samples(4000, 1) : ""));
  }
  EXPECT_EQ(gate.loudSamples(), 200);
  EXPECT_FALSE(gate.voiced());

  // The count carries over: 200 plus 40 reaches exactly 240.
  gate.addPcm16Chunk(samples(4000, 40));
  ASSERT_TRUE(gate.voiced());
  gate.addPcm16Chunk(samples(4000, 100));
  // The count stops at the requirement instead of growing to 340.
  EXPECT_EQ(gate.loudSamples(), VoiceActivityGate::requiredSamples);

  gate.reset();
  EXPECT_FALSE(gate.voiced());
  EXPECT_EQ(gate.loudSamples(), 0);
  gate.addPcm16Chunk(samples(4000, 239));
  EXPECT_FALSE(gate.voiced());
}

}  // namespace
}  // namespace vessa
