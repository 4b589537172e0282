#pragma once

// What the route benchmarks share: waiting on the real loop for work that
// other threads and processes finish, the full-size switch, and a download
// file no stage of a route can compress.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "services/ssh/ssh_handle.h"

namespace vessa::bench {

// Long enough for a connect or a set-up step on a loaded machine.
inline constexpr std::chrono::seconds kSetupWait{30};

// Whether the environment variable `name` is "1".
inline bool switchedOn(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::string_view(value) == "1";
}

// Runs the loop, blocking between events, until `done` or the limit; the
// timer wakes a wait that no event would end.
inline bool runUntil(EventLoop& loop, const std::function<bool()>& done, std::chrono::seconds limit = kSetupWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Timer wake = Timer::periodic(milliseconds(50), [] {});
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop.iterate(true);
  }
  return true;
}

// The value; its error, or a runtime_error when it outlasts the limit.
template <class T>
T await(EventLoop& loop, Future<T> future, std::chrono::seconds limit = kSetupWait) {
  if (!runUntil(loop, [&] { return future.isCompleted(); }, limit)) {
    throw std::runtime_error("an operation never ended");
  }
  if constexpr (std::is_void_v<T>) {
    future.value();
  } else {
    return future.value();
  }
}
template <class T>
T await(EventLoop& loop, Task<T> task, std::chrono::seconds limit = kSetupWait) {
  return await(loop, std::move(task).start(), limit);
}

inline void closeHandle(EventLoop& loop, const std::shared_ptr<SshHandle>& handle, std::chrono::seconds limit = kSetupWait) {
  handle->close();
  runUntil(loop, [&] { return handle->done().isCompleted(); }, limit);
}

// Bytes that no stage of the path can compress away, written in slices so
// the file never sits in memory whole.
inline void writePatternFile(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string slice(std::size_t{1} << 20, '\0');
  for (std::size_t done = 0; done < size; done += slice.size()) {
    for (std::size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<char>(((done + i) * 2654435761u) >> 13);
    out.write(slice.data(), static_cast<std::streamsize>(slice.size()));
  }
}

}  // namespace vessa::bench
