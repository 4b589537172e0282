/*
 * Turns a sentence into raw speech samples by running espeak-ng into a temporary WAV file, reading
 * its samples back, resampling them to 16000 Hz and writing them out low byte first. The call
 * blocks until the child process ends, and a failed step gives an empty string. A separate helper
 * cuts the result into pieces for sending.
 */
#include "support/spoken_audio.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

extern char** environ;

namespace vessa::test {

namespace {

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Goes from the highest byte down: 44 AC 00 00 gives 0xAC44, 44100. The unsigned cast keeps a
  // byte such as AC from being sign-extended over the upper bits. The caller makes sure four bytes
  // are there.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The samples and rate of a 16-bit mono WAV file; no samples when it is not one.
std::vector<short> wavSamples(const std::string& bytes, int& rate) {
  std::vector<short> samples;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return samples;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    // A header may declare more than the file holds, so the size is cut to what is left: with 1000
    // bytes after the chunk header, a declared 5000 becomes 1000.
    const std::size_t size = std::min<std::size_t>(le32(bytes, at + 4), bytes.size() - at - 8);
    if (id == "fmt " && size >= 16) rate = static_cast<int>(le32(bytes, at + 12));
    if (id == "data") {
      samples.resize(size / 2);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
    }
    // RIFF pads chunks to an even length: a 5-byte chunk advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return samples;
}

// 16-bit mono samples from `fromRate` to `toRate`, low-pass filtered so
// that nothing above the new rate's Nyquist folds back.
std::vector<short> resampled(const std::vector<short>& samples, int fromRate, int toRate) {
  // Source samples per output sample: 22050 to 16000 Hz gives 1.378. The cutoff below is then
  // 0.689 of the source's Nyquist, about 7600 Hz.
  const double step = static_cast<double>(fromRate) / toRate;
  const auto count = static_cast<std::size_t>(static_cast<double>(samples.size()) / step);
  // A Hann-windowed sinc, cut off a little below the lower Nyquist.
  const double cutoff = std::min(1.0, static_cast<double>(toRate) / fromRate) * 0.95;
  constexpr long kHalfWidth = 16;
  std::vector<short> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double centre = static_cast<double>(i) * step;
    const auto nearest = static_cast<long>(centre);
    double sum = 0;
    for (long k = nearest - kHalfWidth + 1; k <= nearest + kHalfWidth; ++k) {
      // Positions beyond either end count as silence.
      if (k < 0 || k >= static_cast<long>(samples.size())) continue;
      const double x = static_cast<double>(k) - centre;
      const double window = 0.5 * (1 + std::cos(std::numbers::pi * x / kHalfWidth));
      // At x = 0 the quotient would be 0/0; its limit is 1.
      const double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * cutoff * x) / (std::numbers::pi * cutoff * x);
      sum += samples[static_cast<std::size_t>(k)] * cutoff * sinc * window;
    }
    // The filter can overshoot the 16-bit range, and converting such a double to short is
    // undefined, so it is clamped first.
    out[i] = static_cast<short>(std::clamp(std::round(sum), -32768.0, 32767.0));
  }
  return out;
}

}  // namespace

std::string spokenPcm(const std::string& sentence) {
  char pattern[] = "/tmp/vessa-spoken-XXXXXX.wav";
  const int fd = ::mkstemps(pattern, 4);
  if (fd < 0) return {};
  ::close(fd);
  const std::string file = pattern;
  std::vector<std::string> args = {"espeak-ng", "-v", "en-us+klatt", "-s", "150", "-w", file, sentence};
  std::vector<char*> argv;
  // argv points into the strings of args, which must stay unchanged until the spawn. No shell is
  // involved, so quotes in the sentence arrive as they are.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Stays -1 when the spawn fails, so the one check after the file is removed covers that and a
  // failed run.
  int status = -1;
  if (::posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(file.c_str());
  if (status != 0) return {};
  int rate = 0;
  const std::vector<short> samples = wavSamples(bytes, rate);
  if (samples.empty() || rate <= 0) return {};
  const std::vector<short> atSpeechRate = resampled(samples, rate, 16000);
  std::string pcm;
  pcm.reserve(atSpeechRate.size() * 2);
  for (const short sample : atSpeechRate) {
    // Unsigned, so the shift brings in no sign bits: -2 is FFFE and goes out as FE FF.
    const auto bits = static_cast<std::uint16_t>(sample);
    pcm.push_back(static_cast<char>(bits & 0xff));
    pcm.push_back(static_cast<char>(bits >> 8));
  }
  return pcm;
}

// `bytes` is the loop's step and must be above zero; an even value keeps samples whole. Seven
// bytes cut by 3 give 3, 3 and 1, and empty input gives no pieces.
std::vector<std::string> pcmChunks(const std::string& pcm, std::size_t bytes) {
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < pcm.size(); at += bytes) chunks.push_back(pcm.substr(at, bytes));
  return chunks;
}

}  // namespace vessa::test
