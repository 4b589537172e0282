// Throws arbitrary bytes at the display stream reader, which reads whatever a
// viewer or a host sends. Reading may only fail with FormatError; the same
// bytes cut into slices give the same frames and the same failure as in one
// chunk; a decoded control message encodes to a frame that reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_framing.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Reading {
  std::vector<VdFrame> frames;
  std::optional<std::string> error;
  std::size_t buffered = 0;
};

Reading read(std::span<const std::uint8_t> stream, std::size_t sliceSize) {
  VdFrameParser parser;
  Reading reading;
  try {
    for (std::size_t at = 0; at < stream.size(); at += sliceSize) {
      parser.add(stream.subspan(at, std::min(sliceSize, stream.size() - at)),
                 [&](VdFrame frame) { reading.frames.push_back(std::move(frame)); });
    }
  } catch (const FormatError& error) {
    reading.error = error.message();
  }
  reading.buffered = parser.bufferedSize();
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the slice size, so every cut is reached.
  std::size_t sliceSize = std::size_t{data[0]} + 1;
  std::span<const std::uint8_t> stream(data + 1, size - 1);
  auto whole = read(stream, stream.size() + 1);
  auto slices = read(stream, sliceSize);
  require(whole.frames == slices.frames, "slices give the frames of the whole");
  require(whole.error == slices.error, "slices fail as the whole does");
  require(whole.error || whole.buffered == slices.buffered, "slices keep the same tail");
  for (const auto& frame : whole.frames) {
    if (const auto* chunk = std::get_if<VdVideoChunk>(&frame)) {
      require(!chunk->part.empty() && chunk->part.size() <= kVdMaxChunkPart, "chunk slice within its bounds");
      if (chunk->ptsUs >= 0) {
        auto again = read(encodeVideoChunk(chunk->part.span(), chunk->index, chunk->keyframe, chunk->more, chunk->ptsUs),
                          kVdMaxChunkPart + 16);
        require(again.frames.size() == 1 && again.frames[0] == frame, "a chunk encodes to itself");
      }
    } else if (const auto* control = std::get_if<VdControl>(&frame)) {
      auto again = read(encodeControl(control->message), 64);
      require(again.frames.size() == 1 && again.frames[0] == frame, "a control message encodes to itself");
    }
  }
  return 0;
}
