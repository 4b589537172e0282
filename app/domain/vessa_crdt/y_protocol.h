#pragma once

// The frames of the document sync and awareness protocols: one message per
// WebSocket frame, built from varuints (7-bit groups, least significant
// first) and length-prefixed byte arrays. Failures are FormatErrors with
// the texts "Invalid VarUint", "Truncated byte array" and "Trailing protocol
// bytes"; a message of an unknown type is no failure.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vessa {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

class YProtocolWriter {
 public:
  // A negative value fails with "VarUint cannot be negative".
  void writeVarUint(std::int64_t value);
  // A varuint count, then the bytes.
  void writeBytes(ByteView bytes);
  Bytes takeBytes();

 private:
  Bytes out_;
};

class YProtocolReader {
 public:
  explicit YProtocolReader(ByteView input) : input_(input) {}
  // At most nine bytes, so values of up to 63 bits.
  std::uint64_t readVarUint();
  // A view into the input.
  ByteView readBytes();
  ByteView readRemaining();
  bool atEnd() const { return position_ == input_.size(); }

 private:
  ByteView input_;
  std::size_t position_ = 0;
};

struct YProtocolMessage {
  // 0 sync, 1 awareness.
  int messageType = 0;
  // 0 step 1, 1 step 2, 2 update; set only for those.
  std::optional<int> syncType;
  // An unrecognised message's payload is the rest of its frame.
  Bytes payload;
  bool unrecognised = false;

  bool operator==(const YProtocolMessage&) const = default;
};

struct YProtocol {
  static Bytes encodeSyncStep1(ByteView stateVector);
  static Bytes encodeSyncStep2(ByteView update);
  static Bytes encodeUpdate(ByteView update);
  static Bytes encodeAwareness(ByteView awarenessUpdate);
  static YProtocolMessage decode(ByteView frame);
};

}  // namespace vessa
