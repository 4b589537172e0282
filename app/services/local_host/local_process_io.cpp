/*
 * Starts children on pipes or a pseudo-terminal and moves their bytes through GLib sources on the
 * main loop. Each installed source owns a heap-allocated shared_ptr to its reader, writer or
 * child, so that object lives until the source is removed even if nobody else holds it. Reader and
 * writer callbacks do their work as macrotasks and then look at source_, which that work may have
 * cleared, to decide whether the source stays. Writers try to write directly and install a source
 * only when the descriptor is full.
 */
#include "services/local_host/local_process_io.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

// GLib dispatches sources without the loop's bookkeeping; each callback runs
// as one macrotask so the microtasks it queues run right after it.
void runAsMacrotask(UniqueFunction<void()> work) {
  static const TaskContext root;
  EventLoop::current().runMacrotask(work, root);
}

// Every pointer made here must be freed by dropShared, which GLib calls as the destroy function
// when the source goes.
template <class T>
void* holdShared(std::shared_ptr<T> object) {
  return new std::shared_ptr<T>(std::move(object));
}

template <class T>
void dropShared(void* data) {
  delete static_cast<std::shared_ptr<T>*>(data);
}

void ignoreBrokenPipes() {
  // A write to a child that stopped reading must fail with EPIPE, not end the
  // application; GLib puts SIGPIPE back to the default in its children.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
  });
}

// The pointers borrow from `strings`, which must stay alive and unchanged until the spawn call is
// over.
std::vector<const char*> nullTerminated(const std::vector<std::string>& strings) {
  std::vector<const char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const auto& text : strings) pointers.push_back(text.c_str());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> commandLine(const LocalShellSpec& launch) {
  std::vector<std::string> argv{launch.shell};
  argv.insert(argv.end(), launch.arguments.begin(), launch.arguments.end());
  return argv;
}

[[noreturn]] void throwStartFailure(const GError* error, const std::string& program) {
  throw PlatformError("process_start_failed", error->message, program);
}

}  // namespace

LocalDescriptor::LocalDescriptor(int fd, UniqueFunction<void(int)> release) : fd_(fd), release_(std::move(release)) {}

