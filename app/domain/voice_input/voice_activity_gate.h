#pragma once

// Whether a dictation held any voice: the speech service returns text for
// silence now and then, which must not reach the user's field.

#include <string_view>

namespace vessa {

class VoiceActivityGate {
 public:
  // About 2 % of full scale.
  static constexpr int threshold = 655;
  // 15 ms of audio at 16 kHz, counted over the whole dictation, not in a row.
  static constexpr int requiredSamples = 240;

  // Counts the loud samples of little-endian signed 16-bit mono PCM; an odd
  // last byte is ignored. Once voiced, chunks are not read at all.
  void addPcm16Chunk(std::string_view chunk);
  void reset();

  bool voiced() const { return voiced_; }
  int loudSamples() const { return loudSamples_; }

 private:
  int loudSamples_ = 0;
  bool voiced_ = false;
};

}  // namespace vessa
