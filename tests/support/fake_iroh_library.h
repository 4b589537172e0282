/*
 * Loads a shared library, resolves its control functions by name and wraps some of them in calls
 * that take and return strings. A test builds a message with Wire, queues it with reply() or
 * streamItem(), lets the code under test dispatch, then reads what arrived through lastCall().
 * Scripts and records live inside the library, so whatever opens the same file in this process
 * shares them until reset() clears them.
 */
#pragma once

// The scripted stand-in of the native transport library, reached through
// the same loaded file the bridge opens, and the wire bytes its scripts are
// written in.
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/errors.h"

namespace vessa::test {

// Resolved from the running executable, so the working directory does not matter.
inline std::string besideTests(const char* file) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / file).string();
}

// The stand-in's control entry points, reached through the same loaded file
// the bridge opens.
struct FakeLibrary {
  // Opening a file that is already loaded yields the same instance, which is how scripts set here
  // reach the bridge. RTLD_LOCAL keeps the equal symbol names of two loaded builds apart.
  explicit FakeLibrary(const std::string& path) : path(path) {
    file = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!file) throw StateError(std::string("cannot open the stand-in library: ") + dlerror());
    find(reset, "fake_iroh_reset");
    find(setInterfaceHash, "fake_iroh_set_interface_hash");
    find(scriptMessage, "fake_iroh_script");
    find(post, "fake_iroh_post");
    find(dispatchCount, "fake_iroh_dispatch_count");
    find(dispatchInfo, "fake_iroh_dispatch_info");
    find(dispatchBytes, "fake_iroh_dispatch_bytes");
    find(dispatchReplyPort, "fake_iroh_dispatch_reply_port");
    find(refCount, "fake_iroh_ref_count");
    find(resizeCount, "fake_iroh_resize_count");
    find(shutdownHookCalls, "fake_iroh_shutdown_hook_calls");
  }
  // F comes from the field, and dlsym checks no signature, so each field's type must match the
  // exported function by hand.
  template <class F>
  void find(F& slot, const char* name) {
    slot = reinterpret_cast<F>(dlsym(file, name));
    if (!slot) throw StateError(std::string("the stand-in library lacks ") + name);
  }

  // Replies queue per function and each dispatch takes one; a call that finds none gets no answer
  // at that moment.
  void reply(int32_t function, const std::string& message) {
    scriptMessage(function, 0, reinterpret_cast<const uint8_t*>(message.data()), message.size());
  }
  // The next dispatch of the function takes every queued item, even when that call has no sink
  // port to post them to.
  void streamItem(int32_t function, const std::string& message) {
    scriptMessage(function, 1, reinterpret_cast<const uint8_t*>(message.data()), message.size());
  }
  struct Call {
    int32_t function;
    int64_t sinkPort;
    int32_t capacity;
    int32_t used;
    std::string bytes;
  };
  // Needs a dispatch since the last reset: with none, the index is -1 and the lookup throws.
  Call lastCall() {
    Call call{};
    const int32_t index = dispatchCount() - 1;
    dispatchInfo(index, &call.function, &call.sinkPort, &call.capacity, &call.used);
    call.bytes.resize(static_cast<size_t>(call.used));
    dispatchBytes(index, reinterpret_cast<uint8_t*>(call.bytes.data()), call.bytes.size());
    return call;
  }
  // False covers both a refused message and a missing poster.
  bool postTo(int64_t port, const std::string& message) {
    return post(port, reinterpret_cast<const uint8_t*>(message.data()), message.size()) == 1;
  }

  std::string path;
  void* file = nullptr;
  void (*reset)() = nullptr;
  void (*setInterfaceHash)(int32_t) = nullptr;
  void (*scriptMessage)(int32_t, int32_t, const uint8_t*, size_t) = nullptr;
  int32_t (*post)(int64_t, const uint8_t*, size_t) = nullptr;
  int32_t (*dispatchCount)() = nullptr;
  void (*dispatchInfo)(int32_t, int32_t*, int64_t*, int32_t*, int32_t*) = nullptr;
  size_t (*dispatchBytes)(int32_t, uint8_t*, size_t) = nullptr;
  int64_t (*dispatchReplyPort)(int32_t) = nullptr;
  int32_t (*refCount)(int32_t, int32_t, uint64_t) = nullptr;
  int32_t (*resizeCount)() = nullptr;
  int32_t (*shutdownHookCalls)() = nullptr;
};

inline FakeLibrary& fake() {
  static FakeLibrary library(besideTests("libvessa_fake_iroh_native.so"));
  return library;
}
// A separate file with scripts and records of its own; resetting fake() leaves them alone.
inline FakeLibrary& fakeWithoutConnectionRefs() {
  static FakeLibrary library(besideTests("libvessa_fake_iroh_native_no_connection_refs.so"));
  return library;
}

// Little-endian wire bytes, written out by hand for the fixtures.
struct Wire {
  std::string out;
  // The argument's type sets the width: num(5) writes four bytes, num(uint64_t{5}) eight.
  template <class N>
  Wire& num(N value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  Wire& u8(uint8_t v) { return num(v); }
  // The length counts bytes and no terminator follows: "ab" becomes 02 00 00 00 61 62.
  Wire& text(const std::string& v) {
    num(static_cast<uint32_t>(v.size()));
    out += v;
    return *this;
  }
  Wire& handle(uint64_t address, int32_t estimate = 64) { return num(address).num(estimate); }
  Wire& absent() { return u8(0); }
  Wire& present() { return u8(1); }
  operator std::string() const { return out; }
};
}  // namespace vessa::test
