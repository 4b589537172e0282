// The call interface between the application and the native transport
// library. Both sides include this one header, so the operation table, the
// entry point names and their C types cannot drift apart unnoticed: the hash
// below is computed from the table, and the library reports the value it was
// built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vessa::iroh_native {

// One line per operation: number, name, argument kinds in wire order, success
// payload. The number is the 1-based alphabetical position of the name.
inline constexpr std::string_view kOperationTable =
    "1:acceptBi:ConnectionHandle:StreamResult\n"
    "2:acceptConnections:EndpointHandle,sink<ConnectionResult>:items\n"
    "3:allowRelayFallback:ConnectionHandle,bool:OperationResult\n"
    "4:closeConnection:ConnectionHandle:OperationResult\n"
    "5:closeEndpoint:EndpointHandle:OperationResult\n"
    "6:closeStream:BiStreamHandle:OperationResult\n"
    "7:connectionEvents:ConnectionHandle,sink<TransportState>:items\n"
    "8:datagramStatus:ConnectionHandle:DatagramStatus\n"
    "9:destroyStream:BiStreamHandle:OperationResult\n"
    "10:dial:EndpointHandle,bytes,u32:ConnectionResult\n"
    "11:endpointIdentity:EndpointHandle:IdentityResult\n"
    "12:finish:BiStreamHandle:OperationResult\n"
    "13:grantRead:BiStreamHandle:OperationResult\n"
    "14:openBi:ConnectionHandle:StreamResult\n"
    "15:readBytes:BiStreamHandle,sink<bytes>:items\n"
    "16:readDatagrams:ConnectionHandle,sink<bytes>:items\n"
    "17:sendDatagram:ConnectionHandle,bytes:DatagramStatus\n"
    "18:startEndpoint:u32,u16:EndpointResult\n"
    "19:videoFecDecode:list<bytes>,list<u16>,u32,u8:bytes\n"
    "20:videoFecEncode:bytes,u8:list<bytes>\n"
    "21:write:BiStreamHandle,bytes:OperationResult\n"
    // The records the payloads are made of, fields in wire order.
    "TransportFailure:i32,text\n"
    "OperationResult:opt<TransportFailure>\n"
    "StreamResult:opt<BiStreamHandle>,opt<TransportFailure>\n"
    "ConnectionResult:opt<ConnectionHandle>,opt<text>,i32,opt<TransportFailure>,u64,u64,u64\n"
    "EndpointResult:opt<EndpointHandle>,opt<TransportFailure>,u16,u64,u64,bool\n"
    "EndpointIdentityValue:text,bytes\n"
    "IdentityResult:opt<EndpointIdentityValue>,opt<TransportFailure>\n"
    "DatagramStatus:u32,u32,u64,opt<TransportFailure>\n"
    "actions:success=0,error=1,closeStream=2,panic=3\n";

// 32-bit FNV-1a, folded into the signed type the entry point returns.
constexpr int32_t fnv1a(std::string_view text) {
  uint32_t hash = 2166136261u;
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return static_cast<int32_t>(hash);
}

inline constexpr int32_t kInterfaceHash = fnv1a(kOperationTable);

// The operation numbers of the table above, for both sides to name them by.
enum Operation : int32_t {
  kAcceptBi = 1,
  kAcceptConnections,
  kAllowRelayFallback,
  kCloseConnection,
  kCloseEndpoint,
  kCloseStream,
  kConnectionEvents,
  kDatagramStatus,
  kDestroyStream,
  kDial,
  kEndpointIdentity,
  kFinish,
  kGrantRead,
  kOpenBi,
  kReadBytes,
  kReadDatagrams,
  kSendDatagram,
  kStartEndpoint,
  kVideoFecDecode,
  kVideoFecEncode,
  kWrite,
};

inline constexpr const char* kLibraryFileName = "libvessalink_iroh_native.so";

inline constexpr const char* kInterfaceHashEntry = "iroh_native_interface_hash";
inline constexpr const char* kInstallPosterEntry = "iroh_native_install_poster";
inline constexpr const char* kShutdownHookEntry = "iroh_native_shutdown_hook";
inline constexpr const char* kBufferNewEntry = "iroh_native_buffer_new";
inline constexpr const char* kBufferResizeEntry = "iroh_native_buffer_resize";
inline constexpr const char* kDispatchEntry = "iroh_native_dispatch";
inline constexpr const char* kRetainEndpointEntry = "iroh_native_retain_EndpointHandle";
inline constexpr const char* kRetainConnectionEntry = "iroh_native_retain_ConnectionHandle";
inline constexpr const char* kRetainBiStreamEntry = "iroh_native_retain_BiStreamHandle";
inline constexpr const char* kReleaseEndpointEntry = "iroh_native_release_EndpointHandle";
inline constexpr const char* kReleaseConnectionEntry = "iroh_native_release_ConnectionHandle";
inline constexpr const char* kReleaseBiStreamEntry = "iroh_native_release_BiStreamHandle";

}  // namespace vessa::iroh_native

extern "C" {

// Posts one byte message to a main-loop port from any thread; false when the
// port is closed, which tells the library that nobody listens any more.
typedef bool (*IrohNativePoster)(int64_t port, const uint8_t* message, size_t length);
typedef void (*IrohNativeCleanup)(void* context);

typedef int32_t (*IrohNativeInterfaceHashFn)(void);
typedef void (*IrohNativeInstallPosterFn)(IrohNativePoster poster);
typedef IrohNativeCleanup (*IrohNativeShutdownHookFn)(void);
typedef uint8_t* (*IrohNativeBufferNewFn)(int32_t capacity);
typedef uint8_t* (*IrohNativeBufferResizeFn)(uint8_t* buffer, int32_t oldCapacity, int32_t newCapacity);
// Ownership of `buffer` passes to the library.
typedef void (*IrohNativeDispatchFn)(int32_t function, int64_t replyPort, uint8_t* buffer, int32_t capacity,
                                     int32_t used);
typedef void (*IrohNativeHandleFn)(uint64_t address);

int32_t iroh_native_interface_hash(void);
void iroh_native_install_poster(IrohNativePoster poster);
IrohNativeCleanup iroh_native_shutdown_hook(void);
uint8_t* iroh_native_buffer_new(int32_t capacity);
uint8_t* iroh_native_buffer_resize(uint8_t* buffer, int32_t old_capacity, int32_t new_capacity);
void iroh_native_dispatch(int32_t function, int64_t reply_port, uint8_t* buffer, int32_t capacity, int32_t used);
void iroh_native_retain_EndpointHandle(uint64_t address);
void iroh_native_retain_ConnectionHandle(uint64_t address);
void iroh_native_retain_BiStreamHandle(uint64_t address);
void iroh_native_release_EndpointHandle(uint64_t address);
void iroh_native_release_ConnectionHandle(uint64_t address);
void iroh_native_release_BiStreamHandle(uint64_t address);

}  // extern "C"
