#include "platform/transport_bridge/native_iroh_bridge_api.h"

#include "core/base/errors.h"

namespace vessa {

SseSerializer& SseSerializer::append(const void* data, std::size_t size) {
  buffer_.append(static_cast<const char*>(data), size);
  return *this;
}

std::string_view SseDeserializer::take(std::size_t size) {
  if (size > buffer_.size() - position_) throw InvalidDataError("reply ends early");
  const std::string_view out = buffer_.substr(position_, size);
  position_ += size;
  return out;
}

void NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(std::span<const uint8_t> bytes, SseSerializer& serializer) {
  serializer.number(static_cast<uint32_t>(bytes.size())).append(bytes.data(), bytes.size());
}

void NativeIrohBridgeApi::sse_encode_list_prim_u_8_loose(std::string_view bytes, SseSerializer& serializer) {
  serializer.number(static_cast<uint32_t>(bytes.size())).append(bytes.data(), bytes.size());
}

std::vector<uint8_t> NativeIrohBridgeApi::sse_decode_list_prim_u_8_strict(SseDeserializer& deserializer) {
  const auto length = deserializer.number<int32_t>();
  if (length < 0) throw InvalidDataError("reply has a negative length");
  const std::string_view bytes = deserializer.take(static_cast<std::size_t>(length));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool NativeIrohBridgeApi::sse_decode_bool(SseDeserializer& deserializer) {
  return deserializer.take(1)[0] != 0;
}

}  // namespace vessa
