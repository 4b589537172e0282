#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/unique_function.h"

namespace vessa {

// Lifetime rule for WorkerPool and SerialWorker: a job hands its result to the
// loop that was current when the job was awaited, so that loop must stay alive
// until the result is back. Loop owners wait for externalWork() to reach zero
// before destroying the loop (the test driver does). A pool destroyed after its
// loop (the shared() pool at process exit) still finishes its queued jobs but
// drops their results.

namespace detail {

// Moves the outcome of a job from the worker to the awaiting task. Touched only
// on the loop thread; the worker merely carries the pointer.
template <class R>
struct JobHandoff {
  std::optional<StoredT<R>> value;
  Completer<void> done;
};

// The threads and FIFO queue behind WorkerPool and SerialWorker.
class JobThreads {
 public:
  JobThreads(std::size_t threadCount, const std::string& threadName);
  ~JobThreads();
  JobThreads(const JobThreads&) = delete;
  JobThreads& operator=(const JobThreads&) = delete;

  template <class F>
  auto run(F fn) -> Task<std::invoke_result_t<F&>>;

 private:
  struct Job {
    EventLoop* loop = nullptr;
    // Runs on a worker; returns what completes the awaiter on the loop.
    UniqueFunction<UniqueFunction<void()>()> work;
  };
  void submit(Job job);
  void workLoop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  bool deliverResults_ = true;
  std::vector<std::thread> threads_;
};

template <class F>
auto JobThreads::run(F fn) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_reference_v<R>, "a job hands back a value, never a reference into other state");
  EventLoop& loop = EventLoop::current();
  loop.assertLoopThread("worker run");
  auto handoff = std::make_shared<JobHandoff<R>>();
  loop.beginExternalWork();
  try {
    submit(Job{&loop, [fn = std::move(fn), handoff]() mutable -> UniqueFunction<void()> {
                 std::optional<StoredT<R>> value;
                 std::exception_ptr error;
                 try {
                   if constexpr (std::is_void_v<R>) {
                     fn();
                     value.emplace();
                   } else {
                     value.emplace(fn());
                   }
                 } catch (...) {
                   error = std::current_exception();
                 }
                 return [handoff = std::move(handoff), value = std::move(value), error]() mutable {
                   if (error) {
                     handoff->done.completeError(error);
                   } else {
                     handoff->value = std::move(value);
                     handoff->done.complete();
                   }
                 };
               }});
  } catch (...) {
    loop.endExternalWork();
    throw;
  }
  co_await handoff->done.future();
  if constexpr (!std::is_void_v<R>) co_return std::move(*handoff->value);
}

}  // namespace detail

// Runs blocking work (file I/O, parsing, hashing) off the loop. `fn` is moved
// to a worker thread and must own everything it reads; its result or error
// comes back to the awaiting task on the loop.
// g++ 12 destroys a lambda temporary written inside a co_await expression
// twice; when its captures own resources, name the lambda first and pass it
// with std::move.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threadCount);
  // Stops accepting jobs, finishes the queued ones and joins the threads.
  ~WorkerPool() = default;

  // The process-wide pool, between 2 and 4 threads; use only while a loop exists.
  static WorkerPool& shared();

  template <class F>
  auto run(F fn) -> Task<std::invoke_result_t<F&>> {
    return threads_.run(std::move(fn));
  }

 private:
  detail::JobThreads threads_;
};

// One dedicated thread whose jobs run strictly in submission order, for
// resources that must be used by a single thread at a time.
class SerialWorker {
 public:
  SerialWorker();
  // Finishes the queued jobs and joins the thread.
  ~SerialWorker() = default;

  template <class F>
  auto run(F fn) -> Task<std::invoke_result_t<F&>> {
    return threads_.run(std::move(fn));
  }

 private:
  detail::JobThreads threads_;
};

}  // namespace vessa
