#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace vessa {

// The three kinds of native objects the transport library counts references
// of; each has its own retain and release entry point.
enum class NativeHandleType { endpoint, connection, biStream };

// The application's one reference to a native object. Copies share that
// reference; when the last copy goes, the type's release entry point runs
// once with the address. Equality and hash follow the reference's identity,
// not the address, as two replies may hand out the same address twice.
class NativeIrohHandle {
 public:
  using ReleaseFunction = void (*)(uint64_t address);

  uint64_t address() const { return reference_->address; }
  // The library's estimate of the native memory the handle keeps alive.
  int32_t sizeEstimate() const { return reference_->sizeEstimate; }
  std::size_t hashValue() const { return std::hash<const void*>()(reference_.get()); }
  friend bool operator==(const NativeIrohHandle& a, const NativeIrohHandle& b) {
    return a.reference_ == b.reference_;
  }

 protected:
  NativeIrohHandle(uint64_t address, int32_t sizeEstimate, ReleaseFunction release)
      : reference_(std::make_shared<const Reference>(address, sizeEstimate, release)) {}

 private:
  struct Reference {
    Reference(uint64_t address, int32_t sizeEstimate, ReleaseFunction release)
        : address(address), sizeEstimate(sizeEstimate), release(release) {}
    ~Reference() {
      if (release) release(address);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;
    uint64_t address;
    int32_t sizeEstimate;
    ReleaseFunction release;
  };
  std::shared_ptr<const Reference> reference_;
};

// A QUIC endpoint bound to a UDP port, with its node identity.
class EndpointHandle final : public NativeIrohHandle {
 public:
  static constexpr NativeHandleType kType = NativeHandleType::endpoint;
  // Takes over the one reference a reply carried.
  static EndpointHandle adopt(uint64_t address, int32_t sizeEstimate, ReleaseFunction release) {
    return EndpointHandle(address, sizeEstimate, release);
  }

 private:
  using NativeIrohHandle::NativeIrohHandle;
};

// One connection to a peer.
class ConnectionHandle final : public NativeIrohHandle {
 public:
  static constexpr NativeHandleType kType = NativeHandleType::connection;
  static ConnectionHandle adopt(uint64_t address, int32_t sizeEstimate, ReleaseFunction release) {
    return ConnectionHandle(address, sizeEstimate, release);
  }

 private:
  using NativeIrohHandle::NativeIrohHandle;
};

// One bidirectional stream on a connection.
class BiStreamHandle final : public NativeIrohHandle {
 public:
  static constexpr NativeHandleType kType = NativeHandleType::biStream;
  static BiStreamHandle adopt(uint64_t address, int32_t sizeEstimate, ReleaseFunction release) {
    return BiStreamHandle(address, sizeEstimate, release);
  }

 private:
  using NativeIrohHandle::NativeIrohHandle;
};

}  // namespace vessa

template <>
struct std::hash<vessa::EndpointHandle> {
  std::size_t operator()(const vessa::EndpointHandle& handle) const { return handle.hashValue(); }
};
template <>
struct std::hash<vessa::ConnectionHandle> {
  std::size_t operator()(const vessa::ConnectionHandle& handle) const { return handle.hashValue(); }
};
template <>
struct std::hash<vessa::BiStreamHandle> {
  std::size_t operator()(const vessa::BiStreamHandle& handle) const { return handle.hashValue(); }
};
