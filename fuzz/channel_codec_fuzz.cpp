// Throws arbitrary bytes at the channel codec, which decodes whatever the
// other side of the engine boundary sends. Decoding may only fail with
// CodecError, and what decodes must encode to bytes that decode to the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "engine/codec.h"

namespace {

using namespace vessa::engine;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  const auto& codec = StandardMessageCodec::instance();
  try {
    auto value = codec.decode(input);
    // Compared as bytes: a NaN is not equal to itself as a value.
    auto encoded = codec.encode(value);
    require(codec.encode(codec.decode(encoded)) == encoded, "message round trip");
  } catch (const CodecError&) {
  }
  const auto& methods = StandardMethodCodec::instance();
  try {
    auto call = methods.decodeMethodCall(input);
    auto encoded = methods.encodeMethodCall(call);
    require(methods.decodeMethodCall(encoded).method == call.method, "method call round trip");
  } catch (const CodecError&) {
  }
  try {
    (void)methods.decodeEnvelope(input);
  } catch (const CodecError&) {
  }
  return 0;
}
