#pragma once
// Drives the native transport library through its C entry points alone, as
// the application's bridge does, so that the library's own code can run
// under the sanitizers without the application's layers built that way.

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "iroh_native_interface.h"

namespace vessa::test {

using Bytes = std::vector<uint8_t>;

// An argument buffer, written front to back in the call framing.
class Arguments {
 public:
  Arguments& u8(uint8_t value) { return append(&value, sizeof value); }
  Arguments& u16(uint16_t value) { return append(&value, sizeof value); }
  Arguments& u32(uint32_t value) { return append(&value, sizeof value); }
  Arguments& u64(uint64_t value) { return append(&value, sizeof value); }
  Arguments& boolean(bool value) { return u8(value ? 1 : 0); }
  Arguments& bytes(std::span<const uint8_t> value) {
    u32(static_cast<uint32_t>(value.size()));
    return append(value.data(), value.size());
  }
  Arguments& text(std::string_view value) {
    return bytes({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
  }
  Arguments& sink(int64_t port) { return text(std::to_string(port)); }
  const Bytes& data() const { return data_; }

 private:
  Arguments& append(const void* from, std::size_t size) {
    const auto* start = static_cast<const uint8_t*>(from);
    data_.insert(data_.end(), start, start + size);
    return *this;
  }
  Bytes data_;
};

// One posted message: its action byte, then a payload read front to back.
// A read past the end throws, which fails the test that made it.
class Reply {
 public:
  explicit Reply(Bytes message) : message_(std::move(message)) {
    if (message_.empty()) throw std::runtime_error("an empty message");
  }
  uint8_t action() const { return message_[0]; }
  uint8_t u8() { return *take(1); }
  uint16_t u16() { return read<uint16_t>(); }
  uint32_t u32() { return read<uint32_t>(); }
  int32_t i32() { return read<int32_t>(); }
  uint64_t u64() { return read<uint64_t>(); }
  bool present() { return u8() != 0; }
  Bytes bytes() {
    const uint32_t size = u32();
    const uint8_t* at = take(size);
    return Bytes(at, at + size);
  }
  std::string text() {
    const Bytes raw = bytes();
    return std::string(raw.begin(), raw.end());
  }
  std::size_t left() const { return message_.size() - at_; }

 private:
  template <class T>
  T read() {
    T value;
    std::memcpy(&value, take(sizeof value), sizeof value);
    return value;
  }
  const uint8_t* take(std::size_t size) {
    if (size > left()) throw std::runtime_error("the reply ends early");
    const uint8_t* at = message_.data() + at_;
    at_ += size;
    return at;
  }
  Bytes message_;
  std::size_t at_ = 1;
};

struct Failure {
  int32_t kind = 0;
  std::string message;
};

inline std::optional<Failure> readFailure(Reply& reply) {
  if (!reply.present()) return std::nullopt;
  Failure failure;
  failure.kind = reply.i32();
  failure.message = reply.text();
  return failure;
}

// The library, opened once per process; its worker posts from its own
// thread, so what it posts is queued under a lock until a test takes it.
class NativeLibrary {
 public:
  static NativeLibrary& shared(const std::string& path) {
    static NativeLibrary* library = new NativeLibrary(path);
    return *library;
  }

  int64_t newPort() {
    std::lock_guard guard(mutex_);
    return ++lastPort_;
  }

  // The buffer is the library's once dispatched, as the bridge hands it over.
  void call(int32_t function, int64_t port, const Bytes& arguments) {
    const auto capacity = static_cast<int32_t>(arguments.size());
    uint8_t* buffer = newBuffer_(capacity);
    if (!arguments.empty()) std::memcpy(buffer, arguments.data(), arguments.size());
    dispatch_(function, port, buffer, capacity, capacity);
  }

  // The next message on the port; none within the bound is a hang.
  Reply next(int64_t port, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    auto& queue = queues_[port];
    if (!changed_.wait_for(lock, bound, [&] { return !queue.empty(); })) {
      throw std::runtime_error("nothing posted to port " + std::to_string(port));
    }
    Bytes message = std::move(queue.front());
    queue.pop_front();
    return Reply(std::move(message));
  }

  // A reply to a call made and awaited at once.
  Reply ask(int32_t function, const Bytes& arguments) {
    const int64_t port = newPort();
    call(function, port, arguments);
    return next(port);
  }

  // Later posts to the port are refused, as to a port the app closed.
  void closePort(int64_t port) {
    std::lock_guard guard(mutex_);
    closed_.push_back(port);
    queues_.erase(port);
  }

  // A handle lent for one call: the library gives the reference back after it.
  uint64_t lend(const char* retainEntry, uint64_t address) {
    reinterpret_cast<IrohNativeHandleFn>(entry(retainEntry))(address);
    return address;
  }
  void release(const char* releaseEntry, uint64_t address) {
    reinterpret_cast<IrohNativeHandleFn>(entry(releaseEntry))(address);
  }

  int32_t interfaceHash() { return reinterpret_cast<IrohNativeInterfaceHashFn>(entry(iroh_native::kInterfaceHashEntry))(); }

 private:
  explicit NativeLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error(std::string("cannot open the library: ") + dlerror());
    newBuffer_ = reinterpret_cast<IrohNativeBufferNewFn>(entry(iroh_native::kBufferNewEntry));
    dispatch_ = reinterpret_cast<IrohNativeDispatchFn>(entry(iroh_native::kDispatchEntry));
    reinterpret_cast<IrohNativeInstallPosterFn>(entry(iroh_native::kInstallPosterEntry))(&NativeLibrary::post);
  }

  void* entry(const char* name) {
    void* found = dlsym(handle_, name);
    if (found == nullptr) throw std::runtime_error(std::string("the library lacks ") + name);
    return found;
  }

  static bool post(int64_t port, const uint8_t* message, size_t length) {
    NativeLibrary& self = *instance();
    {
      std::lock_guard guard(self.mutex_);
      for (int64_t closed : self.closed_) {
        if (closed == port) return false;
      }
      self.queues_[port].emplace_back(message, message + length);
    }
    self.changed_.notify_all();
    return true;
  }
  static NativeLibrary* instance() { return &shared(""); }

  void* handle_;
  IrohNativeBufferNewFn newBuffer_ = nullptr;
  IrohNativeDispatchFn dispatch_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int64_t, std::deque<Bytes>> queues_;
  std::vector<int64_t> closed_;
  int64_t lastPort_ = 0;
};

}  // namespace vessa::test
