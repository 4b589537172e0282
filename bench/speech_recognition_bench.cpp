// The speech function's recogniser on a spoken English sentence fed in
// 100 ms chunks as a session feeds it: recognition time per second of audio
// (real-time factor; goal under 0.5, so partials keep up with speech), and
// the model load each session starts with.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/speech_recognizer.h"
#include "support/spoken_audio.h"

namespace vessa::bench {
namespace {

constexpr std::size_t kChunkBytes = 3200;
constexpr double kBytesPerSecond = 32000;

const std::string& sentence() {
  static const std::string pcm = test::spokenPcm(
      "hello world this is a test of speech recognition please open the file and run the tests again");
  return pcm;
}

void BM_SpeechRecognitionRealTimeFactor(benchmark::State& state) {
  const std::string& pcm = sentence();
  if (pcm.empty()) {
    state.SkipWithError("espeak-ng made no speech");
    return;
  }
  const std::vector<std::string> chunks = test::pcmChunks(pcm, kChunkBytes);
  const auto recognizer = backend::makePocketsphinxRecognizer(backend::defaultSpeechModelDir());
  for (auto _ : state) {
    for (const std::string& chunk : chunks) benchmark::DoNotOptimize(recognizer->accept(chunk));
    benchmark::DoNotOptimize(recognizer->commit());
  }
  // Seconds of work per second of audio.
  state.counters["real_time_factor"] =
      benchmark::Counter(static_cast<double>(pcm.size()) / kBytesPerSecond * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["audio_seconds"] = static_cast<double>(pcm.size()) / kBytesPerSecond;
}
BENCHMARK(BM_SpeechRecognitionRealTimeFactor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpeechModelLoad(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(backend::makePocketsphinxRecognizer(backend::defaultSpeechModelDir()));
  }
}
BENCHMARK(BM_SpeechModelLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vessa::bench
