#include "services/virtual_display/vd_framing.h"

#include <algorithm>
#include <string_view>

namespace vessa {

namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Starts a frame of the given body length; the caller appends the payload.
std::vector<std::uint8_t> frameStart(std::size_t bodyLength, VdFrameType type) {
  // The reader refuses a longer body, so writing one would only end the stream.
  if (bodyLength > kVdMaxFrameBody) {
    throw VdArgumentError("payload.length", "must be at most " + std::to_string(kVdMaxFrameBody - 1) + " bytes",
                          static_cast<std::int64_t>(bodyLength - 1));
  }
  std::vector<std::uint8_t> frame;
  frame.reserve(4 + bodyLength);
  putU32(frame, static_cast<std::uint32_t>(bodyLength));
  frame.push_back(static_cast<std::uint8_t>(type));
  return frame;
}

}  // namespace

VdBytes::VdBytes(std::vector<std::uint8_t> bytes)
    : block_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))), size_(block_->size()) {}

VdBytes::VdBytes(std::shared_ptr<const std::vector<std::uint8_t>> block, std::size_t offset, std::size_t size)
    : block_(std::move(block)), offset_(offset), size_(size) {}

bool operator==(const VdBytes& a, const VdBytes& b) {
  return std::ranges::equal(a.span(), b.span());
}

std::string VdControl::op() const {
  auto found = message.find("op");
  if (found == message.end() || found->is_null()) return {};
  if (!found->is_string()) throw FormatError("control message op is not a string");
  return found->get<std::string>();
}

VdArgumentError::VdArgumentError(std::string argumentName, std::string message, std::int64_t invalidValue)
    : ArgumentError(std::move(message)),
      argumentName_(std::move(argumentName)),
      invalidValue_(invalidValue),
      prefix_("Invalid argument (" + argumentName_ + " = " + std::to_string(invalidValue_) + ")") {}

std::vector<std::uint8_t> encodeControl(const Json& message) {
  if (!message.is_object()) throw ArgumentError("a control message must be a JSON object");
  std::string text = toJsonText(message);
  auto frame = frameStart(text.size() + 1, VdFrameType::control);
  frame.insert(frame.end(), text.begin(), text.end());
  return frame;
}

std::vector<std::uint8_t> wrapMediaFrame(VdFrameType type, std::span<const std::uint8_t> payload) {
  if (type != VdFrameType::video && type != VdFrameType::audio) {
    throw VdArgumentError("type", "must be video or audio", static_cast<std::int64_t>(type));
  }
  auto frame = frameStart(payload.size() + 1, type);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::vector<std::uint8_t> encodeVideoChunk(std::span<const std::uint8_t> annexBPart, std::int64_t index,
                                           bool keyframe, bool more, std::int64_t ptsUs) {
  if (annexBPart.empty() || annexBPart.size() > kVdMaxChunkPart) {
    throw VdArgumentError("annexBPart.length", "must be between 1 and 8192 bytes",
                          static_cast<std::int64_t>(annexBPart.size()));
  }
  if (index < 0 || index > kVdMaxChunkIndex) throw VdArgumentError("index", "must fit in u16", index);
  auto frame = frameStart(annexBPart.size() + 12, VdFrameType::videoChunk);
  frame.push_back(static_cast<std::uint8_t>((keyframe ? 1 : 0) | (more ? 2 : 0)));
  // Low word, then the quotient by 2^32 truncated toward zero: the same
  // bytes as the 64-bit value for every time the plugin stamps (>= 0).
  putU32(frame, static_cast<std::uint32_t>(static_cast<std::uint64_t>(ptsUs)));
  putU32(frame, static_cast<std::uint32_t>(static_cast<std::int32_t>(ptsUs / 4294967296LL)));
  frame.push_back(static_cast<std::uint8_t>(index));
  frame.push_back(static_cast<std::uint8_t>(index >> 8));
  frame.insert(frame.end(), annexBPart.begin(), annexBPart.end());
  return frame;
}

}  // namespace vessa
