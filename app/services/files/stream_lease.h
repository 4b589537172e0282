#pragma once

// The active-stream lease a transfer holds on the SSH session handle for as
// long as it moves data; other handles have none.

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "core/async/task.h"
#include "domain/files/file_transfer_errors.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

class StreamLease {
 public:
  explicit StreamLease(SshHandle& handle) {
    if (auto* session = dynamic_cast<SshSessionHandle*>(&handle)) release_ = session->retainActiveStream();
  }
  ~StreamLease() { release(); }
  StreamLease(const StreamLease&) = delete;
  StreamLease& operator=(const StreamLease&) = delete;

  // Only the first call gives the lease back.
  void release() {
    if (auto release = std::exchange(release_, nullptr)) release();
  }

 private:
  std::function<void()> release_;
};

// Runs `work` inside a lease on `handle`, given back the moment the work
// ends, whether it succeeds or fails. No handle is notConnected.
template <class T>
Task<T> underStreamLease(std::shared_ptr<SshHandle> handle, Task<T> work) {
  if (!handle) throw FileTransferException(FileTransferErrorKind::notConnected);
  StreamLease lease(*handle);
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      lease.release();
      co_return;
    } else {
      T result = co_await std::move(work);
      lease.release();
      co_return result;
    }
  } catch (...) {
    lease.release();
    throw;
  }
}

}  // namespace vessa