LocalDescriptor::~LocalDescriptor() {
  if (release_) {
    release_(fd_);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::shared_ptr<LocalReader> LocalReader::start(SharedDescriptor descriptor, OnData onData, OnEnd onEnd) {
  auto reader = std::shared_ptr<LocalReader>(new LocalReader());
  reader->descriptor_ = std::move(descriptor);
  reader->onData_ = std::move(onData);
  reader->onEnd_ = std::move(onEnd);
  // Non-blocking, so that a wake-up with nothing to read returns EAGAIN instead of stopping the
  // main loop.
  g_unix_set_fd_nonblocking(reader->descriptor_->fd(), TRUE, nullptr);
  reader->source_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, reader->descriptor_->fd(),
                                       static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                       [](int fd, GIOCondition, void* data) { return LocalReader::onReady(fd, data); },
                                       holdShared(reader), &dropShared<LocalReader>);
  return reader;
}

int LocalReader::onReady(int fd, void* data) {
  auto self = *static_cast<std::shared_ptr<LocalReader>*>(data);
  LocalBytes bytes(kReadChunkBytes);
  // Takes at most 65,536 bytes per turn; of 100,000 waiting ones the remaining 34,464 come with a
  // later dispatch, so other sources can get a turn in between.
  auto count = ::read(fd, bytes.data(), bytes.size());
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (count <= 0) {
    // The source goes with the return value, not through g_source_remove.
    self->source_ = 0;
    self->finish(count == 0 || errno == EIO ? 0 : errno);
    return G_SOURCE_REMOVE;
  }
  bytes.resize(static_cast<std::size_t>(count));
  runAsMacrotask([self, bytes = std::move(bytes)]() mutable {
    if (self->onData_) self->onData_(std::move(bytes));
  });
  // source_ is 0 here when onData_ called stop, which has already removed the source.
  return self->source_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void LocalReader::finish(int error) {
  // The descriptor is let go before onEnd runs, and onEnd_ is emptied first, so the end is
  // reported once.
  descriptor_.reset();
  onData_ = nullptr;
  if (auto onEnd = std::move(onEnd_)) {
    onEnd_ = nullptr;
    runAsMacrotask([onEnd = std::move(onEnd), error]() mutable { onEnd(error); });
  }
}

void LocalReader::stop() {
  onEnd_ = nullptr;
  onData_ = nullptr;
  descriptor_.reset();
  if (auto source = std::exchange(source_, 0)) g_source_remove(source);
}

Future<std::string> readToEnd(SharedDescriptor descriptor, bool keep) {
  struct Collected {
    std::string text;
    Completer<std::string> done;
  };
  auto collected = std::make_shared<Collected>();
  // The returned reader is not kept: its source holds it until the input ends.
  LocalReader::start(
      std::move(descriptor),
      [collected, keep](LocalBytes bytes) {
        // With keep false the bytes are read and dropped, and the future completes with an empty
        // string.
        if (keep) collected->text.append(bytes.begin(), bytes.end());
      },
      [collected](int error) {
        if (error != 0) {
          collected->done.completeError(
              std::make_exception_ptr(PlatformError("process_io_failed", std::strerror(error))));
        } else {
          collected->done.complete(std::move(collected->text));
        }
      });
  return collected->done.future();
}

std::shared_ptr<LocalWriter> LocalWriter::create(SharedDescriptor descriptor, OnClose onClose) {
  ignoreBrokenPipes();
  auto writer = std::shared_ptr<LocalWriter>(new LocalWriter());
  g_unix_set_fd_nonblocking(descriptor->fd(), TRUE, nullptr);
  writer->descriptor_ = std::move(descriptor);
  writer->onClose_ = onClose;
  return writer;
}

LocalWriter::~LocalWriter() { stopWatching(); }

void LocalWriter::add(LocalBytes bytes) {
  if (closing_ || failure_ || !descriptor_ || bytes.empty()) return;
  queuedBytes_ += bytes.size();
  queue_.push_back(std::move(bytes));
  // With a watch installed the descriptor was full, and onWritable will send the new bytes after
  // the older ones; otherwise they are tried at once.
  if (source_ == 0) flush();
}

void LocalWriter::close() {
  if (closing_) return;
  closing_ = true;
  if (queue_.empty()) endWriting();
}

// Also takes effect after close, and an earlier write error is kept as the reason.
void LocalWriter::abandon() {
  closing_ = true;
  if (!failure_) failure_ = std::make_exception_ptr(StateError("Writing was abandoned"));
  queue_.clear();
  queuedBytes_ = 0;
  stopWatching();
  descriptor_.reset();
  // Moved out of the member before completing, so code that runs on completion finds drained_
  // already empty.
  if (drained_) std::exchange(drained_, std::nullopt)->tryCompleteError(failure_);
}

Future<void> LocalWriter::whenDrained() {
  if (failure_) return Future<void>::fromError(failure_);
  if (queue_.empty()) return Future<void>::fromValue();
  if (!drained_) drained_.emplace();
  return drained_->future();
}

void LocalWriter::flush() {
  while (!queue_.empty()) {
    auto& front = queue_.front();
    // A partial write leaves the chunk in place: if 4 of 10 bytes go out, offset_ becomes 4,
    // queuedBytes_ drops by 4 and the next round offers the other 6.
    auto count = ::write(descriptor_->fd(), front.data() + offset_, front.size() - offset_);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // When onWritable led here the watch already exists; a second one would leave the first
        // with no id to remove it by.
        if (source_ == 0) {
          source_ = g_unix_fd_add_full(G_PRIORITY_DEFAULT, descriptor_->fd(),
                                       static_cast<GIOCondition>(G_IO_OUT | G_IO_ERR | G_IO_HUP),
                                       [](int, GIOCondition, void* data) { return LocalWriter::onWritable(data); },
                                       holdShared(shared_from_this()), &dropShared<LocalWriter>);
        }
        return;
      }
      fail(errno);
      return;
    }
    offset_ += static_cast<std::size_t>(count);
    queuedBytes_ -= static_cast<std::size_t>(count);
    if (offset_ == front.size()) {
      queue_.pop_front();
      offset_ = 0;
    }
  }
  // A pipe with room stays writable, so a watch left in place would wake the loop over and over
  // with nothing to send.
  stopWatching();
  if (drained_) std::exchange(drained_, std::nullopt)->tryComplete();
  if (closing_) endWriting();
}

