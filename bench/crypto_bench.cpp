/*
 * Times the three Ed25519 steps of a device key proof separately: signing, verifying and making a
 * key pair. Signing and verifying share one fixed message, and their keys are made before the
 * timed loop, so key generation shows up only in its own benchmark.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/text/base64.h"
#include "domain/devices/device_key_proof.h"
#include "domain/devices/device_keys.h"

namespace vessa {
namespace {

// A handshake-sized message: purpose text and NUL-joined fields.
std::string proofMessage() {
  std::string message = "vessalink-reachable-auth-v1";
  for (const char* field : {"installation-0f3c2a", "host-7d41", "listener-epoch-1767225600", "nonce-9b8e7f6a5d4c3b2a"}) {
    // A char is appended because the string literal "\0" would append nothing. The 27-byte
    // purpose, four NULs and 75 field bytes make 106 bytes.
    message += '\0';
    message += field;
  }
  return message;
}

// Signing reads the private key text each time, as the handshake does.
void BM_SignDeviceKeyProof(benchmark::State& state) {
  const auto pair = generateEd25519KeyPair();
  const auto message = proofMessage();
  for (auto _ : state) {
    benchmark::DoNotOptimize(signReachableDeviceProof(message, pair));
  }
}
BENCHMARK(BM_SignDeviceKeyProof);

void BM_VerifyDeviceKeyProof(benchmark::State& state) {
  const auto pair = generateEd25519KeyPair();
  const auto message = proofMessage();
  const auto proof = signReachableDeviceProof(message, pair);
  for (auto _ : state) {
    benchmark::DoNotOptimize(verifyReachableDeviceProof(proof, message, pair.publicKey));
  }
}
BENCHMARK(BM_VerifyDeviceKeyProof);

void BM_GenerateDeviceKeyPair(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(generateEd25519KeyPair());
}
BENCHMARK(BM_GenerateDeviceKeyPair);

}  // namespace
}  // namespace vessa
