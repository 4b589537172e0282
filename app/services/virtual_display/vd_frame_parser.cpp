#include "services/virtual_display/vd_frame_parser.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace vessa {

namespace {

std::uint32_t readU32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::int64_t readI64(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[static_cast<std::size_t>(i)];
  return static_cast<std::int64_t>(value);
}

// The length of the frame that starts `bytes` (at least 4 long), checked
// before any body byte is awaited.
std::uint32_t checkedBodyLength(std::span<const std::uint8_t> bytes) {
  std::uint32_t length = readU32(bytes);
  if (length > kVdMaxFrameBody) throw FormatError("vd frame too large");
  return length;
}

VdControl decodeControl(std::span<const std::uint8_t> payload) {
  // parseJson refuses invalid UTF-8 and nesting past kMaxJsonDepth, so a
  // viewer's deep array cannot overflow the stack.
  Json message = parseJson(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  if (!message.is_object()) throw FormatError("control frame is not a JSON object");
  return VdControl{std::move(message)};
}

}  // namespace

VdFrame decodeVdFrameBody(std::span<const std::uint8_t> body,
                          const std::shared_ptr<const std::vector<std::uint8_t>>& block, std::size_t offset) {
  if (body.empty()) throw FormatError("empty vd frame");
  auto type = body[0];
  auto payload = body.subspan(1);
  // The payload from `from` on, shared with the block when there is one.
  auto bytesFrom = [&](std::size_t from) {
    auto size = payload.size() - from;
    if (block) return VdBytes(block, offset + 1 + from, size);
    auto rest = payload.subspan(from);
    return VdBytes(std::vector<std::uint8_t>(rest.begin(), rest.end()));
  };
  switch (type) {
    case static_cast<std::uint8_t>(VdFrameType::control):
      return decodeControl(payload);
    case static_cast<std::uint8_t>(VdFrameType::video):
      if (payload.size() < 9) throw FormatError("short video frame");
      return VdVideo{bytesFrom(9), readI64(payload.subspan(1, 8)), (payload[0] & 1) != 0};
    case static_cast<std::uint8_t>(VdFrameType::audio):
      if (payload.size() < 9) throw FormatError("short audio frame");
      return VdAudio{bytesFrom(9), readI64(payload.subspan(1, 8))};
    case static_cast<std::uint8_t>(VdFrameType::videoChunk): {
      if (payload.size() < 12) throw FormatError("short video chunk");
      auto flags = payload[0];
      if ((flags & ~3u) != 0) throw FormatError("unknown video chunk flags");
      if (payload.size() - 11 > kVdMaxChunkPart) throw FormatError("video chunk too large");
      auto index = static_cast<std::uint16_t>(payload[9] | payload[10] << 8);
      return VdVideoChunk{bytesFrom(11), readI64(payload.subspan(1, 8)), (flags & 1) != 0, (flags & 2) != 0, index};
    }
    default:
      throw FormatError("unknown vd frame type " + std::to_string(type));
  }
}

void VdFrameParser::add(std::span<const std::uint8_t> chunk, const FrameHandler& onFrame) {
  // Finish the frame already begun, copying from the chunk only what it lacks.
  if (!buffer_.empty()) {
    if (buffer_.size() < 4) {
      auto take = std::min(chunk.size(), 4 - buffer_.size());
      buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
      chunk = chunk.subspan(take);
      if (buffer_.size() < 4) return;
      std::uint32_t length = readU32(buffer_);
      if (length > kVdMaxFrameBody) {
        buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
        throw FormatError("vd frame too large");
      }
      buffer_.reserve(4 + std::size_t{length});
    }
    std::size_t frameSize = 4 + std::size_t{readU32(buffer_)};
    auto take = std::min(chunk.size(), frameSize - buffer_.size());
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
    if (buffer_.size() < frameSize) return;
    // The gathered block becomes the frame's storage: handed out, not copied.
    auto block = std::make_shared<const std::vector<std::uint8_t>>(std::move(buffer_));
    buffer_ = {};
    try {
      onFrame(decodeVdFrameBody(std::span(*block).subspan(4), block, 4));
    } catch (...) {
      // The failing frame and everything after it stay buffered.
      buffer_ = *block;
      buffer_.insert(buffer_.end(), chunk.begin() + static_cast<std::ptrdiff_t>(take), chunk.end());
      throw;
    }
    chunk = chunk.subspan(take);
  }
  // Whole frames are decoded straight from the chunk; only a trailing
  // incomplete frame is kept.
  std::size_t position = 0;
  try {
    while (chunk.size() - position >= 4) {
      std::size_t frameSize = 4 + std::size_t{checkedBodyLength(chunk.subspan(position))};
      if (chunk.size() - position < frameSize) {
        buffer_.reserve(frameSize);
        break;
      }
      onFrame(decodeVdFrameBody(chunk.subspan(position + 4, frameSize - 4)));
      position += frameSize;
    }
  } catch (...) {
    buffer_.assign(chunk.begin() + static_cast<std::ptrdiff_t>(position), chunk.end());
    throw;
  }
  buffer_.insert(buffer_.end(), chunk.begin() + static_cast<std::ptrdiff_t>(position), chunk.end());
}

}  // namespace vessa
