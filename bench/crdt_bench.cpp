// The shared markdown document against the pinned yjs in node, in one run.
// bench/crdt_node_baseline.mjs makes the updates with yjs, so both sides apply
// the same bytes, and times yjs on them:
// - 1,000 remote keystrokes on a 200,000-unit text, each applied and followed
//   by the text diff the editor is told (markdownCollabTextDiff of the text
//   before and after), on the library's TextDoc and through the app's
//   document object (VessaCrdtDoc over the native bridge, as the
//   collaboration session calls it: the text comes back as UTF-8);
// - the sync handshake of a 1 MB document into a fresh one: the fresh
//   replica's state vector, the source's update for it, applying that.
// Counters are milliseconds; times_yjs is ours over yjs's (lower is better).
// Skips, saying why, without node or the pinned yjs (npm ci in
// tests/crdt/yjs_peer).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/text/utf16.h"
#include "crdt/text_doc.h"
#include "domain/vessa_crdt/collab_text.h"
#include "platform/vessa_crdt/native_crdt_bridge.h"
#include "services/vessa_crdt/vessa_crdt_doc.h"
#include "source_dir.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr uint64_t kClientUnderTest = 99;

double millisecondsOf(Clock::duration elapsed) { return std::chrono::duration<double, std::milli>(elapsed).count(); }

// The same rank yjs's side takes, so both percentiles mean the same thing.
double percentile(std::vector<double> samples, double share) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(samples.size())));
  return samples[std::min(samples.size(), std::max<std::size_t>(rank, 1)) - 1];
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the node side made and measured; skipReason says why there is none.
struct YjsAnchor {
  std::string skipReason;
  nlohmann::json figures;
  std::string base;
  std::vector<std::string> keystrokes;
  std::u16string finalText;
  std::string big;
};

YjsAnchor runYjsAnchor() {
  YjsAnchor anchor;
  const std::filesystem::path source = transcript_bench::sourceDir();
  if (std::system("command -v node >/dev/null 2>&1") != 0) {
    anchor.skipReason = "node is not on the PATH; the yjs anchor makes the updates";
    return anchor;
  }
  if (!std::filesystem::exists(source / "tests/crdt/yjs_peer/node_modules/yjs/package.json")) {
    anchor.skipReason = "the pinned yjs is not installed (npm ci in tests/crdt/yjs_peer)";
    return anchor;
  }
  test::TempDir folder;
  const std::string command = "node '" + (source / "bench/crdt_node_baseline.mjs").string() + "' '" +
                              folder.path().string() + "' " + std::to_string(kRounds) + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (pclose(pipe) != 0) output.insert(0, "failed: ");
  } else {
    output = "failed: could not start node";
  }
  const std::size_t lastLine = output.rfind('{');
  if (output.starts_with("failed") || lastLine == std::string::npos) {
    anchor.skipReason = "the yjs anchor " + output.substr(0, 400);
    return anchor;
  }
  anchor.figures = nlohmann::json::parse(output.substr(lastLine));
  anchor.base = fileBytes(folder / "base.bin");
  anchor.big = fileBytes(folder / "big.bin");
  anchor.finalText = toUtf16(fileBytes(folder / "final.txt"));
  // Each update: a little-endian u32 length, then its bytes.
  const std::string keystrokes = fileBytes(folder / "keystrokes.bin");
  for (std::size_t at = 0; at + 4 <= keystrokes.size();) {
    uint32_t length = 0;
    std::memcpy(&length, keystrokes.data() + at, 4);
    anchor.keystrokes.push_back(keystrokes.substr(at + 4, length));
    at += 4 + length;
  }
  return anchor;
}

// Made once per run: the node side takes some twenty seconds.
const YjsAnchor& yjsAnchor() {
  static const YjsAnchor anchor = runYjsAnchor();
  return anchor;
}

const YjsAnchor* anchorOrSkip(benchmark::State& state) {
  const YjsAnchor& anchor = yjsAnchor();
  if (anchor.skipReason.empty()) return &anchor;
  state.SkipWithError(anchor.skipReason.c_str());
  return nullptr;
}

CrdtBytes bytesOf(const std::string& chars) { return CrdtBytes(chars.begin(), chars.end()); }

// The keystroke figures of one side, beside yjs's: each update applied, then
// the text read and diffed.
struct KeystrokeSamples {
  std::vector<double> apply;
  std::vector<double> update;
  double applyTotal = 0;
  double updateTotal = 0;
};

