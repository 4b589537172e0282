#pragma once

// Writes a pasted or attached image into a private folder on the host, so
// the agent there can be given its path; survives a link that drops midway.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

using UploadCancelTest = std::function<bool()>;

inline constexpr auto kUploadCancelPoll = std::chrono::milliseconds(200);
inline constexpr auto kUploadReplacementWait = std::chrono::seconds(35);
inline constexpr int kUploadAttempts = 5;

struct ImageUploadRequest {
  Bytes bytes;
  // The caller's guess; see uploadImageExtension.
  std::string extension;
  std::string hostId;
  UploadCancelTest isCancelled;
  std::string prefix = "img";
  std::function<void(std::size_t sent, std::size_t total)> onProgress;
  std::optional<std::string> projectPath;
};

// The written path; none for empty bytes, a host whose home cannot be told,
// or a link that does not come back within 35 s. FileTransferException with
// kind cancelled once the caller cancels, at the latest 200 ms after.
Task<std::optional<std::string>> uploadImageToHost(ProviderContainer& container, ImageUploadRequest request);

// The work's result, or FileTransferException (cancelled) as soon as a
// check every 200 ms finds the caller cancelled. The work itself goes on.
template <class T>
Task<T> raceCancel(Future<T> work, UploadCancelTest isCancelled);

void throwIfUploadCancelled(const UploadCancelTest& isCancelled);

namespace detail {
// Completes after one poll period, or at once when `stop` is cancelled.
Task<std::size_t> firstOfWorkOrPoll(FutureBase work, CancellationToken stop);
}  // namespace detail

template <class T>
Task<T> raceCancel(Future<T> work, UploadCancelTest isCancelled) {
  throwIfUploadCancelled(isCancelled);
  while (true) {
    CancellationSource stopPoll;
    const std::size_t first = co_await detail::firstOfWorkOrPoll(FutureBase(work), stopPoll.token());
    stopPoll.cancel();
    if (first == 0) co_return co_await work;
    throwIfUploadCancelled(isCancelled);
  }
}

}  // namespace vessa
