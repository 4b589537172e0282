#include "platform/transport_bridge/native_iroh_bridge_wire.h"

#include <dlfcn.h>

#include <utility>

#include "../../../transport/iroh_native_interface.h"
#include "platform/transport_bridge/native_iroh_wire_records.h"

namespace vessa {

std::shared_ptr<NativeIrohBridgeWire> NativeIrohBridgeWire::open(const std::vector<std::string>& candidates) {
  std::string failure = "no place to load " + std::string(iroh_native::kLibraryFileName) + " from";
  for (const std::string& candidate : candidates) {
    void* file = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!file) {
      const char* message = dlerror();
      failure = message ? message : "cannot load " + candidate;
      continue;
    }
    return std::shared_ptr<NativeIrohBridgeWire>(new NativeIrohBridgeWire(file, "by open(" + candidate + ")"));
  }
  throw NativeLibraryError(failure);
}

void* NativeIrohBridgeWire::lookup(const char* name) {
  if (auto it = entries_.find(name); it != entries_.end()) return it->second;
  dlerror();
  void* address = dlsym(file_, name);
  if (!address) {
    const char* message = dlerror();
    throw NativeLibraryError("the native transport library has no entry point " + std::string(name) + " (" +
                             (message ? message : "not found") +
                             "); this often means that the library was not loaded correctly, " + description_);
  }
  entries_.emplace(name, address);
  return address;
}

int32_t NativeIrohBridgeWire::interfaceHash() {
  return entry<IrohNativeInterfaceHashFn>(iroh_native::kInterfaceHashEntry)();
}

void NativeIrohBridgeWire::installPoster(bool (*poster)(int64_t, const uint8_t*, std::size_t)) {
  entry<IrohNativeInstallPosterFn>(iroh_native::kInstallPosterEntry)(poster);
}

void (*NativeIrohBridgeWire::shutdownHook())(void*) {
  return entry<IrohNativeShutdownHookFn>(iroh_native::kShutdownHookEntry)();
}

uint8_t* NativeIrohBridgeWire::bufferNew(int32_t capacity) {
  return entry<IrohNativeBufferNewFn>(iroh_native::kBufferNewEntry)(capacity);
}

uint8_t* NativeIrohBridgeWire::bufferResize(uint8_t* buffer, int32_t oldCapacity, int32_t newCapacity) {
  return entry<IrohNativeBufferResizeFn>(iroh_native::kBufferResizeEntry)(buffer, oldCapacity, newCapacity);
}

void NativeIrohBridgeWire::dispatch(int32_t function, int64_t replyPort, uint8_t* buffer, int32_t capacity,
                                    int32_t used) {
  entry<IrohNativeDispatchFn>(iroh_native::kDispatchEntry)(function, replyPort, buffer, capacity, used);
}

NativeIrohBridgeWire::HandleFunction NativeIrohBridgeWire::retainFunction(NativeHandleType type) {
  switch (type) {
    case NativeHandleType::endpoint:
      return entry<HandleFunction>(iroh_native::kRetainEndpointEntry);
    case NativeHandleType::connection:
      return entry<HandleFunction>(iroh_native::kRetainConnectionEntry);
    case NativeHandleType::biStream:
      return entry<HandleFunction>(iroh_native::kRetainBiStreamEntry);
  }
  return nullptr;
}

NativeIrohBridgeWire::HandleFunction NativeIrohBridgeWire::releaseFunction(NativeHandleType type) {
  switch (type) {
    case NativeHandleType::endpoint:
      return entry<HandleFunction>(iroh_native::kReleaseEndpointEntry);
    case NativeHandleType::connection:
      return entry<HandleFunction>(iroh_native::kReleaseConnectionEntry);
    case NativeHandleType::biStream:
      return entry<HandleFunction>(iroh_native::kReleaseBiStreamEntry);
  }
  return nullptr;
}

}  // namespace vessa
