/*
 * Packs and reads the decoder's feed packet, a nine-byte header followed by one access unit, with
 * the same size limits in both directions.
 */
#include "state/virtual_display/vd_decoder_feed.h"

namespace vessa {

std::optional<std::vector<std::uint8_t>> packVdDecoderFeed(bool keyframe, std::int64_t ptsUs,
                                                           std::span<const std::uint8_t> accessUnit) {
  if (accessUnit.empty() || accessUnit.size() > kVdMaxDecoderUnitBytes) return std::nullopt;
  std::vector<std::uint8_t> packet;
  packet.reserve(kVdDecoderFeedHeaderBytes + accessUnit.size());
  packet.push_back(keyframe ? 1 : 0);
  const auto pts = static_cast<std::uint64_t>(ptsUs);
  // Lowest byte first: a pts of 258 is written as 02 01 and six zeros.
  for (int shift = 0; shift < 64; shift += 8) packet.push_back(static_cast<std::uint8_t>(pts >> shift));
  packet.insert(packet.end(), accessUnit.begin(), accessUnit.end());
  return packet;
}

std::optional<VdDecoderFeed> readVdDecoderFeed(std::span<const std::uint8_t> packet) {
  // A packet of exactly nine bytes is a header without a unit.
  if (packet.size() <= kVdDecoderFeedHeaderBytes || packet.size() > kVdMaxDecoderFeedBytes) return std::nullopt;
  std::uint64_t pts = 0;
  for (std::size_t byte = 0; byte < 8; ++byte) pts |= std::uint64_t{packet[1 + byte]} << (8 * byte);
  // The unit is a view into the packet, which must outlive the result.
  return VdDecoderFeed{(packet[0] & 1) != 0, static_cast<std::int64_t>(pts),
                       packet.subspan(kVdDecoderFeedHeaderBytes)};
}

}  // namespace vessa
