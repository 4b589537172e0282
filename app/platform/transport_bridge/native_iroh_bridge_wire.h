#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/transport_bridge/native_iroh_handles.h"

namespace vessa {

// The opened transport library. Entry points are looked up by name the first
// time they are needed and kept; a missing one fails with an error naming it,
// so a library built without, say, one release function still loads and
// fails only where that function is needed.
class NativeIrohBridgeWire {
 public:
  using HandleFunction = void (*)(uint64_t address);

  // Opens the first candidate that loads. The library is never closed: handles
  // and late posts may outlive any one owner. Throws NativeLibraryError with
  // the loader's message for the last candidate when none loads.
  static std::shared_ptr<NativeIrohBridgeWire> open(const std::vector<std::string>& candidates);

  NativeIrohBridgeWire(const NativeIrohBridgeWire&) = delete;
  NativeIrohBridgeWire& operator=(const NativeIrohBridgeWire&) = delete;

  // "by open(<file>)", for error messages.
  const std::string& description() const { return description_; }

  int32_t interfaceHash();
  void installPoster(bool (*poster)(int64_t port, const uint8_t* message, std::size_t length));
  // The library's cleanup, to run once when the process ends.
  void (*shutdownHook())(void*);
  uint8_t* bufferNew(int32_t capacity);
  uint8_t* bufferResize(uint8_t* buffer, int32_t oldCapacity, int32_t newCapacity);
  // Hands `buffer` over to the library.
  void dispatch(int32_t function, int64_t replyPort, uint8_t* buffer, int32_t capacity, int32_t used);
  HandleFunction retainFunction(NativeHandleType type);
  HandleFunction releaseFunction(NativeHandleType type);

 private:
  NativeIrohBridgeWire(void* file, std::string description) : file_(file), description_(std::move(description)) {}
  void* lookup(const char* name);
  template <class Function>
  Function entry(const char* name) {
    return reinterpret_cast<Function>(lookup(name));
  }

  void* file_;
  std::string description_;
  std::map<std::string, void*> entries_;
};

}  // namespace vessa
