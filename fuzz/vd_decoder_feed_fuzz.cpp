// Throws arbitrary bytes at the decoder feed's packing and reading, and at
// the display stream reader whose video frames become feeds. A packet is
// read only within its size limits; whatever is read packs back to the same
// bytes (flags reduced to the key bit); every video frame the stream reader
// yields packs to a feed that reads back as that frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/base/errors.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_framing.h"
#include "state/virtual_display/vd_decoder_feed.h"

namespace {

using namespace vessa;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void checkFrame(std::span<const std::uint8_t> unit, std::int64_t ptsUs, bool keyframe) {
  auto packet = packVdDecoderFeed(keyframe, ptsUs, unit);
  require(packet.has_value() == (!unit.empty() && unit.size() <= kVdMaxDecoderUnitBytes), "packed within limits");
  if (!packet) return;
  require(packet->size() == unit.size() + kVdDecoderFeedHeaderBytes, "a packet is 9 bytes longer than its unit");
  auto read = readVdDecoderFeed(*packet);
  require(read.has_value(), "a packed frame reads");
  require(read->keyframe == keyframe && read->ptsUs == ptsUs, "the head reads back");
  require(std::equal(read->accessUnit.begin(), read->accessUnit.end(), unit.begin(), unit.end()),
          "the unit reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  if (auto read = readVdDecoderFeed(input)) {
    require(size > kVdDecoderFeedHeaderBytes && size <= kVdMaxDecoderFeedBytes, "read only within limits");
    auto again = packVdDecoderFeed(read->keyframe, read->ptsUs, read->accessUnit);
    require(again.has_value(), "a read packet packs");
    require((*again)[0] == (data[0] & 1), "only the key bit survives");
    require(std::equal(again->begin() + 1, again->end(), input.begin() + 1, input.end()), "packs to the same bytes");
  } else {
    require(size <= kVdDecoderFeedHeaderBytes || size > kVdMaxDecoderFeedBytes, "refused only outside limits");
  }

  VdFrameParser parser;
  try {
    parser.add(input, [](VdFrame frame) {
      if (const auto* video = std::get_if<VdVideo>(&frame)) {
        checkFrame(video->bytes.span(), video->ptsUs, video->keyframe);
      } else if (const auto* chunk = std::get_if<VdVideoChunk>(&frame)) {
        checkFrame(chunk->part.span(), chunk->ptsUs, chunk->keyframe);
      }
    });
  } catch (const FormatError&) {
    // Malformed streams end the reading; the frames before them were checked.
  }
  return 0;
}
