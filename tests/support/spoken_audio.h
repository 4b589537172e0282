#pragma once

// Speech for the speech function's tests and benchmark: a sentence spoken
// by espeak-ng, as the 16 kHz 16-bit little-endian mono PCM a microphone
// recorder delivers. Plain std and POSIX.

#include <cstddef>
#include <string>
#include <vector>

namespace vessa::test {

// The PCM bytes of `sentence` in US English (espeak-ng's Klatt voice, which
// the recogniser hears best of its voices); empty when espeak-ng is missing
// or fails.
std::string spokenPcm(const std::string& sentence);

// `pcm` cut into pieces of `bytes` (the last may be shorter).
std::vector<std::string> pcmChunks(const std::string& pcm, std::size_t bytes);

}  // namespace vessa::test
