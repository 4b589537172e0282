#include "transport_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace vessa::transport {
namespace {

constexpr uint64_t kWakeToken = 0;
// How long the worker keeps looking for work before it sleeps: about what
// waking a sleeping thread costs, and bounded so an idle worker stays idle.
constexpr auto kSpin = std::chrono::microseconds(50);

[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// An exception must not end the one thread every call depends on; calls
// answer their own failures, so what arrives here is logged and dropped.
template <class Work>
void runGuarded(const char* what, Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "transport worker: %s failed: %s\n", what, error.what());
  } catch (...) {
    std::fprintf(stderr, "transport worker: %s failed with a non-standard exception\n", what);
  }
}

}  // namespace

TransportWorker::TransportWorker() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) throwErrno("epoll_create1");
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) {
    const int saved = errno;
    ::close(epoll_);
    throw std::system_error(saved, std::generic_category(), "eventfd");
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeToken;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) < 0) {
    const int saved = errno;
    ::close(wake_);
    ::close(epoll_);
    throw std::system_error(saved, std::generic_category(), "epoll_ctl");
  }
  thread_ = std::thread([this] { run(); });
}

TransportWorker::~TransportWorker() {
  stop();
  ::close(wake_);
  ::close(epoll_);
}

bool TransportWorker::post(Task task) {
  bool wake = false;
  {
    std::lock_guard guard(mutex_);
    if (stopped_) return false;
    queue_.push_back(std::move(task));
    // A worker that is awake runs the queue before it waits again.
    wake = std::exchange(asleep_, false);
  }
  if (!wake) return true;
  const uint64_t one = 1;
  // EAGAIN means the counter is already non-zero: the worker wakes anyway.
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  return true;
}

void TransportWorker::stop() {
  std::deque<Task> dropped;
  {
    std::lock_guard guard(mutex_);
    if (stopped_) return;
    stopped_ = true;
    dropped.swap(queue_);
  }
  stopping_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
  if (thread_.joinable()) {
    if (onWorkerThread()) {
      thread_.detach();  // the loop sees stopping_ and returns on its own
    } else {
      thread_.join();
    }
  }
}

void TransportWorker::watch(int fd, uint32_t events, ReadyCallback onReady) {
  const uint64_t token = nextToken_++;
  epoll_event event{};
  event.events = events;
  event.data.u64 = token;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) < 0) throwErrno("epoll_ctl");
  watches_.emplace(token, Watch{fd, std::move(onReady)});
  tokenOfFd_[fd] = token;
}

void TransportWorker::unwatch(int fd) {
  const auto found = tokenOfFd_.find(fd);
  if (found == tokenOfFd_.end()) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  watches_.erase(found->second);
  tokenOfFd_.erase(found);
}

void TransportWorker::runQueuedTasks() {
  std::deque<Task> batch;
  {
    std::lock_guard guard(mutex_);
    batch.swap(queue_);
  }
  for (Task& task : batch) {
    if (stopping_) return;
    runGuarded("a task", task);
  }
}

int TransportWorker::waitForEvents(epoll_event* events, int capacity, int64_t timeoutMicros) {
  if (timeoutMicros < 0) return epoll_wait(epoll_, events, capacity, -1);
  const timespec timeout{static_cast<time_t>(timeoutMicros / 1'000'000),
                         static_cast<long>(timeoutMicros % 1'000'000) * 1000};
  const int ready = epoll_pwait2(epoll_, events, capacity, &timeout, nullptr);
  if (ready >= 0 || errno != ENOSYS) return ready;
  // Kernels before 5.11: whole milliseconds, rounded up.
  return epoll_wait(epoll_, events, capacity, static_cast<int>((timeoutMicros + 999) / 1000));
}

void TransportWorker::run() {
  constexpr int kBatch = 32;
  epoll_event events[kBatch];
  while (!stopping_) {
    int64_t timeout = -1;
    if (waitBound_) runGuarded("the timers", [&] { timeout = waitBound_(); });
    if (stopping_) return;
    int ready = 0;
    bool queued = false;
    if (timeout != 0) {
      // A reply to what just went out often comes within microseconds: a
      // short look before sleeping saves the wake-up on the way back.
      const auto started = std::chrono::steady_clock::now();
      const std::chrono::microseconds spin =
          timeout > 0 ? std::min(kSpin, std::chrono::microseconds(timeout)) : kSpin;
      while (!stopping_) {
        ready = epoll_wait(epoll_, events, kBatch, 0);
        if (ready != 0) break;
        {
          std::lock_guard guard(mutex_);
          queued = !queue_.empty();
        }
        if (queued) break;
        const auto spent =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        if (spent >= spin) {
          if (timeout > 0) timeout = std::max<int64_t>(0, timeout - spent.count());
          break;
        }
      }
    }
    if (ready == 0 && !queued && !stopping_) {
      {
        std::lock_guard guard(mutex_);
        if (queue_.empty()) {
          asleep_ = true;
        } else {
          timeout = 0;
        }
      }
      ready = waitForEvents(events, kBatch, timeout);
      std::lock_guard guard(mutex_);
      asleep_ = false;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("transport worker: epoll_wait");
      return;
    }
    for (int i = 0; i < ready && !stopping_; ++i) {
      const uint64_t token = events[i].data.u64;
      if (token == kWakeToken) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
        continue;
      }
      const auto found = watches_.find(token);
      if (found == watches_.end()) continue;  // removed earlier in this batch
      // A copy: the callback may unwatch itself.
      const ReadyCallback onReady = found->second.onReady;
      const uint32_t flags = events[i].events;
      runGuarded("a ready callback", [&] { onReady(flags); });
    }
    if (!stopping_) runQueuedTasks();
  }
}

}  // namespace vessa::transport
