// Throws arbitrary text at the realtime frame reader, as any client of the
// socket can: it answers a frame or none and never throws, and a frame it
// reads writes out and reads back as the same frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "backend/realtime_frames.h"

namespace {

using namespace vessa::backend;

[[noreturn]] void broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "invariant broken: %s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::optional<RealtimeFrame> frame;
  try {
    frame = readRealtimeFrame(input);
  } catch (...) {
    broken("the reader threw", input);
  }
  if (frame) {
    parseRealtimeTopic(frame->topic);
    const auto again = readRealtimeFrame(writeRealtimeFrame(*frame));
    if (!again) broken("a frame it read does not read back", input);
    if (again->topic != frame->topic || again->event != frame->event || again->payload != frame->payload ||
        again->ref != frame->ref || again->joinRef != frame->joinRef) {
      broken("a frame reads back changed", input);
    }
  }
  return 0;
}
