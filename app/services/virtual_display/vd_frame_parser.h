#pragma once

// Cuts one direction of the display stream into frames, however the bytes
// arrive. One reader per stream and direction.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "services/virtual_display/vd_framing.h"

namespace vessa {

class VdFrameParser {
 public:
  using FrameHandler = std::function<void(VdFrame frame)>;

  VdFrameParser() = default;

  // Appends a received chunk and hands every frame it completes to
  // `onFrame`, in stream order. A frame that fails to decode throws
  // FormatError after every earlier frame was handed out; its bytes and all
  // after them stay buffered, so the stream is not usable afterwards.
  // An exception from `onFrame` leaves the reader in the same state.
  void add(std::span<const std::uint8_t> chunk, const FrameHandler& onFrame);

  // Bytes of the incomplete frame held for the next add.
  std::size_t bufferedSize() const { return buffer_.size(); }

 private:
  // Only the bytes of one incomplete frame, reserved to its full size once
  // its length is known, so a large frame is gathered without regrowing.
  std::vector<std::uint8_t> buffer_;
};

// Decodes one frame body (type byte and payload); throws FormatError with
// the frame's error text. `block` holds the body at `offset` when the bytes
// may be shared; otherwise the payload is copied.
VdFrame decodeVdFrameBody(std::span<const std::uint8_t> body,
                          const std::shared_ptr<const std::vector<std::uint8_t>>& block = nullptr,
                          std::size_t offset = 0);

}  // namespace vessa
