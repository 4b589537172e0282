#include "platform/transport_bridge/native_iroh_wire_records.h"

#include <string_view>

namespace vessa {
namespace {

class HashBuilder {
 public:
  template <class T>
  HashBuilder& add(const T& value) {
    mix(std::hash<T>()(value));
    return *this;
  }
  template <class T>
  HashBuilder& add(const std::optional<T>& value) {
    mix(value ? 1 : 0);
    return value ? add(*value) : *this;
  }
  HashBuilder& add(const std::vector<uint8_t>& bytes) {
    return add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  HashBuilder& add(const TransportFailure& value) {
    mix(hashOf(value));
    return *this;
  }
  HashBuilder& add(const EndpointIdentityValue& value) {
    mix(hashOf(value));
    return *this;
  }
  std::size_t value() const { return hash_; }

 private:
  void mix(std::size_t part) { hash_ ^= part + 0x9e3779b97f4a7c15ull + (hash_ << 6) + (hash_ >> 2); }
  std::size_t hash_ = 0;
};

}  // namespace

std::size_t hashOf(const TransportFailure& value) {
  return HashBuilder().add(static_cast<int32_t>(value.kind)).add(value.message).value();
}
std::size_t hashOf(const OperationResult& value) { return HashBuilder().add(value.failure).value(); }
std::size_t hashOf(const StreamResult& value) { return HashBuilder().add(value.stream).add(value.failure).value(); }
std::size_t hashOf(const ConnectionResult& value) {
  return HashBuilder()
      .add(value.connection)
      .add(value.remoteNodeId)
      .add(static_cast<int32_t>(value.state))
      .add(value.failure)
      .add(value.resolveTimeMicros)
      .add(value.connectTimeMicros)
      .add(value.directPathTimeMicros)
      .value();
}
std::size_t hashOf(const EndpointResult& value) {
  return HashBuilder()
      .add(value.endpoint)
      .add(value.failure)
      .add(value.boundPort)
      .add(value.bindTimeMicros)
      .add(value.onlineTimeMicros)
      .add(value.onlineReady)
      .value();
}
std::size_t hashOf(const EndpointIdentityValue& value) {
  return HashBuilder().add(value.nodeId).add(value.ticket).value();
}
std::size_t hashOf(const IdentityResult& value) {
  return HashBuilder().add(value.identity).add(value.failure).value();
}
std::size_t hashOf(const DatagramStatus& value) {
  return HashBuilder()
      .add(value.maxDatagramSize)
      .add(value.queuedBytes)
      .add(value.droppedDatagrams)
      .add(value.failure)
      .value();
}

}  // namespace vessa