void reportKeystrokes(benchmark::State& state, const KeystrokeSamples& samples, const nlohmann::json& yjs) {
  const double rounds = static_cast<double>(state.iterations());
  state.counters["p95_ms"] = percentile(samples.update, 0.95);
  state.counters["apply_p95_ms"] = percentile(samples.apply, 0.95);
  state.counters["yjs_p95_ms"] = yjs["updateP95"].get<double>();
  state.counters["yjs_apply_p95_ms"] = yjs["applyP95"].get<double>();
  // Per round of 1,000 updates: ours against the same steps in yjs.
  state.counters["times_yjs"] = samples.updateTotal / rounds / yjs["updateTotal"].get<double>();
  state.counters["apply_times_yjs"] = samples.applyTotal / rounds / yjs["applyTotal"].get<double>();
  state.counters["yjs_round_ms"] = yjs["updateTotal"].get<double>();
  state.counters["yjs_apply_round_ms"] = yjs["applyTotal"].get<double>();
  state.counters["units"] = yjs["baseUnits"].get<double>();
}

// Applies every keystroke to `doc` (already holding the base text), timing
// each; `textOf` reads the whole text as UTF-16. Gives the text at the end.
template <class Doc, class Update, class TextOf>
std::u16string applyKeystrokes(Doc& doc, const std::vector<Update>& updates, TextOf textOf,
                               KeystrokeSamples& samples) {
  std::u16string before = textOf(doc);
  for (const Update& update : updates) {
    const auto start = Clock::now();
    doc.applyUpdate(update);
    const auto applied = Clock::now();
    std::u16string after = textOf(doc);
    const auto edit = markdownCollabTextDiff(before, after);
    const auto diffed = Clock::now();
    benchmark::DoNotOptimize(edit);
    samples.apply.push_back(millisecondsOf(applied - start));
    samples.update.push_back(millisecondsOf(diffed - start));
    samples.applyTotal += samples.apply.back();
    samples.updateTotal += samples.update.back();
    before = std::move(after);
  }
  return before;
}

// Reports the round's figures once its text is yjs's own.
void finishKeystrokes(benchmark::State& state, const std::u16string& last, const KeystrokeSamples& samples,
                      const YjsAnchor& anchor) {
  if (last != anchor.finalText) {
    state.SkipWithError("the keystrokes did not end in yjs's text");
    return;
  }
  reportKeystrokes(state, samples, anchor.figures);
}

void BM_CrdtRemoteKeystrokesTextDoc(benchmark::State& state) {
  const YjsAnchor* anchor = anchorOrSkip(state);
  if (anchor == nullptr) return;
  KeystrokeSamples samples;
  std::u16string last;
  for (auto _ : state) {
    crdt::TextDoc doc(VessaCrdtDoc::kSharedTextName, {VessaCrdtDoc::kLocalOrigin}, kClientUnderTest);
    doc.applyUpdate(anchor->base);
    const double before = samples.updateTotal;
    last = applyKeystrokes(doc, anchor->keystrokes, [](crdt::TextDoc& d) { return d.text(); }, samples);
    state.SetIterationTime((samples.updateTotal - before) / 1000);
  }
  finishKeystrokes(state, last, samples, *anchor);
}
BENCHMARK(BM_CrdtRemoteKeystrokesTextDoc)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

// The app's own library file through the bridge, on a loop of its own.
class LoadedBridge {
 public:
  LoadedBridge()
      : loop_(std::make_shared<SystemClock>()), bridge_({test::programDirectoryPath() + "/lib/libvessa_crdt_native.so"}) {
    Future<void> ready = bridge_.initialize();
    while (!ready.isCompleted()) loop_.iterate(true);
    if (!ready.hasError()) return;
    try {
      std::rethrow_exception(ready.error());
    } catch (const std::exception& error) {
      failure_ = std::string("the native library did not load: ") + error.what();
    }
  }
  const std::string& failure() const { return failure_; }
  std::unique_ptr<VessaCrdtDoc> newDoc() {
    const uint64_t handle = bridge_.createDoc(VessaCrdtDoc::kSharedTextName, {VessaCrdtDoc::kLocalOrigin});
    return std::make_unique<VessaCrdtDoc>(bridge_, handle);
  }

 private:
  EventLoop loop_;
  NativeCrdtBridge bridge_;
  std::string failure_;
};

