#pragma once

// The frames of the display stream between a viewer and the display host:
// each is a 32-bit little-endian body length, a type byte and a payload.
// The decoded frame types, the limits both sides keep, and the writers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {

// The body (type byte and payload) may be this long and no longer.
inline constexpr std::uint32_t kVdMaxFrameBody = 64u * 1024u * 1024u;
inline constexpr std::size_t kVdMaxChunkPart = 8192;
inline constexpr std::int64_t kVdMaxChunkIndex = 65535;

enum class VdFrameType : std::uint8_t { control = 0, video = 1, audio = 2, videoChunk = 3 };

// Read-only bytes of a decoded frame. They may share the block the reader
// gathered a large frame in, so megabytes of video are handed out without a
// copy; nothing writes to the block afterwards, so a consumer may keep them.
class VdBytes {
 public:
  VdBytes() = default;
  explicit VdBytes(std::vector<std::uint8_t> bytes);
  VdBytes(std::shared_ptr<const std::vector<std::uint8_t>> block, std::size_t offset, std::size_t size);

  std::span<const std::uint8_t> span() const { return {data(), size_}; }
  const std::uint8_t* data() const { return block_ ? block_->data() + offset_ : nullptr; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::vector<std::uint8_t> toVector() const { return {span().begin(), span().end()}; }

  friend bool operator==(const VdBytes& a, const VdBytes& b);

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> block_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

struct VdControl {
  Json message;  // always an object

  // The message's `op`; empty when missing or null. Any other value is a
  // malformed message (FormatError).
  std::string op() const;

  friend bool operator==(const VdControl&, const VdControl&) = default;
};

struct VdVideo {
  VdBytes bytes;
  std::int64_t ptsUs = 0;
  bool keyframe = false;

  friend bool operator==(const VdVideo&, const VdVideo&) = default;
};

struct VdAudio {
  VdBytes bytes;
  std::int64_t ptsUs = 0;

  friend bool operator==(const VdAudio&, const VdAudio&) = default;
};

struct VdVideoChunk {
  VdBytes part;  // 1 to kVdMaxChunkPart bytes
  std::int64_t ptsUs = 0;
  bool keyframe = false;
  bool more = false;
  std::uint16_t index = 0;

  friend bool operator==(const VdVideoChunk&, const VdVideoChunk&) = default;
};

// Every decoded frame is exactly one of these.
using VdFrame = std::variant<VdControl, VdVideo, VdAudio, VdVideoChunk>;

// A writer's refused argument: which one, why, and the value it had.
class VdArgumentError : public ArgumentError {
 public:
  VdArgumentError(std::string argumentName, std::string message, std::int64_t invalidValue);
  const std::string& argumentName() const noexcept { return argumentName_; }
  std::int64_t invalidValue() const noexcept { return invalidValue_; }

 protected:
  std::string_view prefix() const noexcept override { return prefix_; }

 private:
  std::string argumentName_;
  std::int64_t invalidValue_;
  std::string prefix_;
};

// One control frame holding the compact JSON text of an object.
std::vector<std::uint8_t> encodeControl(const Json& message);

// One video (type 1) or audio (type 2) frame around a payload that already
// starts with the media header (flags, 64-bit presentation time), as the
// display plugin's events do.
std::vector<std::uint8_t> wrapMediaFrame(VdFrameType type, std::span<const std::uint8_t> payload);

// One video chunk frame of 16 + annexBPart.size() bytes. Throws
// VdArgumentError for a slice outside 1..8192 bytes or an index above u16.
std::vector<std::uint8_t> encodeVideoChunk(std::span<const std::uint8_t> annexBPart, std::int64_t index,
                                           bool keyframe, bool more, std::int64_t ptsUs);

}  // namespace vessa
