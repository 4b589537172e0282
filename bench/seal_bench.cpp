/*
 * Measures sealing and opening a 4,096-byte JSON payload, with device envelopes for three
 * recipients and with a single semantic key. SealBench prepares the key pairs, the recipient list
 * and the payload before timing starts, and each benchmark builds its own. The byte rate counts
 * the payload once per iteration, however often it is opened.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/text/base64.h"
#include "domain/devices/device_envelope.h"
#include "domain/devices/semantic_key.h"

namespace vessa {
namespace {

struct SealBench {
  std::vector<std::string> ids{"install-a", "install-b", "install-c"};
  // keys[i], recipients[i] and ids[i] belong to the same device. Opening pairs them by index, so
  // the constructor must fill them in the order of ids.
  std::vector<X25519KeyPair> keys;
  std::vector<DeviceSealRecipient> recipients;
  Json payload = Json::object();

  SealBench() {
    for (const auto& id : ids) {
      auto pair = DeviceEnvelopeSeal::generateKeyPair();
      // The length is passed explicitly because a raw key may contain zero bytes, where a C string
      // would end.
      std::string publicKey(reinterpret_cast<const char*>(pair.publicKey.data()), pair.publicKey.size());
      recipients.push_back({id, base64Encode(publicKey), DeviceEnvelopeSeal::publicKeyId(pair.publicKey), 0});
      keys.push_back(pair);
    }
    // About 4 KiB of compact JSON, the size of a large pinned-links payload.
    payload["text"] = std::string(4096 - 11, 'x');
  }
};

void BM_DeviceEnvelopeSealFor3Recipients(benchmark::State& state) {
  SealBench bench;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DeviceEnvelopeSeal::createJsonEnvelope(bench.payload, 0, bench.recipients, 1));
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_DeviceEnvelopeSealFor3Recipients);

void BM_DeviceEnvelopeOpen(benchmark::State& state) {
  SealBench bench;
  // Sealed once, outside the loop, so that only opening is timed.
  auto envelope = DeviceEnvelopeSeal::createJsonEnvelope(bench.payload, 0, bench.recipients, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(DeviceEnvelopeSeal::unsealJsonEnvelope(envelope, 1, bench.keys[2], bench.ids[2]));
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_DeviceEnvelopeOpen);

// The round trip of one sealed 4 KiB payload: sealed for three devices,
// serialised, parsed back and opened on each of them.
void BM_DeviceEnvelopeSealAndOpenOn3Recipients(benchmark::State& state) {
  SealBench bench;
  for (auto _ : state) {
    auto text = toJsonText(DeviceEnvelopeSeal::createJsonEnvelope(bench.payload, 0, bench.recipients, 1).toJson());
    auto envelope = DeviceEnvelopeSeal::parseEnvelope(parseJson(text));
    for (std::size_t i = 0; i < bench.ids.size(); ++i) {
      benchmark::DoNotOptimize(DeviceEnvelopeSeal::unsealJsonEnvelope(*envelope, 1, bench.keys[i], bench.ids[i]));
    }
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_DeviceEnvelopeSealAndOpenOn3Recipients);

void BM_SemanticSealAndOpen(benchmark::State& state) {
  SealBench bench;
  // Creating the key stays untimed, while parsing the sealed text is part of the measured work.
  auto key = newSemanticKey(1);
  for (auto _ : state) {
    auto sealed = sealJson(bench.payload, key.key);
    benchmark::DoNotOptimize(unsealJson(parseJson(sealed), key.key));
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_SemanticSealAndOpen);

}  // namespace
}  // namespace vessa
