#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

// The library's one thread: an epoll loop that runs queued tasks (woken
// through an eventfd when it sleeps) and calls back when a watched
// descriptor is ready.
// Everything that touches sockets and native objects runs here, so none of
// it needs a lock.
namespace vessa::transport {

class TransportWorker {
 public:
  using Task = std::function<void()>;
  using ReadyCallback = std::function<void(uint32_t events)>;

  // Starts the thread; throws std::system_error when the loop cannot be made.
  TransportWorker();
  ~TransportWorker();
  TransportWorker(const TransportWorker&) = delete;
  TransportWorker& operator=(const TransportWorker&) = delete;

  // Any thread. False once the worker has stopped; the task is then dropped
  // on the caller's thread.
  bool post(Task task);
  // Stops the loop and joins the thread; tasks still queued are dropped.
  void stop();
  bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Worker thread only. The callback runs on the worker while `fd` is
  // ready; a watch removed mid-batch gets no late call.
  void watch(int fd, uint32_t events, ReadyCallback onReady);
  void unwatch(int fd);
  // Runs on the worker before each wait and returns how long the wait may
  // last in microseconds (-1: until something is ready): the timers of the
  // connections are served there, and pacing needs finer than milliseconds.
  void setWaitBound(std::function<int64_t()> bound) { waitBound_ = std::move(bound); }

 private:
  void run();
  void runQueuedTasks();
  int waitForEvents(epoll_event* events, int capacity, int64_t timeoutMicros);

  int epoll_ = -1;
  int wake_ = -1;
  std::mutex mutex_;
  std::deque<Task> queue_;
  bool stopped_ = false;
  // Set under the mutex while the worker waits with an empty queue: only
  // then does a post need the eventfd to wake it.
  bool asleep_ = false;
  std::atomic<bool> stopping_{false};

  struct Watch {
    int fd;
    ReadyCallback onReady;
  };
  // Keyed by a fresh token per watch, so a descriptor number reused within
  // one batch of events never reaches the callback of its old owner.
  std::unordered_map<uint64_t, Watch> watches_;
  std::unordered_map<int, uint64_t> tokenOfFd_;
  uint64_t nextToken_ = 1;
  std::function<int64_t()> waitBound_;

  std::thread thread_;
};

}  // namespace vessa::transport
