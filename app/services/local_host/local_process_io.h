#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/memory/unique_function.h"
#include "domain/local_host/local_shell_launch.h"

namespace vessa {

struct TerminalSize;

// Children, pseudo-terminals and sockets of this computer, served by
// non-blocking descriptors watched on the main loop.

using LocalBytes = std::vector<std::uint8_t>;

// An open descriptor, released when its last holder lets go.
class LocalDescriptor {
 public:
  // Closes the descriptor unless `release` says otherwise.
  explicit LocalDescriptor(int fd, UniqueFunction<void(int)> release = nullptr);
  ~LocalDescriptor();
  LocalDescriptor(const LocalDescriptor&) = delete;
  LocalDescriptor& operator=(const LocalDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  UniqueFunction<void(int)> release_;
};
using SharedDescriptor = std::shared_ptr<LocalDescriptor>;

// Reads until end of input (or EIO, how a pseudo-terminal ends), then lets go
// of the descriptor. It keeps itself alive while reading: a child blocked on
// a full pipe nobody reads would never exit.
class LocalReader : public std::enable_shared_from_this<LocalReader> {
 public:
  using OnData = UniqueFunction<void(LocalBytes)>;
  // The errno that ended reading, 0 at a clean end.
  using OnEnd = UniqueFunction<void(int)>;

  static std::shared_ptr<LocalReader> start(SharedDescriptor descriptor, OnData onData, OnEnd onEnd);
  // No further callbacks; the descriptor is let go.
  void stop();

 private:
  static int onReady(int fd, void* data);
  void finish(int error);

  SharedDescriptor descriptor_;
  OnData onData_;
  OnEnd onEnd_;
  unsigned source_ = 0;
};

// All of a descriptor's input, or only its end when `keep` is false.
Future<std::string> readToEnd(SharedDescriptor descriptor, bool keep = true);

// Writes queued bytes in order as the descriptor takes them.
class LocalWriter : public std::enable_shared_from_this<LocalWriter> {
 public:
  enum class OnClose { release, shutdownSocket };

  static std::shared_ptr<LocalWriter> create(SharedDescriptor descriptor, OnClose onClose = OnClose::release);
  ~LocalWriter();

  // Ignored after close or a failed write.
  void add(LocalBytes bytes);
  // Ends writing once the queue is out.
  void close();
  // Drops the queue and the descriptor at once; waiting for a drain then fails.
  void abandon();
  std::size_t queuedBytes() const { return queuedBytes_; }
  // Completes when the queue is empty; fails once a write failed (EPIPE when
  // the reader went away) or writing was abandoned.
  Future<void> whenDrained();

 private:
  static int onWritable(void* data);
  void flush();
  void fail(int error);
  void endWriting();
  void stopWatching();

  SharedDescriptor descriptor_;
  OnClose onClose_ = OnClose::release;
  std::deque<LocalBytes> queue_;
  std::size_t offset_ = 0;
  std::size_t queuedBytes_ = 0;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::optional<Completer<void>> drained_;
  unsigned source_ = 0;
};

// A started child. Its exit is watched until it happens, also when nobody
// holds the object any more.
class LocalChild {
 public:
  // The exit status, or minus the signal number when a signal ended it.
  Future<int> exited() const { return exited_.future(); }
  bool hasExited() const { return exited_.isCompleted(); }
  // Does nothing once the child has exited (its id may belong to another
  // process by then).
  void signal(int number);

 private:
  friend std::shared_ptr<LocalChild> watchChild(int pid);
  int pid_ = 0;
  Completer<int> exited_;
};

struct PipedChild {
  std::shared_ptr<LocalChild> child;
  SharedDescriptor input;
  SharedDescriptor output;
  SharedDescriptor errorOutput;
};

// Starts the shell with pipes on its three standard streams, with exactly
// `environment` ("NAME=value") or, when none, the application's own.
// Fails with PlatformError "process_start_failed".
PipedChild startPipedChild(const LocalShellSpec& launch, const std::optional<std::vector<std::string>>& environment);

struct PtyChild {
  std::shared_ptr<LocalChild> child;
  SharedDescriptor terminal;
};

// Starts the shell as the session leader of a new pseudo-terminal of `size`.
// Fails with PlatformError "pty_start_failed" or "process_start_failed".
PtyChild startPtyChild(const LocalShellSpec& launch, const std::vector<std::string>& environment, TerminalSize size);
void resizePty(const LocalDescriptor& terminal, TerminalSize size);

}  // namespace vessa