int LocalWriter::onWritable(void* data) {
  auto self = *static_cast<std::shared_ptr<LocalWriter>*>(data);
  runAsMacrotask([self] {
    if (self->descriptor_) self->flush();
  });
  return self->source_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void LocalWriter::fail(int error) {
  failure_ = std::make_exception_ptr(PlatformError("process_io_failed", std::strerror(error)));
  queue_.clear();
  queuedBytes_ = 0;
  stopWatching();
  descriptor_.reset();
  if (drained_) std::exchange(drained_, std::nullopt)->tryCompleteError(failure_);
}

void LocalWriter::endWriting() {
  if (!descriptor_) return;
  // A socket's reader can still hold the descriptor, so without shutdown the peer would not see
  // the end; a pipe ends when its last holder lets go.
  if (onClose_ == OnClose::shutdownSocket) ::shutdown(descriptor_->fd(), SHUT_WR);
  descriptor_.reset();
}

void LocalWriter::stopWatching() {
  if (auto source = std::exchange(source_, 0)) g_source_remove(source);
}

void LocalChild::signal(int number) {
  if (!hasExited()) ::kill(pid_, number);
}

std::shared_ptr<LocalChild> watchChild(int pid) {
  auto child = std::make_shared<LocalChild>();
  child->pid_ = pid;
  g_child_watch_add_full(
      G_PRIORITY_DEFAULT, pid,
      [](GPid pid, int status, void* data) {
        auto child = *static_cast<std::shared_ptr<LocalChild>*>(data);
        g_spawn_close_pid(pid);
        // Exit status 3 gives 3; an end by SIGKILL, signal 9, gives -9.
        int code = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
        runAsMacrotask([child, code] { child->exited_.tryComplete(code); });
      },
      holdShared(child), &dropShared<LocalChild>);
  return child;
}

PipedChild startPipedChild(const LocalShellSpec& launch, const std::optional<std::vector<std::string>>& environment) {
  ignoreBrokenPipes();
  auto argv = commandLine(launch);
  auto argvPointers = nullTerminated(argv);
  std::vector<const char*> envPointers;
  // No environment passes a null pointer and inherits the application's; an empty list passes a
  // list with only the final null, so the child gets no variables.
  if (environment) envPointers = nullTerminated(*environment);
  GPid pid = 0;
  int input = -1;
  int output = -1;
  int errorOutput = -1;
  GErrorPtr error;
  bool started = g_spawn_async_with_pipes_and_fds(
      nullptr, argvPointers.data(), environment ? envPointers.data() : nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, -1, -1, -1,
      nullptr, nullptr, 0, &pid, &input, &output, &errorOutput, outPtr(error));
  if (!started) throwStartFailure(error.get(), launch.shell);
  return PipedChild{watchChild(pid), std::make_shared<LocalDescriptor>(input),
                    std::make_shared<LocalDescriptor>(output), std::make_shared<LocalDescriptor>(errorOutput)};
}

namespace {

winsize windowOf(TerminalSize size) {
  winsize window{};
  // Sizes below 1 are raised: 0 by 0 becomes 1 by 1, as zero would tell programs the size is
  // unknown.
  window.ws_col = static_cast<unsigned short>(std::max(size.columns, 1));
  window.ws_row = static_cast<unsigned short>(std::max(size.rows, 1));
  return window;
}

[[noreturn]] void throwPtyFailure(const char* step) {
  throw PlatformError("pty_start_failed", std::string(step) + ": " + std::strerror(errno));
}

// Runs in the child between fork and exec: only async-signal-safe calls.
// Opening the terminal after setsid makes it the controlling terminal.
void becomeSessionLeader(void* terminalName) {
  ::setsid();
  int fd = ::open(static_cast<const char*>(terminalName), O_RDWR);
  // Opening was the point; the child's streams come from the follower passed to the spawn call. If
  // opening fails the shell still starts, without a controlling terminal.
  if (fd >= 0) ::close(fd);
}

}  // namespace

PtyChild startPtyChild(const LocalShellSpec& launch, const std::vector<std::string>& environment, TerminalSize size) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) throwPtyFailure("posix_openpt");
  // Owned from here on, so each later throw closes the master.
  auto terminal = std::make_shared<LocalDescriptor>(master);
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    throwPtyFailure("pseudo-terminal setup");
  }
  auto window = windowOf(size);
  // Set before the shell starts, so it finds the right size from its first query.
  if (::ioctl(master, TIOCSWINSZ, &window) != 0) throwPtyFailure("TIOCSWINSZ");
  // Closed when this function returns. The master's read ends only after every follower descriptor
  // is closed, so a copy kept here would hide the child's end.
  LocalDescriptor follower(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (follower.fd() < 0) throwPtyFailure("open pseudo-terminal");

  auto argv = commandLine(launch);
  auto argvPointers = nullTerminated(argv);
  auto envPointers = nullTerminated(environment);
  GPid pid = 0;
  GErrorPtr error;
  bool started = g_spawn_async_with_pipes_and_fds(
      nullptr, argvPointers.data(), envPointers.data(),
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), &becomeSessionLeader, name,
      follower.fd(), follower.fd(), follower.fd(), nullptr, nullptr, 0, &pid, nullptr, nullptr, nullptr, outPtr(error));
  if (!started) throwStartFailure(error.get(), launch.shell);
  return PtyChild{watchChild(pid), std::move(terminal)};
}

// The kernel sends SIGWINCH to the terminal's foreground group when the size changes; a failed
// call is ignored.
void resizePty(const LocalDescriptor& terminal, TerminalSize size) {
  auto window = windowOf(size);
  ::ioctl(terminal.fd(), TIOCSWINSZ, &window);
}

}  // namespace vessa
