#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vessa {

// The argument buffer of one call into a native library, built front to back.
// Held as chars because the C calls take the buffer as it stands.
class SseSerializer {
 public:
  // The value's bytes as they lie in memory: the machine's own byte order.
  template <class Number>
    requires std::is_arithmetic_v<Number>
  SseSerializer& number(Number value) {
    return append(&value, sizeof value);
  }
  SseSerializer& append(const void* data, std::size_t size);
  const std::string& buffer() const { return buffer_; }

 private:
  std::string buffer_;
};

// Reads one reply buffer front to back. Asking for more than is left throws
// InvalidDataError, so a reply from a mismatched library never reads past
// its end.
class SseDeserializer {
 public:
  explicit SseDeserializer(std::string_view buffer) : buffer_(buffer) {}
  std::string_view take(std::size_t size);
  // A number in the machine's own byte order.
  template <class Number>
    requires std::is_arithmetic_v<Number>
  Number number() {
    Number value;
    std::memcpy(&value, take(sizeof value).data(), sizeof value);
    return value;
  }
  std::string_view remaining() const { return buffer_.substr(position_); }

 private:
  std::string_view buffer_;
  std::size_t position_ = 0;
};

// The byte codec the native transport bridge calls with, and which the
// native CRDT bridge shares, so both libraries see one layout.
class NativeIrohBridgeApi {
 public:
  // An unsigned 32-bit length, then the bytes; never fails.
  static void sse_encode_list_prim_u_8_loose(std::span<const uint8_t> bytes, SseSerializer& serializer);
  // The same for bytes held as chars, as texts and C buffers are.
  static void sse_encode_list_prim_u_8_loose(std::string_view bytes, SseSerializer& serializer);
  // A signed 32-bit length, then that many bytes; a negative length or a
  // cut-off body throws InvalidDataError.
  static std::vector<uint8_t> sse_decode_list_prim_u_8_strict(SseDeserializer& deserializer);
  // One byte; any value but 0 is true.
  static bool sse_decode_bool(SseDeserializer& deserializer);
};

}  // namespace vessa
