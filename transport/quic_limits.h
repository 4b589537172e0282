#pragma once

#include <cstddef>
#include <cstdint>

// The figures the QUIC transport is built with, in one place so that the
// tests can check behaviour against the same numbers.
namespace vessa::transport::quic_limits {

// Both sides must name the same protocol, so a peer of another kind fails
// the handshake instead of speaking past us.
inline constexpr const char* kAlpn = "vessalink-iroh/1";

// A dead peer's connection ends this long after its last packet; the pings
// below keep a quiet but live one open.
inline constexpr uint64_t kIdleTimeoutMs = 30'000;
inline constexpr uint64_t kKeepAliveMs = 5'000;
// An incoming handshake that stalls this long is dropped, so half-open
// attempts cannot hold the connection slots.
inline constexpr uint64_t kHandshakeTimeoutMs = 10'000;
// How long the token of our Retry proves a dialler's address.
inline constexpr uint64_t kRetryTokenLifetimeMs = 10'000;
// A dial starts its next address this long after the previous one.
inline constexpr uint64_t kDialAttemptSpacingMs = 250;

inline constexpr int kMaxConnectionsPerEndpoint = 64;
inline constexpr int kMaxOpenStreamsPerConnection = 16;

// The most the peer may send on one stream beyond what the reader took.
inline constexpr std::size_t kStreamReceiveWindow = 1 << 20;
inline constexpr std::size_t kConnectionReceiveWindow = kStreamReceiveWindow * kMaxOpenStreamsPerConnection;
// Written bytes kept per stream until the peer acknowledges them; a write
// beyond this waits for room.
inline constexpr std::size_t kStreamSendBuffer = 1 << 20;
// Writes queued on one stream beyond what its send buffer took; each holds
// a copy of its bytes, so one past these fails instead of waiting.
inline constexpr std::size_t kMaxWaitingWritesPerStream = 4;
// The largest chunk one readBytes item carries.
inline constexpr std::size_t kReadChunk = 64 * 1024;

// What the peer may send as one DATAGRAM frame; the path's packet size is
// what limits our own.
inline constexpr uint64_t kMaxDatagramFrame = 65'535;
// Datagrams waiting for the congestion window; a new one beyond this is
// dropped, since a late video datagram is worth less than the next one.
inline constexpr std::size_t kDatagramQueueBytes = 256 * 1024;
// Datagrams that arrive while nobody reads them wait for the first reader,
// the newest of them up to both bounds.
inline constexpr std::size_t kHeldDatagrams = 64;
inline constexpr std::size_t kHeldDatagramBytes = 256 * 1024;

}  // namespace vessa::transport::quic_limits