// False, with the benchmark skipped and why, when the library did not load.
bool loadedOrSkip(benchmark::State& state, const LoadedBridge& bridge) {
  if (bridge.failure().empty()) return true;
  state.SkipWithError(bridge.failure().c_str());
  return false;
}

void BM_CrdtRemoteKeystrokesVessaCrdtDoc(benchmark::State& state) {
  const YjsAnchor* anchor = anchorOrSkip(state);
  if (anchor == nullptr) return;
  LoadedBridge bridge;
  if (!loadedOrSkip(state, bridge)) return;
  std::vector<CrdtBytes> updates;
  for (const std::string& update : anchor->keystrokes) updates.push_back(bytesOf(update));
  KeystrokeSamples samples;
  std::u16string last;
  for (auto _ : state) {
    const std::unique_ptr<VessaCrdtDoc> doc = bridge.newDoc();
    doc->applyUpdate(bytesOf(anchor->base));
    const double before = samples.updateTotal;
    last = applyKeystrokes(*doc, updates, [](VessaCrdtDoc& d) { return toUtf16(d.text()); }, samples);
    state.SetIterationTime((samples.updateTotal - before) / 1000);
  }
  finishKeystrokes(state, last, samples, *anchor);
}
BENCHMARK(BM_CrdtRemoteKeystrokesVessaCrdtDoc)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRounds);

void reportHandshake(benchmark::State& state, const std::vector<double>& samples, const nlohmann::json& yjs) {
  const double median = percentile(samples, 0.5);
  state.counters["median_ms"] = median;
  state.counters["yjs_ms"] = yjs["handshake"].get<double>();
  state.counters["times_yjs"] = median / yjs["handshake"].get<double>();
  state.counters["text_MB"] = yjs["bigTextBytes"].get<double>() / 1e6;
  state.counters["update_MB"] = yjs["bigUpdateBytes"].get<double>() / 1e6;
}

void BM_CrdtSyncHandshake1MBTextDoc(benchmark::State& state) {
  const YjsAnchor* anchor = anchorOrSkip(state);
  if (anchor == nullptr) return;
  crdt::TextDoc source(VessaCrdtDoc::kSharedTextName, {VessaCrdtDoc::kLocalOrigin}, kClientUnderTest);
  source.applyUpdate(anchor->big);
  std::vector<double> samples;
  bool whole = true;
  for (auto _ : state) {
    crdt::TextDoc fresh(VessaCrdtDoc::kSharedTextName, {VessaCrdtDoc::kLocalOrigin}, kClientUnderTest + 1);
    const auto start = Clock::now();
    const std::string stateVector = fresh.encodeStateVector();
    fresh.applyUpdate(source.encodeStateAsUpdate(stateVector));
    samples.push_back(millisecondsOf(Clock::now() - start));
    state.SetIterationTime(samples.back() / 1000);
    if (samples.size() == 1) whole = fresh.text() == source.text();
  }
  if (!whole) {
    state.SkipWithError("the fresh replica did not receive the whole text");
    return;
  }
  reportHandshake(state, samples, anchor->figures);
}
BENCHMARK(BM_CrdtSyncHandshake1MBTextDoc)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CrdtSyncHandshake1MBVessaCrdtDoc(benchmark::State& state) {
  const YjsAnchor* anchor = anchorOrSkip(state);
  if (anchor == nullptr) return;
  LoadedBridge bridge;
  if (!loadedOrSkip(state, bridge)) return;
  const std::unique_ptr<VessaCrdtDoc> source = bridge.newDoc();
  source->applyUpdate(bytesOf(anchor->big));
  std::vector<double> samples;
  bool whole = true;
  for (auto _ : state) {
    const std::unique_ptr<VessaCrdtDoc> fresh = bridge.newDoc();
    const auto start = Clock::now();
    const CrdtBytes stateVector = fresh->encodeStateVector();
    fresh->applyUpdate(source->encodeStateAsUpdate(stateVector));
    samples.push_back(millisecondsOf(Clock::now() - start));
    state.SetIterationTime(samples.back() / 1000);
    if (samples.size() == 1) whole = fresh->text() == source->text();
  }
  if (!whole) {
    state.SkipWithError("the fresh replica did not receive the whole text");
    return;
  }
  reportHandshake(state, samples, anchor->figures);
}
BENCHMARK(BM_CrdtSyncHandshake1MBVessaCrdtDoc)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace vessa
