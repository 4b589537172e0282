/*
 * Adds up loud samples across the chunks of a dictation and latches as voiced once there are
 * enough, until reset.
 */
#include "domain/voice_input/voice_activity_gate.h"

#include <cstdint>

namespace vessa {

void VoiceActivityGate::addPcm16Chunk(std::string_view chunk) {
  if (voiced_) return;
  // Clearing the lowest bit rounds down to whole samples: 5 bytes give 4. No byte carries over, so
  // each chunk must start on a sample boundary.
  const std::size_t end = chunk.size() & ~std::size_t{1};
  for (std::size_t at = 0; at < end; at += 2) {
    const auto low = static_cast<std::uint8_t>(chunk[at]);
    const auto high = static_cast<std::uint8_t>(chunk[at + 1]);
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    // In int, so that -32768 has a magnitude.
    const int magnitude = sample < 0 ? -static_cast<int>(sample) : sample;
    if (magnitude < threshold) continue;
    if (++loudSamples_ >= requiredSamples) {
      voiced_ = true;
      return;
    }
  }
}

void VoiceActivityGate::reset() {
  loudSamples_ = 0;
  voiced_ = false;
}

}  // namespace vessa
