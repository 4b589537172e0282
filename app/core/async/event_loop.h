#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/async/clock.h"
#include "core/async/task_context.h"
#include "core/memory/unique_function.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace vessa {

// The application's main loop: the GLib default main context plus a
// microtask queue that runs before any other event, as awaiters and stream
// listeners expect. All application state lives on this thread; workers
// reach it only through postFromAnyThread.
class EventLoop {
 public:
  explicit EventLoop(std::shared_ptr<Clock> clock);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // The loop of this process; aborts when there is none.
  static EventLoop& current();
  static bool exists();

  bool isLoopThread() const { return std::this_thread::get_id() == owner_; }
  // Aborts with a message naming `what` when called off the loop thread.
  void assertLoopThread(const char* what) const;

  Clock& clock() { return *clock_; }
  const std::shared_ptr<Clock>& sharedClock() const { return clock_; }

  // Queues work that runs after the current task, before the next event.
  // It runs with the task-local context given (by default the current one).
  void postMicrotask(UniqueFunction<void()> work);
  void postMicrotask(UniqueFunction<void()> work, TaskContext context);
  // Thread-safe: queues work to run on the loop as its own event.
  void postFromAnyThread(UniqueFunction<void()> work);

  // Runs `work` as one event: with the given context, followed by every
  // microtask it queued. Errors are logged, never propagated.
  void runMacrotask(UniqueFunction<void()>& work, const TaskContext& context);
  // Runs queued microtasks until none are left; true when any ran.
  bool drainMicrotasks();
  std::size_t pendingMicrotasks() const { return microtasks_.size(); }

  // Work running off the loop (workers, child processes) whose result will
  // come back as an event. Drivers that jump virtual time wait for it instead.
  void beginExternalWork() { externalWork_.fetch_add(1); }
  void endExternalWork() { externalWork_.fetch_sub(1); }
  int externalWork() const { return externalWork_.load(); }

  // One pass over the GLib context (optionally blocking until an event
  // arrives), then the microtasks; true when anything ran.
  bool iterate(bool mayBlock);
  // Runs everything that is ready now, without waiting or moving time.
  void runUntilIdle();

  GMainContext* context() const { return context_; }

 private:
  struct Microtask {
    UniqueFunction<void()> work;
    TaskContext context;
  };
  static int sourcePrepare(GSource* source, int* timeout);
  static int sourceCheck(GSource* source);
  static int sourceDispatch(GSource* source, int (*)(void*), void*);
  bool hasReadyWork() const;
  void runRemoteWork();
  // Detaches the loop's source; declared here so the header needs no GLib.
  struct SourceRelease {
    void operator()(GSource* source) const noexcept;
  };

  std::shared_ptr<Clock> clock_;
  std::thread::id owner_;
  GMainContext* context_ = nullptr;
  std::unique_ptr<GSource, SourceRelease> source_;
  std::deque<Microtask> microtasks_;
  std::mutex remoteMutex_;
  std::vector<UniqueFunction<void()>> remoteWork_;
  std::atomic<bool> hasRemoteWork_{false};
  std::atomic<int> externalWork_{0};
};

// Counts as work off the loop for as long as it lives, so a driver of virtual
// time waits for the real-world result instead of jumping ahead.
class ExternalWorkScope {
 public:
  ExternalWorkScope() { EventLoop::current().beginExternalWork(); }
  ~ExternalWorkScope() {
    if (EventLoop::exists()) EventLoop::current().endExternalWork();
  }
  ExternalWorkScope(const ExternalWorkScope&) = delete;
  ExternalWorkScope& operator=(const ExternalWorkScope&) = delete;
};

}  // namespace vessa
